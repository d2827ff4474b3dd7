// The SDL device with SDL's "dummy" driver (plays in real time into nothing) and "disk" driver
// (writes what it plays into a file, in real time): whole songs end to end, positions, stop,
// pause and resume, and a device that cannot be opened.
#include "audio/sdl_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "app/cli.h"
#include "audio/audio_thread.h"
#include "audio/mci.h"
#include "audio/scope_snapshot.h"
#include "audio/wave_device.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"
#include "tests/fixtures/sound_server.h"

namespace corvina::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Passes every command to another device but refuses the stereo probe, for mono output.
class MonoDevice final : public AudioDevice {
 public:
  explicit MonoDevice(AudioDevice& inner) : inner_(inner) { InstallAudioDevice(this); }
  ~MonoDevice() override { InstallAudioDevice(nullptr); }
  uint32_t SendCommand(uint16_t id, uint16_t message, uint32_t flags, MCI_GENERIC_PARMS* params,
                       uint16_t user) override {
    if (message == MCI_GETDEVCAPS) return MCIERR_UNSUPPORTED_FORMAT;
    return inner_.SendCommand(id, message, flags, params, user);
  }
  uint32_t GetErrorString(uint32_t code, char* text, uint16_t size) override {
    return inner_.GetErrorString(code, text, size);
  }

 private:
  AudioDevice& inner_;
};

class SdlDeviceTest : public DevicePlayTest {
 public:
  // corvina-cli render's PCM for `song` at 44 100 Hz.
  static std::vector<uint8_t> Render(const std::string& song, uint32_t bits, uint32_t channels,
                                     const std::string& wavPath) {
    std::vector<std::string> args = {
        song, "-o", wavPath, "--rate", "44100", "--bits", std::to_string(bits)};
    if (channels == 1) args.push_back("--mono");
    EXPECT_EQ(cli::RunRender(args), cli::EXIT_OK);
    return WavData(wavPath);
  }
  // Plays the song at `path` to its natural end through prefill, device, audio thread and
  // refills with SDL's disk driver writing to `diskPath`; `whilePlaying` runs once the play
  // has started. Returns the seconds from the start to the song's end.
  double PlayToDisk(const std::string& path, uint32_t bits, uint32_t channels,
                    const std::string& diskPath, double seconds,
                    const std::function<void()>& whilePlaying = {});
  // A song of `rows` rows at 44 100 Hz, played to its natural end, must write exactly the bytes
  // that corvina-cli render gives for it, with only silence before and after.
  void PlaySongToDisk(uint32_t rows, uint32_t bits, uint32_t channels);
};

double SdlDeviceTest::PlayToDisk(const std::string& path, uint32_t bits, uint32_t channels,
                                 const std::string& diskPath, double seconds,
                                 const std::function<void()>& whilePlaying) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", diskPath.c_str(), 1);
  UseOutput(44100, bits, channels);
  SdlAudioDevice sdl;
  std::optional<MonoDevice> mono;
  if (channels == 1) {
    mono.emplace(sdl);
  } else {
    InstallAudioDevice(&sdl);
  }
  StartAudioThread();
  EXPECT_TRUE(Sync.AudioReadySem.WaitFor(2s));
  EXPECT_EQ(LoadSong(path), 0);
  ComputeRowLength(Engine, PlaybackFormat());
  const auto start = Clock::now();
  StartSong();
  if (whilePlaying) whilePlaying();
  EXPECT_TRUE(
      Sync.SongEndSem.WaitFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 3000)));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EndSong();
  StopAudioThread();
  InstallAudioDevice(nullptr);
  return took;
}

void SdlDeviceTest::PlaySongToDisk(uint32_t rows, uint32_t bits, uint32_t channels) {
  const std::string song = WriteSongOfRows(dir_.path(), rows);
  const std::vector<uint8_t> rendered = Render(song, bits, channels, dir_.File("cli.wav"));
  // The song must end in steady play, and not while buffer 0 is refilled (which plays a
  // buffer the renderer does not write).
  const size_t buffers = rendered.size() / AUDIO_BUFFER_SIZE;
  ASSERT_GT(buffers, AUDIO_BUFFER_COUNT);
  ASSERT_NE(buffers % AUDIO_BUFFER_COUNT, 0u);

  const std::string diskPath = dir_.File("disk.raw");
  const uint32_t frameBytes = channels * bits / 8;
  const double seconds = static_cast<double>(rendered.size()) / (44100.0 * frameBytes);
  const double took = PlayToDisk(song, bits, channels, diskPath, seconds);
  EXPECT_GT(took, seconds - 0.2);  // played in real time, not faster

  const Placement placed = PlaceRendering(rendered, ReadFile(diskPath), bits == 8 ? 0x80 : 0x00,
                                          frameBytes, 44100 * frameBytes);
  ASSERT_TRUE(placed.found) << placed.problem;
  EXPECT_FALSE(placed.soundAfter) << "sound " << placed.silenceAfter << " bytes after the song's "
                                  << rendered.size() << ", which began at " << placed.offset;
}

