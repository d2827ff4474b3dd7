// Tracker mode: each rule of the trackers' playback, on small songs with hand-worked values.
// Songs render at 22 050 Hz, 16-bit, where a tick at tempo 125 is 441 frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "loader/song.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/mtm_writer.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::ModCell;
using test::ModSample;
using test::ModWriter;
using test::S3mCell;
using test::S3mInstrument;
using test::S3mNote;
using test::S3mWriter;

constexpr size_t TICK = 441;  // frames of a tick at tempo 125, 22 050 Hz

class TrackerTest : public test::CorvinaTest {
 protected:
  // Loads the song for tracker playback and renders it whole (at most `limit` buffers):
  // frames of `channels` values each.
  void Play(const std::vector<uint8_t>& bytes, const char* name, uint32_t channels = 1,
            int limit = 64) {
    SilentMessageFrontEnd silent;
    ASSERT_EQ(
        LoadSongFromMemory(Song, name, bytes, silent, LoadOptions{.Mode = PlaybackMode::Tracker}),
        0);
    channels_ = channels;
    const EngineContext context{Song, Engine,
                                OutputFormat{.SampleRate = 22050,
                                             .Output16Bit = true,
                                             .OutputChannels = channels,
                                             .Mode = PlaybackMode::Tracker}};
    ASSERT_TRUE(PrepareSongForRendering(context));
    std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
    values_.clear();
    for (int b = 0; b < limit && RenderSong(context, buffer.data()) == 0; ++b) {
      for (size_t i = 0; i < AUDIO_BUFFER_SIZE / 2; ++i) {
        values_.push_back(static_cast<int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8)));
      }
    }
  }

  // Value of output channel `side` at `frame`.
  int32_t At(size_t frame, uint32_t side = 0) const {
    const size_t i = frame * channels_ + side;
    return i < values_.size() ? values_[i] : 0;
  }

  // The value a sample value `sample` (16-bit scale) gives at channel volume `volume` in mono,
  // centre, with the song's gain and a global volume of 64.
  int32_t Expected(int32_t sample, int32_t volume) const {
    const int64_t gain = int64_t{volume} * 64 * Engine.Tracker.MixGain / 4096;
    return static_cast<int32_t>((sample * gain) >> 12);
  }

  // Frames the song played, its tail of silence aside.
  uint64_t FramesPlayed() const { return Engine.Tracker.FramesRendered; }

  std::vector<int16_t> values_;
  uint32_t channels_ = 1;
};

// A looped sample whose every byte is `value`.
ModSample Flat(int8_t value, uint8_t volume = 64) {
  return ModSample{
      .data = std::vector<int8_t>(256, value), .volume = volume, .loopLengthWords = 128};
}

// A note without a sample number plays the channel's sample at its volume; a sample number
// without a note sets that sample's volume and is the sample of the next note, while the
// playing one goes on.
TEST_F(TrackerTest, ModNotesAndSampleNumbers) {
  ModWriter w;
  w.Sample(1, Flat(64)).Sample(2, Flat(32, 16));
  w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xC, .param = 32});
  w.Cell(0, 1, 0, {.period = 339});
  w.Cell(0, 2, 0, {.sample = 2});
  w.Cell(0, 3, 0, {.period = 428});
  Play(w.Build(), "s.mod");
  const size_t row = 6 * TICK;
  EXPECT_EQ(At(100), Expected(64 * 256, 32));
  EXPECT_EQ(At(row + 100), Expected(64 * 256, 32)) << "the note plays sample 1 at volume 32";
  EXPECT_EQ(At(2 * row + 100), Expected(64 * 256, 16)) << "sample 1 goes on at sample 2's volume";
  EXPECT_EQ(At(3 * row + 100), Expected(32 * 256, 16)) << "the next note plays sample 2";
}

