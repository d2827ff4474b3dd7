#include <gtest/gtest.h>

#include "core/pitch_tables.h"
#include "engine/engine_state.h"
#include "tests/engine/engine_fixture.h"

namespace corvina {
namespace {

using test::ConstantSample;
using test::ModCell;
using test::ModSample;
using test::ModWriter;
using test::RampSample;
using test::RampValues;

class MixTest : public test::EngineTest {
 protected:
  // One note of sample 1 on channel 0 in row 0.
  void StartNote(ModSample sample, uint16_t period, ModWriter w = ModWriter()) {
    w.Sample(1, std::move(sample));
    w.Cell(0, 0, 0, {.sample = 1, .period = period});
    Start(w);
  }
};

// Stereo placement: channels 1 and 2 go right, 0 and 3 left; two channels at full volume
// on a side sum to 32 512 for bytes of 127 and to -32 768 for -128, without wrapping.
TEST_F(MixTest, StereoSidesAndFullScaleSums) {
  Output(22050, 2, true);
  ModWriter w;
  w.Sample(1, ConstantSample(127));
  w.Sample(2, ConstantSample(-128));
  for (int ch : {1, 2}) w.Cell(0, 0, ch, {.sample = 1, .period = test::PERIOD_C2});
  for (int ch : {0, 3}) w.Cell(0, 0, ch, {.sample = 2, .period = test::PERIOD_C2});
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  for (size_t i = 0; i < 8192; i += 2) {
    ASSERT_EQ(V16(i), -32768) << "left value " << i;
    ASSERT_EQ(V16(i + 1), 32512) << "right value " << i + 1;
  }
}

// A right channel alone leaves every left value silent, in 8-bit output too (0x80), and
// its first value is the buffer's second.
TEST_F(MixTest, RightChannelStartsOneValueLater) {
  Output(22050, 2, false);
  ModWriter w;
  w.Sample(1, RampSample(4096));
  w.Cell(0, 0, 1, {.sample = 1, .period = test::PERIOD_C2});
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  // 8-bit stereo, 4 channels, volume 64: f = 64, divisor 128, so byte s adds floor(s / 2).
  EXPECT_EQ(buffer_[0], 0x80);
  EXPECT_EQ(buffer_[1], 0x80 - 64);  // byte 0 of the ramp is -128
  EXPECT_EQ(buffer_[2], 0x80);
  for (size_t i = 0; i < 16384; i += 2) ASSERT_EQ(buffer_[i], 0x80) << i;
}

// 8-bit output divides by ChannelCount x 32 rounding toward minus infinity, for channel
// counts that are not powers of two as well.
TEST_F(MixTest, EightBitFloorDivision) {
  struct Case {
    const char* signature;
    uint32_t channels;
    int8_t sample;
    uint8_t volume;
    uint8_t want;  // the output byte
  };
  const Case cases[] = {
      {"6CHN", 6, -1, 3, 0x7F},     // f = 2 x 3 div 6 = 1; floor(-1 / 192) = -1
      {"6CHN", 6, 1, 3, 0x80},      // floor(1 / 192) = 0
      {"6CHN", 6, -100, 64, 0x75},  // f = 21; floor(-2100 / 192) = -11
      {"6CHN", 6, -128, 64, 0x72},  // -2688 / 192 = -14 exactly
      {"M.K.", 4, -3, 64, 0x7F},    // f = 32; floor(-96 / 128) = -1
      {"8CHN", 8, 127, 64, 0x87},   // f = 16; floor(2032 / 256) = 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.signature << " " << int{c.sample} << " v" << int{c.volume});
    Output(22050, 1, false);
    ModWriter w(c.signature, c.channels);
    StartNote(ConstantSample(c.sample, 1024, true, c.volume), test::PERIOD_C2, w);
    ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(buffer_[0], c.want);
    EXPECT_EQ(buffer_[16383], c.want);
  }
}

// Volumes above 64 (effect C) scale beyond full range and the sums wrap: two channels at
// volume 255 with bytes of 127 sum to 64 770, which wraps to -766.
TEST_F(MixTest, LoudSumsWrap) {
  ModWriter w;
  w.Sample(1, ConstantSample(127));
  for (int ch : {0, 1}) {
    w.Cell(0, 0, ch, {.sample = 1, .period = test::PERIOD_C2, .effect = 0xC, .param = 0xFF});
  }
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(V16(0), -766);
  EXPECT_EQ(V16(8191), -766);
}

// Plain and effect steps at each rate: at 11 025 Hz the plain step is 2205/1102 of the
// table's, the effect step exactly twice it. Vibrato of depth 0 renders with the effect step.
TEST_F(MixTest, StepsPerRate) {
  // Notes written as period 428 play FinePeriodTable[408], period 427.
  ASSERT_EQ(Tables.StepTable[427], 24915);
  struct Case {
    uint32_t rate;
    bool effect;
    uint32_t step;
  };
  const Case cases[] = {
      {22050, false, 24915}, {22050, true, 24915},  {44100, false, 12457},
      {44100, true, 12457},  {11025, false, 49852}, {11025, true, 49830},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << (c.effect ? " effect" : " plain"));
    Output(c.rate, 1, true);
    ModWriter w;
    w.Sample(1, RampSample(4096));
    ModCell cell{.sample = 1, .period = test::PERIOD_C2};
    if (c.effect) cell = {.sample = 1, .period = test::PERIOD_C2, .effect = 0x4, .param = 0x10};
    w.Cell(0, 0, 0, cell);
    Start(w);
    ASSERT_EQ(RenderOne(), 0);
    std::vector<int16_t> want;
    RampValues(want, 0, c.step, 200, 64);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(V16(i), want[i]) << "value " << i;
  }
}

// Period 0 has step 0: the channel keeps playing one byte. Portamento up by 255 reaches it
// after the first tick.
TEST_F(MixTest, StepZeroRepeatsOneByte) {
  ModWriter w;
  w.Sample(1, RampSample(4096));
  w.Cell(0, 0, 0, {.sample = 1, .period = 113, .effect = 0x1, .param = 0xFF});
  Start(w);
  const std::vector<int16_t> v = Render16(1);
  EXPECT_EQ(Engine.Voices[0].Period, 0);
  std::vector<int16_t> want;
  const uint32_t after = RampValues(want, 0, 94150, 441, 64);  // the first tick at period 113
  RampValues(want, after, 0, 8192 - 441, 64);                  // byte 633: -7 x 64 for the rest
  EXPECT_EQ(want.back(), -448);
  EXPECT_EQ(v, want);
}

// The byte index has 16 bits: a one-shot sample of 131 070 bytes passes byte 65 535 back to
// byte 0 and never ends, while one of 65 534 bytes ends and falls silent.
TEST_F(MixTest, PositionWrapsInLongSamples) {
  StartNote(RampSample(131070, false), 113);
  const std::vector<int16_t> v = Render16(7);  // 57 344 values, past the wrap at 45 617
  std::vector<int16_t> want;
  RampValues(want, 0, 94150, v.size(), 64);
  EXPECT_EQ(v, want);
  EXPECT_NE(Engine.ActiveChannels & 1u, 0u);
  EXPECT_LT(Engine.Voices[0].Position, 20000u << 16);

  StartNote(RampSample(65534, false), 113);
  const std::vector<int16_t> shortSample = Render16(7);
  EXPECT_EQ(Engine.ActiveChannels & 1u, 0u);
  EXPECT_EQ(shortSample.back(), 0);
}

// A loop shorter than one step cannot hold the position: each value moves on by the step
// less the loop length once, until the sample's end.
TEST_F(MixTest, LoopShorterThanAStepIsLeft) {
  ModSample s = RampSample(64, false);
  s.loopStartWords = 4;   // loop 8..12
  s.loopLengthWords = 2;  // 4 bytes, looped (longer than 2)
  // Period 14 (PeriodTable[110]): a step of 759 925, 11.6 bytes per value.
  ASSERT_EQ(Tables.PeriodTable[110], 14);
  StartNote(s, 14);
  ASSERT_EQ(RenderOne(), 0);
  const int bytes[] = {0, 11, 19, 26, 34, 41, 49, 57};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(V16(static_cast<size_t>(i)), (bytes[i] - 128) * 64) << i;
  EXPECT_EQ(V16(8), 0);
  EXPECT_EQ(Engine.ActiveChannels & 1u, 0u);
}

// How a cell's sample and note start the channel: a note without a sample changes nothing,
// a sample without a note starts at the bottom of the pitch range, an absent sample silences
// the channel.
TEST_F(MixTest, NoteStarts) {
  struct Case {
    ModCell cell;  // row 3, which starts in the first buffer
    int32_t period;
    bool active;
    uint32_t position;  // the voice's position after the first buffer (bytes)
  };
  // Row 0 starts sample 1 at period 427 (note 51); row 3 starts at value 7938.
  const uint32_t rowThree = 7938;
  const uint32_t inRowThree = 8192 - rowThree;
  const Case cases[] = {
      {{.period = 214}, 427, true, (8192 * 24915u) >> 16},
      {{.sample = 1}, 3416, true, (inRowThree * 3114u) >> 16},
      {{.sample = 2, .period = 214}, 427, false, 0},
      {{.sample = 31, .period = 214}, 427, false, 0},
      {{.sample = 40, .period = 214}, 427, false, 0},  // beyond the 31 slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.cell.sample} << "/" << c.cell.period);
    ModWriter w;
    w.Sample(1, RampSample(8192));
    w.Cell(0, 0, 0, {.sample = 1, .period = test::PERIOD_C2});
    w.Cell(0, 3, 0, c.cell);
    Start(w);
    ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(Engine.Voices[0].Period, c.period);
    EXPECT_EQ((Engine.ActiveChannels & 1u) != 0, c.active);
    EXPECT_EQ(Engine.Voices[0].Position >> 16, c.position);
  }
}

}  // namespace
}  // namespace corvina