TEST_F(SdlDeviceTest, WholeSongToDisk8BitMono) {
  PlaySongToDisk(58, 8, 1);  // about 7 s, ends refilling buffer 2
}

TEST_F(SdlDeviceTest, WholeSongToDisk16BitStereo) {
  PlaySongToDisk(26, 16, 2);  // about 3 s, ends refilling buffer 1
}

// While a song plays, the scope's snapshot holds the sound handed to the device: a stretch of
// the song's own bytes, in the device's format, with the heard position inside it.
void ExpectScopeShowsTheSong(SdlDeviceTest& test, const std::string& dir, uint32_t bits,
                             uint32_t channels) {
  const std::string song = WriteSongOfRows(dir, 26);
  const std::vector<uint8_t> rendered =
      SdlDeviceTest::Render(song, bits, channels, dir + "/cli.wav");
  auto frame = std::make_unique<ScopeFrame>();
  test.PlayToDisk(song, bits, channels, dir + "/disk.raw", 3.2, [&] {
    std::this_thread::sleep_for(1s);
    *frame = Scope.Latest();
  });
  ASSERT_GT(frame->sequence, 0u);
  EXPECT_EQ(frame->rate, 44100u);
  EXPECT_EQ(frame->channels, channels);
  EXPECT_GE(frame->frames, 44100u * SCOPE_LEAD_MS / 1000);
  EXPECT_LE(frame->heardFrame, frame->frames);
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < frame->frames * frame->channels; ++i) {
    const auto value = static_cast<uint16_t>(frame->samples[i]);
    if (bits == 8) {
      bytes.push_back(static_cast<uint8_t>((value >> 8) ^ 0x80));
    } else {
      bytes.push_back(static_cast<uint8_t>(value & 0xFF));
      bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
  }
  EXPECT_NE(std::search(rendered.begin(), rendered.end(), bytes.begin(), bytes.end()),
            rendered.end())
      << "the stretch is not the song's";
}

TEST_F(SdlDeviceTest, ScopeGetsTheSoundHandedToTheDevice16BitStereo) {
  ExpectScopeShowsTheSong(*this, dir_.path(), 16, 2);
}

TEST_F(SdlDeviceTest, ScopeGetsTheSoundHandedToTheDevice8BitMono) {
  ExpectScopeShowsTheSong(*this, dir_.path(), 8, 1);
}

// Refills held up for longer than the ring lasts: the device waits in silence at the buffer
// that was not refilled, and the music goes on from there once the refills catch up. Nothing
// is lost or played twice.
TEST_F(SdlDeviceTest, RefillsFallingBehindDelayTheMusicAndLoseNothing) {
  const std::string song = WriteSongOfRows(dir_.path(), 26);
  const std::vector<uint8_t> rendered = Render(song, 16, 2, dir_.File("cli.wav"));
  const size_t ring = AUDIO_BUFFER_COUNT * AUDIO_BUFFER_SIZE;  // 1.49 s at 44 100 Hz stereo
  ASSERT_GT(rendered.size(), ring + 4096);
  const std::string diskPath = dir_.File("disk.raw");
  PlayToDisk(song, 16, 2, diskPath, 5.0, [] {
    std::lock_guard lock(Sync.PlayerMutex);  // no refill can run for 2 s
    std::this_thread::sleep_for(2s);
  });

  const std::vector<uint8_t> disk = ReadFile(diskPath);
  const std::vector<uint8_t> first(rendered.begin(), rendered.begin() + static_cast<long>(ring));
  const Placement head = PlaceRendering(first, disk, 0, 4, 176400);
  ASSERT_TRUE(head.found) << "the first 16 buffers: " << head.problem;
  const auto gapStart = disk.begin() + static_cast<long>(head.offset + ring);
  const auto rest = std::search(gapStart, disk.end(), rendered.begin() + static_cast<long>(ring),
                                rendered.begin() + static_cast<long>(ring + 4096));
  ASSERT_NE(rest, disk.end()) << "the music after the first 16 buffers never came";
  EXPECT_GT(rest - gapStart, 176400 / 4) << "the device did not wait";
  EXPECT_TRUE(std::all_of(gapStart, rest, [](uint8_t b) { return b == 0; }));
  const auto left = static_cast<size_t>(disk.end() - rest);
  ASSERT_GE(left, rendered.size() - ring) << "the recording ends early";
  EXPECT_TRUE(std::equal(rendered.begin() + static_cast<long>(ring), rendered.end(), rest))
      << "the music after the wait is not the rendering's";
  const auto tail = rest + static_cast<long>(rendered.size() - ring);
  EXPECT_TRUE(std::all_of(tail, disk.end(), [](uint8_t b) { return b == 0; }));
}

