// Playing times predicted on a context of their own, on the timer's one background thread.
#include "player/song_timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"
#include "tests/fixtures/fixture_songs.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr OutputFormat kSmall{.SampleRate = 11025, .Output16Bit = false, .OutputChannels = 1};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds patience = 60s) {
  const auto end = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Full buffers the song renders in `format` on a context of the test's own.
uint64_t FullBuffers(const std::string& path, const OutputFormat& format) {
  SilentMessageFrontEnd silent;
  LoadedSong song;
  if (LoadSong(song, path, silent, LoadOptions{format.Mode}) != 0) return 0;
  EngineState state;
  const EngineContext context{song, state, format};
  if (!PrepareSongForRendering(context)) return 0;
  std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  uint64_t buffers = 0;
  while (RenderSong(context, buffer.data()) == 0) ++buffers;
  return buffers;
}

// 128 orders of a pattern at speed 31: well over an hour, which takes seconds to render.
std::string LongSong(const std::string& dir) {
  ModWriter song;
  song.Title("long").Orders(std::vector<uint8_t>(128, 0));
  song.Sample(1, {.name = "tone", .data = std::vector<int8_t>(64, 50), .loopLengthWords = 32});
  song.Cell(0, 0, 0, {.sample = 1, .period = PERIOD_C2, .effect = 0xF, .param = 0x1F});
  return song.Write(dir, "long.mod");
}

class SongTimingTest : public CorvinaTest {};

// Each kind of song, in both modes and in two formats, gets the length its full renders give
// (give or take the ring's end buffer); one that cannot be loaded, or that plays on past the
// cap, gets none.
TEST_F(SongTimingTest, MeasuresEveryKindAndRefusesWhatItCannot) {
  const OutputFormat stereo{.SampleRate = 44100, .Output16Bit = true, .OutputChannels = 2};
  for (const FixtureSong& f : GoldenFixtureSongs()) {
    if (f.name != "busy4.mod" && f.name != "random.s3m" && f.name != "random.mtm") continue;
    const std::string path = dir_.File(f.name);
    WriteFile(path, f.bytes);
    for (PlaybackMode mode : {PlaybackMode::Exact, PlaybackMode::Tracker}) {
      for (OutputFormat format : {stereo, kSmall}) {
        format.Mode = mode;
        const std::atomic<bool> never{false};
        const SongLength length = MeasureSongLength(path, format, never);
        ASSERT_EQ(length.state, SongLength::State::Known) << f.name;
        const uint64_t buffers = FullBuffers(path, format);
        const uint64_t bytesPerSecond =
            uint64_t{format.SampleRate} * format.OutputChannels * (format.Output16Bit ? 2 : 1);
        const uint64_t heard = length.microseconds * bytesPerSecond / 1000000;
        EXPECT_GE(heard + 1, buffers * AUDIO_BUFFER_SIZE) << f.name;
        EXPECT_LE(heard, (buffers + 1) * AUDIO_BUFFER_SIZE) << f.name;
      }
    }
  }
  const std::atomic<bool> never{false};
  EXPECT_EQ(MeasureSongLength(dir_.File("missing.mod"), kSmall, never).state,
            SongLength::State::Unknown);
  WriteFile(dir_.File("text.mod"), std::vector<uint8_t>(300, 'x'));
  EXPECT_EQ(MeasureSongLength(dir_.File("text.mod"), kSmall, never).state,
            SongLength::State::Unknown);
  EXPECT_EQ(MeasureSongLength(LongSong(dir_.path()), kSmall, never, 60).state,
            SongLength::State::Unknown)
      << "longer than the cap";
}

// The timer measures a list in its order; an entry that cannot be loaded is noted as unknown
// and the ones after it are still measured; a format of its own is measured again.
TEST_F(SongTimingTest, TimerWalksTheListPastAnUnloadableEntry) {
  SongTimer timer;
  const std::string a = WriteSongOfRows(dir_.path(), 64);
  const std::string b = WriteSongOfRows(dir_.path(), 128);
  const std::string gone = dir_.File("gone.mod");
  timer.Measure({gone, a, b}, kSmall);
  ASSERT_TRUE(WaitFor([&] { return timer.Lookup(b, kSmall).has_value(); }));
  EXPECT_EQ(timer.Lookup(gone, kSmall)->state, SongLength::State::Unknown);
  ASSERT_EQ(timer.Lookup(a, kSmall)->state, SongLength::State::Known);
  // 64 rows of 6 ticks at tempo 125 are 7.68 s; a buffer is 1.49 s here.
  EXPECT_NEAR(static_cast<double>(timer.Lookup(a, kSmall)->microseconds), 7.68e6, 1.5e6);
  EXPECT_NEAR(static_cast<double>(timer.Lookup(b, kSmall)->microseconds), 15.36e6, 1.5e6);
  OutputFormat exact = kSmall;
  exact.Mode = PlaybackMode::Exact;
  EXPECT_FALSE(timer.Lookup(a, exact).has_value());
  timer.Measure({a}, exact);
  EXPECT_TRUE(WaitFor([&] { return timer.Lookup(a, exact).has_value(); }));
}

// Power off and a new list while a long song is being measured: Stop returns at once, a new
// list's song is measured next, and the abandoned song has no length.
TEST_F(SongTimingTest, StopAndNewListAbandonTheSongBeingMeasured) {
  const std::string long_ = LongSong(dir_.path());
  const std::string short_ = WriteSongOfRows(dir_.path(), 16);
  const OutputFormat stereo{.SampleRate = 44100, .Output16Bit = true, .OutputChannels = 2};
  SongTimer timer;
  timer.Measure({long_}, stereo);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(timer.Busy());
  timer.Measure({short_}, stereo);
  ASSERT_TRUE(WaitFor([&] { return timer.Lookup(short_, stereo).has_value(); }, 20s))
      << "the long song held the worker";
  EXPECT_FALSE(timer.Lookup(long_, stereo).has_value());

  timer.Measure({long_}, stereo);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(timer.Busy());
  const auto before = Clock::now();
  timer.Stop();
  EXPECT_LT(Clock::now() - before, 2s);
  EXPECT_FALSE(timer.Busy());
  EXPECT_FALSE(timer.Lookup(long_, stereo).has_value());

  timer.Measure({long_}, stereo);  // starts again after a stop
  std::this_thread::sleep_for(100ms);
  timer.Cancel();
  EXPECT_TRUE(WaitFor([&] { return !timer.Busy(); }, 20s));
}

}  // namespace
}  // namespace corvina::test