// Slides act on the ticks after the first: A0F from 64 and A40 from 16, speed 6.
TEST_F(TrackerTest, ModSlidesAfterTheFirstTick) {
  ModWriter w;
  w.Sample(1, Flat(64));
  w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xA, .param = 0x0F});
  w.Cell(0, 1, 0, {.effect = 0xC, .param = 16});
  w.Cell(0, 2, 0, {.effect = 0xA, .param = 0x40});
  Play(w.Build(), "s.mod");
  const int32_t down[6] = {64, 49, 34, 19, 4, 0};
  const int32_t up[6] = {16, 20, 24, 28, 32, 36};
  for (size_t t = 0; t < 6; ++t) {
    EXPECT_EQ(At(t * TICK + 10), Expected(64 * 256, down[t])) << "tick " << t;
    EXPECT_EQ(At(12 * TICK + t * TICK + 10), Expected(64 * 256, up[t])) << "tick " << t;
  }
}

// Speed and tempo from F: below 32 ticks per row, from 32 on beats per minute, for the whole
// row even when a later channel sets them. A pattern loop replays its rows, a pattern delay
// its row; the song ends after one pass through its orders.
TEST_F(TrackerTest, ModTimeLoopsAndDelays) {
  ModWriter w;
  w.Sample(1, Flat(64));
  w.Orders({0, 0});
  w.Cell(0, 0, 0, {.sample = 1, .period = 428});
  w.Cell(0, 0, 3, {.effect = 0xF, .param = 2});     // speed 2 from row 0
  w.Cell(0, 1, 1, {.effect = 0xE, .param = 0x60});  // loop start
  w.Cell(0, 2, 1, {.effect = 0xE, .param = 0x62});  // rows 1-2 twice more
  w.Cell(0, 4, 1, {.effect = 0xE, .param = 0xE3});  // row 4 three more times
  w.Cell(0, 5, 2, {.effect = 0xF, .param = 0xFA});  // tempo 250: ticks of 220 frames
  w.Cell(0, 6, 0, {.effect = 0xD, .param = 0x62});  // on to row 62 of order 1
  Play(w.Build(), "s.mod");
  // Rows 0-2, 1-2 twice, 3, 4 four times at tempo 125 (speed 2), then row 5 and 6 at tempo 250
  // and rows 62, 63 of the second order. Order 1 is the same pattern: order 0's rows count
  // as played only for order 0, so it plays.
  const uint64_t at125 = (3 + 4 + 1 + 4) * 2 * TICK;
  const uint64_t at250 = (2 + 2) * 2 * 220;
  EXPECT_EQ(FramesPlayed(), at125 + at250);
  // No row of a song whose speed changed on a later channel has a silent tick.
  for (size_t f = 0; f < at125; f += 97) ASSERT_NE(At(f), 0) << "frame " << f;
}

// A backward jump to rows already played ends the song: one pass.
TEST_F(TrackerTest, ModSongEndsAfterOnePass) {
  ModWriter w;
  w.Sample(1, Flat(64));
  w.Orders({0, 1});
  w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xF, .param = 1});
  w.Cell(1, 0, 0, {.effect = 0xF, .param = 1});
  w.Cell(1, 1, 0, {.effect = 0xB, .param = 0});
  Play(w.Build(), "s.mod");
  EXPECT_EQ(FramesPlayed(), (64 + 2) * TICK);
}

// E9y restarts the sample every y ticks, ECy silences it from tick y, EDy starts the note at
// tick y. A ramp sample shows where play is.
TEST_F(TrackerTest, ModRetriggerCutAndDelay) {
  ModWriter w;
  ModSample ramp;
  for (int i = 0; i < 2048; ++i) ramp.data.push_back(static_cast<int8_t>(16 + i / 32));
  ramp.loopLengthWords = 1024;
  w.Sample(1, ramp);
  w.Cell(0, 0, 0, {.sample = 1, .period = 856, .effect = 0xE, .param = 0x93});
  w.Cell(0, 1, 0, {.sample = 1, .period = 856, .effect = 0xE, .param = 0xC2});
  w.Cell(0, 2, 0, {.sample = 1, .period = 856, .effect = 0xE, .param = 0xD4});
  Play(w.Build(), "s.mod");
  const size_t row = 6 * TICK;
  EXPECT_EQ(At(3 * TICK), At(0)) << "retriggered at tick 3";
  EXPECT_GT(At(3 * TICK - 1), At(3 * TICK));
  EXPECT_NE(At(row + 2 * TICK - 1), 0);
  EXPECT_EQ(At(row + 2 * TICK), 0) << "cut at tick 2";
  EXPECT_EQ(At(2 * row + 4 * TICK - 1), 0) << "the delayed note has not started";
  EXPECT_EQ(At(2 * row + 4 * TICK), At(0)) << "it starts at tick 4";
}

