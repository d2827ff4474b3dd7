// The SDL device through a real sound server: a PulseAudio daemon of the test's own with a null
// sink, SDL's pulseaudio driver, and the sink's monitor recorded and compared bit for bit with
// corvina-cli render's output of the same song, on an idle machine and under full CPU load;
// positions against what is heard; how soon Stop silences.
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

  // Each notification against the recording's clock: the song position heard when it came.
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

// The sound ends within 50 ms of the stop command.
TEST_F(SoundServerTest, StopSilencesWithin50Ms) {
  ASSERT_EQ(LoadSong(WriteBusySong(dir_.path(), 64)), 0);
  ComputeRowLength();
  Clock::time_point pressed;
  {
    WindowReader reader;
    StartSong();
    std::this_thread::sleep_for(1500ms);
    pressed = Clock::now();
    StopPlayback();
    std::this_thread::sleep_for(300ms);
    EndSong();
  }
  recorder_->Stop();
  const std::vector<uint8_t> recorded = recorder_->Bytes();
  const auto last = std::find_if(recorded.rbegin(), recorded.rend(), [](uint8_t b) { return b; });
  ASSERT_NE(last, recorded.rend()) << "nothing was heard";
  const auto end = static_cast<uint64_t>(recorded.rend() - last);
  const double after =
      std::chrono::duration<double>(recorder_->ProducedAt(end, pressed - 1s) - pressed).count();
  std::printf("stop: the sound ended %.1f ms after the stop command\n", after * 1000);
  EXPECT_LE(after, 0.050);
  EXPECT_GE(after, -0.030) << "the sound ended before the stop";
}

}  // namespace
}  // namespace corvina::test