// Position notifications come about once per row, and PlayedPosition follows real time, never
// ahead of it. Pause holds the position, resume goes on from it.
TEST_F(SdlDeviceTest, PositionsFollowRealTime) {
  UseOutput(44100, 16, 2);
  Playback.OutputChannels = 2;
  ComputeRowLength(
      Engine,
      PlaybackFormat());  // 10 584 values, 21 168 bytes, 120 ms per row; advice every 21 168 bytes
  ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), 400)), 0);
  WindowReader reader;
  StartSong();
  const auto start = Clock::now();
  std::this_thread::sleep_for(1500ms);

  const auto positions = reader.Positions();
  // 1.5 s at 120 ms per row: about 12 notifications.
  EXPECT_GE(positions.size(), 9u);
  EXPECT_LE(positions.size(), 14u);
  for (size_t n = 1; n < positions.size(); ++n) {
    const double gap = std::chrono::duration<double>(positions[n].at - positions[n - 1].at).count();
    EXPECT_NEAR(gap, 0.120, 0.060) << n;
    // Heard positions step by SDL's buffer (2048 frames, 46 ms) around each row's end.
    EXPECT_NEAR((positions[n].value - positions[n - 1].value) / 3000.0, 0.120, 0.047) << n;
  }
  for (const auto& stamp : reader.Played()) {
    // Frames x 2 in 16-bit output: 88 200 per second. Never ahead of the time played; behind
    // it by what SDL still holds, up to a buffer more until the next callback, and the played
    // position's steps of 1/30 s.
    const double heard = stamp.value / 88200.0;
    const double elapsed = std::chrono::duration<double>(stamp.at - start).count();
    EXPECT_LE(heard, elapsed + 0.030);
    EXPECT_GE(heard, elapsed - 0.150);
  }

  PausePlayback();
  std::this_thread::sleep_for(150ms);  // a notification under way when pausing may still come
  const size_t pausedAt = reader.Positions().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(reader.Positions().size(), pausedAt);
  ResumePlayback();
  std::this_thread::sleep_for(400ms);
  const auto after = reader.Positions();
  ASSERT_GT(after.size(), pausedAt);
  // Resumed where it stopped: the position goes on by one row, the pause not counted.
  EXPECT_NEAR((after[pausedAt].value - after[pausedAt - 1].value) / 3000.0, 0.120, 0.047);
  EXPECT_FALSE(Sync.SongEndSem.IsPosted());
  StopPlayback();
  EndSong();
}

// Stop silences the output at once: the music goes on up to the stop and not beyond, and
// nothing more is written afterwards; the play command reports no completion.
TEST_F(SdlDeviceTest, StopSilences) {
  const std::string diskPath = dir_.File("stop.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", diskPath.c_str(), 1);
  UseOutput(44100, 16, 2);
  ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), 400)), 0);
  ComputeRowLength(Engine, PlaybackFormat());
  WindowReader reader;
  StartSong();
  const auto start = Clock::now();  // the play command has been given
  std::this_thread::sleep_for(700ms);
  const double stopped = std::chrono::duration<double>(Clock::now() - start).count();
  StopPlayback();
  const auto sizeAtStop = std::filesystem::file_size(diskPath);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(std::filesystem::file_size(diskPath), sizeAtStop) << "written after the stop";
  EndSong();
  const auto disk = ReadFile(diskPath);
  // The driver writes in real time from the play command on, at most a buffer (46 ms) ahead.
  const auto last = std::find_if(disk.rbegin(), disk.rend(), [](uint8_t b) { return b != 0; });
  const double sounded = static_cast<double>(disk.rend() - last) / 176400;
  EXPECT_LE(sounded, stopped + 0.060);
  EXPECT_GE(sounded, stopped - 0.100);
  EXPECT_FALSE(Sync.SongEndSem.IsPosted());
}

// A driver that does not exist: the open fails with our text and SDL's reason, "OPEN" appended.
TEST_F(SdlDeviceTest, OpenFailureShowsTheReason) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ScriptedFrontEnd boxes;
  EXPECT_EQ(OpenAudioDevice(), 1u);
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  const std::string prefix = "The audio device could not be opened: ";
  EXPECT_EQ(shown[0].text.substr(0, prefix.size()), prefix);
  EXPECT_GT(shown[0].text.size(), prefix.size() + 5);
  EXPECT_EQ(shown[0].text.substr(shown[0].text.size() - 5), " OPEN");
  EXPECT_EQ(Device.AmpMixerOpen, 1u);
}

}  // namespace
}  // namespace corvina::test