// 8xx and E8x place a channel; without them MOD's channels stand left, right, right, left.
TEST_F(TrackerTest, ModPanning) {
  ModWriter w;
  w.Sample(1, Flat(64));
  w.Cell(0, 0, 0, {.sample = 1, .period = 428});
  w.Cell(0, 1, 0, {.effect = 0x8, .param = 0xFF});
  w.Cell(0, 2, 0, {.effect = 0xE, .param = 0x88});
  Play(w.Build(), "s.mod", 2);
  const size_t row = 6 * TICK;
  EXPECT_GT(At(100, 0), 0);
  EXPECT_EQ(At(100, 1), 0) << "channel 1 is left";
  EXPECT_EQ(At(row + 100, 0), 0);
  EXPECT_GT(At(row + 100, 1), 0) << "8FF is right";
  EXPECT_GT(At(2 * row + 100, 0), 0);
  EXPECT_GT(At(2 * row + 100, 1), 0) << "E88 is near the centre";
  EXPECT_NEAR(At(2 * row + 100, 0), At(2 * row + 100, 1), At(100, 0) / 8);

  // A song whose 8xx never pass 80 has 80 on the right.
  ModWriter seven;
  seven.Sample(1, Flat(64));
  seven.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0x8, .param = 0x80});
  seven.Cell(0, 1, 0, {.effect = 0x8, .param = 0x40});
  Play(seven.Build(), "s.mod", 2);
  EXPECT_EQ(At(100, 0), 0);
  EXPECT_GT(At(100, 1), 0);
  EXPECT_NEAR(At(row + 100, 0), At(row + 100, 1), At(100, 1) / 8) << "40 is the centre";
}

// The sum saturates: eight channels of full-scale values clip at 32767 instead of wrapping.
TEST_F(TrackerTest, MixSaturates) {
  ModWriter w("8CHN", 8);
  w.Sample(1, Flat(127));
  for (int c = 0; c < 8; ++c) w.Cell(0, 0, c, {.sample = 1, .period = 428});
  Play(w.Build(), "s.mod");
  EXPECT_EQ(At(100), 32767);
}

// S3M: a volume without a note sets the volume; a sample loops only when its flag says so.
TEST_F(TrackerTest, S3mVolumeColumnAndLoopFlag) {
  for (const uint8_t flags : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    S3mWriter w;
    w.Instrument(1, {.data = std::vector<uint8_t>(2000, 128 + 64),
                     .loopBegin = 0,
                     .loopEnd = 2000,
                     .volume = 64,
                     .flags = flags});
    w.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 1});
    w.Cell(0, 1, 0, {.volume = 16});
    Play(w.Build(), "s.s3m");
    const size_t row = 6 * TICK;
    EXPECT_EQ(At(100), Expected(64 * 256, 64));
    EXPECT_EQ(At(row + 100), Expected(64 * 256, 16)) << "the volume alone sets it";
    // At C-4 and 8363 Hz the 2000 bytes last 5 274 frames.
    EXPECT_EQ(At(5400), flags != 0 ? Expected(64 * 256, 16) : 0);
  }
}

