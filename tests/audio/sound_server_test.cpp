// The SDL device through a real sound server: a PulseAudio daemon of the test's own with a null
// sink, SDL's pulseaudio driver, and the sink's monitor recorded and compared bit for bit with
// corvina-cli render's output of the same song, on an idle machine and under full CPU load;
// positions against what is heard; how soon Pause and Stop silence, and that Resume loses
// nothing. The recorder's short latency keeps the sink from rendering more than about 10 ms
// ahead of the moment a sound card would play it, so the times measured are that close.
#include "tests/fixtures/sound_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/cli.h"
#include "audio/audio_thread.h"
#include "audio/sdl_device.h"
#include "audio/wave_device.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"
#include "tests/fixtures/fixture_songs.h"

namespace corvina::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string WriteBusySong(const std::string& dir, uint32_t rows) {
  const std::string path = dir + "/busy.mod";
  WriteFile(path, ShortBusyMod(rows));
  return path;
}

class SoundServerTest : public DevicePlayTest {
 protected:
  void SetUp() override {
    DevicePlayTest::SetUp();
    ASSERT_TRUE(OnPath("pulseaudio") && OnPath("parec"))
        << "pulseaudio or parec is missing: scripts/install-deps.sh installs them";
    server_ = std::make_unique<SoundServer>();
    if (!server_->Running()) {
      std::fprintf(stderr, "NOTICE: no PulseAudio daemon can run here, the test is skipped: %s\n",
                   server_->Problem().c_str());
      GTEST_SKIP() << "no PulseAudio daemon can run here: " << server_->Problem();
    }
    environment_ = std::make_unique<ScopedEnvironment>(server_->ClientEnvironment());
    recorder_ = std::make_unique<MonitorRecorder>(*server_);
    // The sink delivers from the moment it renders at the recorder's short latency.
    ASSERT_TRUE(recorder_->WaitForData(5s)) << "the monitor cannot be recorded";
    UseOutput(44100, 16, 2);
  }
  void TearDown() override {
    StopAudioThread();
    CloseAudioDevices();  // while the server still runs
    recorder_.reset();
    environment_.reset();
    server_.reset();
    DevicePlayTest::TearDown();
  }

  // corvina-cli render's PCM for `song` at 44 100 Hz, 16-bit stereo: what the sink must get.
  std::vector<uint8_t> Render(const std::string& song) {
    const std::string wav = dir_.File("render.wav");
    EXPECT_EQ(cli::RunRender({song, "-o", wav, "--rate", "44100", "--bits", "16"}), cli::EXIT_OK);
    const std::vector<uint8_t> rendered = WavData(wav);
    // The song ends in steady play, and not while buffer 0 is refilled (the device then
    // plays a buffer the renderer does not write).
    EXPECT_GT(rendered.size() / AUDIO_BUFFER_SIZE, AUDIO_BUFFER_COUNT);
    EXPECT_NE(rendered.size() / AUDIO_BUFFER_SIZE % AUDIO_BUFFER_COUNT, 0u);
    return rendered;
  }

  // Plays the loaded song to its end through the real audio thread; false when it did not end.
  bool PlayThroughAudioThread(double seconds) {
    StartAudioThread();
    if (!Sync.AudioReadySem.WaitFor(2s)) return false;
    StartSong();
    const bool ended =
        Sync.SongEndSem.WaitFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000));
    EndSong();
    StopAudioThread();
    return ended;
  }

  // Stops the recording a little after the song's end and places the rendering in it.
  Placement Recorded(const std::vector<uint8_t>& rendered) {
    std::this_thread::sleep_for(200ms);
    recorder_->Stop();
    return PlaceRendering(rendered, recorder_->Bytes(), 0, kServerFrameBytes,
                          kServerBytesPerSecond);
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<ScopedEnvironment> environment_;
  std::unique_ptr<MonitorRecorder> recorder_;
};

double Seconds(const std::vector<uint8_t>& pcm) {
  return static_cast<double>(pcm.size()) / kServerBytesPerSecond;
}

