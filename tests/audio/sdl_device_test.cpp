// The SDL device with SDL's "dummy" driver (plays in real time into nothing) and "disk" driver
// (writes what it plays into a file, in real time): whole songs end to end, positions, stop,
// pause and resume, and a device that cannot be opened.
#include "audio/sdl_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/cli.h"
#include "audio/audio_thread.h"
#include "audio/mci.h"
#include "audio/wave_device.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"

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

class SdlDeviceTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIODELAY");
    Playback.OutputVolume = 100;
  }
  void TearDown() override {
    StopAudioThread();
    CloseAudioDevices();
    ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    AudioTest::TearDown();
  }

  // Steps 7.1 to 7.9 of the player thread for the loaded song.
  void StartSong() {
    std::unique_lock lock(Sync.PlayerMutex);
    Flags.RefillBlocked = 1;
    ASSERT_EQ(OpenAudioDevice(), 0u);
    ASSERT_EQ(PrepareAudioBuffers(AUDIO_BUFFER_COUNT), 0u);
    ASSERT_TRUE(Sync.AudioReadySem.WaitFor(2s));
    Sync.SongEndSem.Reset();
    Flags.RefillBlocked = 0;
    lock.unlock();
    StartPlayback();
  }
  // A song of `rows` rows at 44 100 Hz, played to its natural end through prefill, device,
  // audio thread and refills with SDL's disk driver, must write exactly the bytes that
  // corvina-cli render gives for it, with only silence before and after.
  void PlaySongToDisk(uint32_t rows, uint32_t bits, uint32_t channels);

  // Steps 7.11 to 7.13: the song's tear-down.
  void EndSong() {
    std::lock_guard lock(Sync.PlayerMutex);
    Flags.RefillBlocked = 1;
    CloseAudioDevices();
    ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
  }
};

// The PCM bytes of a WAV file written by corvina-cli render.
std::vector<uint8_t> WavData(const std::string& path) {
  const std::vector<uint8_t> wav = ReadFile(path);
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t size = uint32_t{wav[at + 4]} | uint32_t{wav[at + 5]} << 8 |
                          uint32_t{wav[at + 6]} << 16 | uint32_t{wav[at + 7]} << 24;
    if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4,
                   "data")) {
      return {wav.begin() + static_cast<long>(at) + 8,
              wav.begin() + static_cast<long>(std::min<size_t>(at + 8 + size, wav.size()))};
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// A song played to its natural end through prefill, device, audio thread and refills writes
// exactly the bytes that corvina-cli render gives for it, with only silence before and after.
void SdlDeviceTest::PlaySongToDisk(uint32_t rows, uint32_t bits, uint32_t channels) {
  const std::string dir = dir_.path();
  const std::string song = WriteSongOfRows(dir, rows);
  const std::string wavPath = dir + "/cli.wav";
  std::vector<std::string> args = {
      song, "-o", wavPath, "--rate", "44100", "--bits", std::to_string(bits)};
  if (channels == 1) args.push_back("--mono");
  ASSERT_EQ(cli::RunRender(args), cli::EXIT_OK);
  const std::vector<uint8_t> rendered = WavData(wavPath);
  // The song must end in steady play, and not while buffer 0 is refilled (which plays a
  // buffer the renderer does not write).
  const size_t buffers = rendered.size() / AUDIO_BUFFER_SIZE;
  ASSERT_GT(buffers, AUDIO_BUFFER_COUNT);
  ASSERT_NE(buffers % AUDIO_BUFFER_COUNT, 0u);

  const std::string diskPath = dir + "/disk.raw";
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
  ASSERT_TRUE(Sync.AudioReadySem.WaitFor(2s));
  ASSERT_EQ(LoadSong(song), 0);
  ComputeRowLength(Engine, PlaybackFormat());
  const auto start = Clock::now();
  StartSong();
  const double seconds = static_cast<double>(rendered.size()) / (44100.0 * channels * bits / 8);
  ASSERT_TRUE(
      Sync.SongEndSem.WaitFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 3000)));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(took, seconds - 0.2);  // played in real time, not faster
  EndSong();
  StopAudioThread();
  InstallAudioDevice(nullptr);

  const std::vector<uint8_t> disk = ReadFile(diskPath);
  const uint8_t silence = bits == 8 ? 0x80 : 0x00;
  auto firstSound = [&](const std::vector<uint8_t>& v) {
    return static_cast<size_t>(
        std::find_if(v.begin(), v.end(), [&](uint8_t b) { return b != silence; }) - v.begin());
  };
  const size_t renderedStart = firstSound(rendered);
  const size_t diskStart = firstSound(disk);
  ASSERT_LT(renderedStart, rendered.size());
  ASSERT_GE(diskStart, renderedStart);
  const size_t offset = diskStart - renderedStart;
  EXPECT_EQ(offset % (channels * bits / 8), 0u);
  ASSERT_LE(offset + rendered.size(), disk.size());
  EXPECT_TRUE(
      std::equal(rendered.begin(), rendered.end(), disk.begin() + static_cast<long>(offset)))
      << "the device's output differs from the rendering";
  const auto tail = disk.begin() + static_cast<long>(offset + rendered.size());
  const auto noise = std::find_if(tail, disk.end(), [&](uint8_t b) { return b != silence; });
  EXPECT_EQ(noise, disk.end()) << "sound " << (noise - tail) << " bytes after the song's "
                               << rendered.size() << ", which began at " << offset;
}