// 16-bit samples (signed or unsigned as the song says) and stereo ones (a left block, then a
// right one) play at full precision.
TEST_F(TrackerTest, S3mSampleFormats) {
  auto words = [](std::vector<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
  };
  struct Case {
    uint16_t format;
    uint8_t flags;
    std::vector<uint8_t> data;
    int32_t left, right;
  } cases[] = {
      {1, 4 | 1, words(std::vector<uint16_t>(512, 0x1234)), 0x1234, 0x1234},
      {2, 4 | 1, words(std::vector<uint16_t>(512, 0x8000 + 0x1234)), 0x1234, 0x1234},
      {1, 1, std::vector<uint8_t>(512, 0x12), 0x1200, 0x1200},
      {1, 4 | 2 | 1,
       [&] {
         std::vector<uint8_t> both = words(std::vector<uint16_t>(512, 0x2000));
         const std::vector<uint8_t> right = words(std::vector<uint16_t>(512, 0xF000));
         both.insert(both.end(), right.begin(), right.end());
         return both;
       }(),
       0x2000, -0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " flags " << int{c.flags});
    S3mWriter w;
    w.SampleFormat(c.format).MasterVolume(0x80 | 32);
    w.Instrument(1, {.data = c.data,
                     .length = 512,
                     .loopBegin = 0,
                     .loopEnd = 512,
                     .volume = 64,
                     .flags = c.flags});
    w.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 1, .command = 'X', .info = 0x40});
    const bool stereo = (c.flags & 2) != 0;
    Play(w.Build(), "s.s3m", stereo ? 2 : 1);
    if (stereo) {
      // X40 puts the channel in the centre: the left block on the left, the right one on the
      // right, each at (nearly) the channel's gain.
      EXPECT_NEAR(At(100, 0), Expected(c.left, 64), Expected(c.left, 64) / 64);
      EXPECT_NEAR(At(100, 1), Expected(c.right, 64), -Expected(c.right, 64) / 64);
    } else {
      EXPECT_EQ(At(100), Expected(c.left, 64));
    }
  }
}

// D slides: DxF up by x and DFy down by y on the first tick only, Dx0 up and D0y down on the
// other ticks (D0F included); a slide with an info byte of 0 repeats the last one.
TEST_F(TrackerTest, S3mVolumeSlides) {
  S3mWriter w;
  w.Instrument(1, {.data = std::vector<uint8_t>(2000, 128 + 64),
                   .loopBegin = 0,
                   .loopEnd = 2000,
                   .volume = 32,
                   .flags = 1});
  w.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 1, .command = 'D', .info = 0x4F});
  w.Cell(0, 1, 0, {.command = 'D', .info = 0xF8});
  w.Cell(0, 2, 0, {.command = 'D', .info = 0x0F});
  w.Cell(0, 3, 0, {.volume = 10, .command = 'D', .info = 0x20});
  w.Cell(0, 4, 0, {.command = 'D', .info = 0x00});
  Play(w.Build(), "s.s3m");
  const int32_t expected[5][6] = {{36, 36, 36, 36, 36, 36},
                                  {28, 28, 28, 28, 28, 28},
                                  {28, 13, 0, 0, 0, 0},
                                  {10, 12, 14, 16, 18, 20},
                                  {20, 22, 24, 26, 28, 30}};
  for (size_t r = 0; r < 5; ++r) {
    for (size_t t = 0; t < 6; ++t) {
      EXPECT_EQ(At((6 * r + t) * TICK + 10), Expected(64 * 256, expected[r][t]))
          << "row " << r << " tick " << t;
    }
  }
}

// E and F slide the period by 4 units per tick after the first; EFy and FFy by 4y and EEy,
// FEy by y once on the first tick. The step follows the period.
TEST_F(TrackerTest, S3mPitchSlides) {
  struct Case {
    char command;
    uint8_t info;
    int32_t units;  // Scream Tracker period units the row moves the note by
  } cases[] = {{'E', 0x02, 5 * 8}, {'F', 0x02, -5 * 8}, {'E', 0xF3, 12}, {'F', 0xE3, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << std::hex << int{c.info});
    S3mWriter w;
    w.Instrument(
        1, {.data = std::vector<uint8_t>(2000, 200), .loopBegin = 0, .loopEnd = 2000, .flags = 1});
    w.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 1, .command = c.command, .info = c.info});
    w.Cell(0, 1, 0, {.command = 'A', .info = 1});
    Play(w.Build(), "s.s3m", 1, 2);
    // C-4 at 8363 Hz is Scream Tracker's period 1712, sixteenths here.
    EXPECT_EQ(Engine.Tracker.Channels[0].Period, (1712 + c.units) * 16);
  }
}