// On an idle machine the sink gets the rendering bit for bit, and the position notifications
// report what is being heard.
TEST_F(SoundServerTest, PlaysBitExactAndPositionsKeepStep) {
  const std::string song = WriteBusySong(dir_.path(), 32);  // 3.8 s
  const std::vector<uint8_t> rendered = Render(song);
  ASSERT_EQ(LoadSong(song), 0);
  ComputeRowLength();
  std::vector<WindowReader::Stamp> positions;
  const auto start = Clock::now();
  {
    WindowReader reader;
    StartSong();
    ASSERT_TRUE(Sync.SongEndSem.WaitFor(
        std::chrono::milliseconds(static_cast<int>(Seconds(rendered) * 1000) + 5000)));
    EndSong();
    positions = reader.Positions();
  }
  const Placement placed = Recorded(rendered);
  ASSERT_TRUE(placed.found) << placed.problem;
  EXPECT_FALSE(placed.soundAfter);

  // Each notification against the recording's clock: the song position heard when it came. A
  // notification is sent at the first callback after its position is heard, so it may be up to
  // one of SDL's buffers (46 ms) late; it is never early beyond the measuring error (~10 ms).
  ASSERT_GE(positions.size(), 25u);
  const auto origin = recorder_->ProducedAt(placed.offset, start);
  double worstEarly = 0, worstLate = 0;
  for (const WindowReader::Stamp& p : positions) {
    const double reported = p.value / 3000.0;
    const double heard = std::chrono::duration<double>(p.at - origin).count();
    worstEarly = std::max(worstEarly, reported - heard);
    worstLate = std::max(worstLate, heard - reported);
  }
  std::printf(
      "positions: %zu notifications, at most %.1f ms ahead of and %.1f ms behind what "
      "was heard\n",
      positions.size(), worstEarly * 1000, worstLate * 1000);
  EXPECT_LE(worstEarly, 0.030);
  EXPECT_LE(worstLate, 0.060);
}

// While every core is kept busy the sink still gets the rendering bit for bit: nothing
// dropped, nothing put in.
TEST_F(SoundServerTest, PlaysBitExactUnderFullCpuLoad) {
  const std::string song = WriteBusySong(dir_.path(), 32);
  const std::vector<uint8_t> rendered = Render(song);
  ASSERT_EQ(LoadSong(song), 0);
  ComputeRowLength();
  {
    CpuLoad load(30s);
    ASSERT_GE(load.Processes(), 2u);
    ASSERT_TRUE(PlayThroughAudioThread(Seconds(rendered)));
  }
  const Placement placed = Recorded(rendered);
  ASSERT_TRUE(placed.found) << placed.problem;
  EXPECT_FALSE(placed.soundAfter);
}

// Where the music stops in `recorded` after `from`: the first byte of the silence that follows.
size_t SoundEnd(const std::vector<uint8_t>& recorded, size_t from) {
  auto it = recorded.begin() + static_cast<long>(from);
  while (it != recorded.end() && *it != 0) ++it;
  return static_cast<size_t>(it - recorded.begin()) / kServerFrameBytes * kServerFrameBytes;
}