TEST_F(SdlDeviceTest, WholeSongToDisk8BitMono) {
  PlaySongToDisk(58, 8, 1);  // about 7 s, ends refilling buffer 2
}

TEST_F(SdlDeviceTest, WholeSongToDisk16BitStereo) {
  PlaySongToDisk(26, 16, 2);  // about 3 s, ends refilling buffer 1
}

// The audio window's queue, read by the test: positions are recorded, everything goes on to
// the audio window procedure (refills, PlayedPosition, the song's end).
class WindowReader {
 public:
  WindowReader() {
    window_.Open();
    Device.AudioWindow = &window_;
    Sync.AudioReadySem.Post();
    thread_ = std::thread([this] {
      WindowMessage m;
      while (window_.Get(m)) {
        if (m.message == MM_MCIPOSITIONCHANGE) {
          std::lock_guard lock(mutex_);
          positions_.push_back({Clock::now(), m.param2});
        }
        AudioWindowProc(m.message, m.param1, m.param2);
        if (m.message == MM_MCIPOSITIONCHANGE) {
          std::lock_guard lock(mutex_);
          played_.push_back({Clock::now(), Device.PlayedPosition});
        }
      }
    });
  }
  ~WindowReader() {
    window_.Post(WM_QUIT, 0, 0);
    thread_.join();
    window_.Close();
    Device.AudioWindow = nullptr;
  }
  struct Stamp {
    Clock::time_point at;
    uint32_t value;
  };
  std::vector<Stamp> Positions() {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  std::vector<Stamp> Played() {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  WindowQueue window_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Stamp> positions_;
  std::vector<Stamp> played_;
};

// Position notifications come about once per row, and PlayedPosition follows real time within
// 100 ms. Pause holds the position, resume goes on from it.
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
    // Heard positions step by SDL's buffer (1024 frames, 23 ms) around each row's end.
    EXPECT_NEAR((positions[n].value - positions[n - 1].value) / 3000.0, 0.120, 0.035) << n;
  }
  for (const auto& stamp : reader.Played()) {
    // Frames x 2 in 16-bit output: 88 200 per second.
    const double heard = stamp.value / 88200.0;
    const double elapsed = std::chrono::duration<double>(stamp.at - start).count();
    EXPECT_NEAR(heard, elapsed, 0.100);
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
  EXPECT_NEAR((after[pausedAt].value - after[pausedAt - 1].value) / 3000.0, 0.120, 0.035);
  EXPECT_FALSE(Sync.SongEndSem.IsPosted());
  StopPlayback();
  EndSong();
}

// Stop silences the output at once; the play command reports no completion.
TEST_F(SdlDeviceTest, StopSilences) {
  const std::string diskPath = dir_.File("stop.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", diskPath.c_str(), 1);
  UseOutput(44100, 16, 2);
  ASSERT_EQ(LoadSong(WriteSongOfRows(dir_.path(), 400)), 0);
  ComputeRowLength(Engine, PlaybackFormat());
  WindowReader reader;
  StartSong();
  std::this_thread::sleep_for(700ms);
  StopPlayback();
  const auto stoppedAt = static_cast<long>(std::filesystem::file_size(diskPath));
  std::this_thread::sleep_for(300ms);
  EndSong();
  const auto disk = ReadFile(diskPath);
  const long bytesPerSecond = 176400;
  ASSERT_GT(static_cast<long>(disk.size()), stoppedAt + bytesPerSecond / 4);  // silence went on
  // Sound for at most 50 ms after the stop returned, plus what the driver's file buffer
  // (up to 8 KiB) had not written out when the file's size was taken.
  const long allowed = bytesPerSecond / 20 + 8192;
  const auto sound = std::find_if(disk.begin() + stoppedAt + allowed, disk.end(),
                                  [](uint8_t b) { return b != 0; });
  EXPECT_EQ(sound, disk.end()) << "sound " << (sound - disk.begin() - stoppedAt)
                               << " bytes after the stop";
  EXPECT_NE(std::count(disk.begin(), disk.begin() + stoppedAt, 0), stoppedAt);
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