// SBx replays rows, SEx a row; A sets up to 255 ticks a row, T a tempo from 32; a song whose
// header has no stereo bit plays every channel in the centre, S8x places one in a stereo song.
TEST_F(TrackerTest, S3mTimeAndPlace) {
  S3mWriter w;
  w.Instrument(
      1,
      {.data = std::vector<uint8_t>(2000, 128 + 64), .loopBegin = 0, .loopEnd = 2000, .flags = 1});
  w.Orders({0});
  w.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 1, .command = 'A', .info = 1});
  w.Cell(0, 1, 1, {.command = 'S', .info = 0xB0});
  w.Cell(0, 2, 1, {.command = 'S', .info = 0xB1});  // rows 1-2 once more
  w.Cell(0, 3, 1, {.command = 'S', .info = 0xE2});  // row 3 twice more
  w.Cell(0, 4, 1, {.command = 'A', .info = 200});   // 200 ticks of row 4
  w.Cell(0, 5, 1, {.command = 'T', .info = 250});   // then 220-frame ticks
  w.Cell(0, 5, 2, {.command = 'A', .info = 1});
  w.Cell(0, 6, 1, {.command = 'C', .info = 0});
  Play(w.Build(), "s.s3m", 1, 128);
  EXPECT_EQ(FramesPlayed(), (3 + 2 + 3) * TICK + 200 * TICK + 2 * 220);

  for (const uint8_t master : {uint8_t{0x30}, uint8_t{0xB0}}) {
    S3mWriter p;
    p.MasterVolume(master).ChannelSetting(0, 2);
    p.Instrument(1, {.data = std::vector<uint8_t>(2000, 128 + 64),
                     .loopBegin = 0,
                     .loopEnd = 2000,
                     .flags = 1});
    p.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 1});
    p.Cell(0, 1, 0, {.command = 'S', .info = 0x8F});
    Play(p.Build(), "s.s3m", 2);
    const size_t row = 6 * TICK;
    if (master & 0x80) {
      EXPECT_GT(At(100, 0), 3 * At(100, 1)) << "setting 2 is left";
      EXPECT_EQ(At(row + 100, 0), 0) << "S8F is right";
    } else {
      EXPECT_EQ(At(100, 0), At(100, 1)) << "a mono song is in the centre";
      EXPECT_EQ(At(row + 100, 0), At(row + 100, 1));
    }
  }
}

// MTM plays as MOD does, with its notes: note 24 is the C of period 428.
TEST_F(TrackerTest, MtmNotes) {
  test::MtmWriter w;
  w.Channels(1);
  std::vector<uint8_t> ramp;
  for (int i = 0; i < 4096; ++i) ramp.push_back(static_cast<uint8_t>(128 + i / 32));
  w.Sample(1, {.data = ramp});
  w.TrackCell(1, 0, {.note = 24, .sample = 1});
  w.TrackCell(1, 1, {.note = 36, .sample = 1});
  w.Sequence(0, 0, 1);
  w.Orders({0});
  Play(w.Build(), "s.mtm");
  // Period 428 at 3 579 545 Hz: 8363.4 bytes a second, 0.3793 a frame: after 2 646 frames of
  // the row, byte 1003; an octave up, twice as far.
  const size_t row = 6 * TICK;
  EXPECT_EQ(At(row - 1), Expected((128 + 1003 / 32 - 128) * 256, 64));
  EXPECT_EQ(At(2 * row - 1), Expected((128 + 2006 / 32 - 128) * 256, 64));
}

}  // namespace
}  // namespace corvina