// Pause and Stop silence at once through the server (a pause within about two of SDL's buffers,
// a stop, which drops SDL's buffer, within 50 ms), and Resume goes on exactly where the pause
// left off: the recording is the rendering with only silence put in at the pause.
TEST_F(SoundServerTest, PauseResumeAndStopSilenceAtOnce) {
  const std::string song = WriteBusySong(dir_.path(), 64);  // 7.7 s
  const std::vector<uint8_t> rendered = Render(song);
  ASSERT_EQ(LoadSong(song), 0);
  ComputeRowLength();
  Clock::time_point paused, stopped;
  {
    WindowReader reader;
    StartSong();
    std::this_thread::sleep_for(1200ms);
    paused = Clock::now();
    PausePlayback();
    std::this_thread::sleep_for(500ms);
    ResumePlayback();
    std::this_thread::sleep_for(1000ms);
    stopped = Clock::now();
    StopPlayback();
    std::this_thread::sleep_for(300ms);
    EndSong();
  }
  recorder_->Stop();
  const std::vector<uint8_t> recorded = recorder_->Bytes();

  // Up to the pause: the rendering's beginning, as far as it matches.
  const size_t renderedStart = static_cast<size_t>(std::find_if(rendered.begin(), rendered.end(),
                                                                [](uint8_t b) { return b != 0; }) -
                                                   rendered.begin()) /
                               kServerFrameBytes * kServerFrameBytes;
  const size_t recordedStart = static_cast<size_t>(std::find_if(recorded.begin(), recorded.end(),
                                                                [](uint8_t b) { return b != 0; }) -
                                                   recorded.begin()) /
                               kServerFrameBytes * kServerFrameBytes;
  ASSERT_LT(recordedStart, recorded.size()) << "nothing was heard";
  ASSERT_GE(recordedStart, renderedStart);
  const size_t offset = recordedStart - renderedStart;
  const size_t firstPart =
      static_cast<size_t>(std::mismatch(rendered.begin(), rendered.end(),
                                        recorded.begin() + static_cast<long>(offset),
                                        recorded.end())
                              .first -
                          rendered.begin()) /
      kServerFrameBytes * kServerFrameBytes;
  ASSERT_GT(firstPart, kServerBytesPerSecond) << "the first second is not the rendering's";
  const size_t pauseEnd = SoundEnd(recorded, offset + firstPart);

  // After the pause: the rendering goes on where it stopped.
  const auto resume = std::find_if(recorded.begin() + static_cast<long>(pauseEnd), recorded.end(),
                                   [](uint8_t b) { return b != 0; });
  ASSERT_NE(resume, recorded.end()) << "nothing was heard after the pause";
  const size_t resumeAt =
      static_cast<size_t>(resume - recorded.begin()) / kServerFrameBytes * kServerFrameBytes;
  ASSERT_GE(recorded.size() - resumeAt, 4096u);
  const auto probe = recorded.begin() + static_cast<long>(resumeAt);
  const auto from =
      rendered.begin() + static_cast<long>(firstPart - std::min<size_t>(firstPart, 176400));
  const auto goesOn = std::search(from, rendered.end(), probe, probe + 4096);
  ASSERT_NE(goesOn, rendered.end()) << "the music after the pause is not the rendering's";
  // Between where the music stopped and where it went on, the rendering holds only silence.
  const auto stoppedAt = rendered.begin() + static_cast<long>(pauseEnd - offset);
  const auto low = std::min(goesOn, stoppedAt);
  const auto high = std::max(goesOn, stoppedAt);
  EXPECT_TRUE(std::all_of(low, high, [](uint8_t b) { return b == 0; }))
      << "music lost or repeated at the pause: " << (high - low) << " bytes";
  const auto secondPart = std::mismatch(goesOn, rendered.end(), probe, recorded.end());
  const size_t stopEnd =
      SoundEnd(recorded, static_cast<size_t>(secondPart.second - recorded.begin()));
  EXPECT_GT(secondPart.second - probe, static_cast<long>(kServerBytesPerSecond * 8 / 10));
  EXPECT_EQ(std::find_if(recorded.begin() + static_cast<long>(stopEnd), recorded.end(),
                         [](uint8_t b) { return b != 0; }),
            recorded.end())
      << "sound after the stop";

  auto msAfter = [&](size_t end, Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(recorder_->ProducedAt(end, at - 1s) - at)
        .count();
  };
  const double pauseTail = msAfter(pauseEnd, paused);
  const double stopTail = msAfter(stopEnd, stopped);
  std::printf("pause: silent %.1f ms after the command; stop: silent %.1f ms after it\n", pauseTail,
              stopTail);
  EXPECT_LE(pauseTail, 100.0);
  EXPECT_LE(stopTail, 50.0);
  EXPECT_GE(std::min(pauseTail, stopTail), -30.0) << "the sound ended before the command";
}

}  // namespace
}  // namespace corvina::test
