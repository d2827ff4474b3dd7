#include <gtest/gtest.h>

#include <initializer_list>

#include "core/pitch_tables.h"
#include "engine/engine_state.h"
#include "tests/engine/engine_fixture.h"

namespace corvina {
namespace {

using test::ConstantSample;
using test::ModCell;
using test::ModWriter;
using test::RampSample;
using test::RampValues;

// 22 050 Hz mono 16-bit with four channels: ticks of 441 values, steps StepTable[period],
// and a byte s at volume v adds s x v. Notes written as period 428 (note 51) play period
// 427, step 24 915.
constexpr size_t TICK = 441;
constexpr size_t ROW = 2646;
constexpr uint32_t STEP_427 = 24915;

class EffectsTest : public test::EngineTest {
 protected:
  static uint32_t Step(int period) {
    return static_cast<uint32_t>(Tables.StepTable[static_cast<size_t>(period)]);
  }

  // Appends the ramp values of one tick per period; returns the position after them.
  static uint32_t Ticks(std::vector<int16_t>& want, uint32_t position,
                        std::initializer_list<int> periods, int32_t f = 64) {
    for (int p : periods) position = RampValues(want, position, Step(p), TICK, f);
    return position;
  }

  // Compares the first want.size() values of `got` with `want`.
  static void ExpectPrefix(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
  }
};

// Arpeggio adds 8 x offset to the period itself: 0x37 at period 428 plays 428, 452, 484,
// with offset y for every tick from the sixth on; an index past the table takes its end.
TEST_F(EffectsTest, Arpeggio) {
  struct Case {
    uint8_t speed;  // 0: the song's 6
    ModCell first;  // row 0; row 1 holds the arpeggio
    int firstPeriod;
    uint8_t param;
    std::initializer_list<int> periods;  // per tick of row 1
  };
  const Case cases[] = {
      // Note 51 (period 427) moved to 428 by a fine slide down.
      {0,
       {.sample = 1, .period = 428, .effect = 0xE, .param = 0x21},
       428,
       0x37,
       {428, 452, 484, 428, 452, 484}},
      {8,
       {.sample = 1, .period = 428, .effect = 0xE, .param = 0x21},
       428,
       0x37,
       {428, 452, 484, 428, 452, 484, 484, 484}},
      // A sample without a note sits at 3416, where every offset points past the table.
      {0, {.sample = 1}, 3416, 0xFF, {3416, 3416, 3416, 3416, 3416, 3416}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.speed} << " " << c.firstPeriod);
    ModWriter w;
    w.Sample(1, RampSample(8192));
    w.Cell(0, 0, 1, c.first);
    if (c.speed != 0) w.Cell(0, 1, 0, {.effect = 0xF, .param = c.speed});
    w.Cell(0, 1, 1, {.effect = 0x0, .param = c.param});
    Start(w);
    const std::vector<int16_t> got = Render16(2);
    std::vector<int16_t> want;
    uint32_t pos = RampValues(want, 0, Step(c.firstPeriod), ROW, 64);
    pos = Ticks(want, pos, c.periods);
    // The next row plays the unchanged period with the plain step.
    RampValues(want, pos, Step(c.firstPeriod), ROW, 64);
    ExpectPrefix(got, want);
    EXPECT_EQ(Engine.Voices[1].Period, c.firstPeriod);
  }
}

// Portamento up and down move the period by TickCount x speed from the row's start, clamped
// to 0-3416 before each tick; a parameter of 0 reuses the last speed.
TEST_F(EffectsTest, Portamento) {
  struct Case {
    uint8_t effect, param;
    uint16_t period;
    std::initializer_list<int> periods;
    int32_t after, afterSecondRow;  // the second row repeats the effect with parameter 0
  };
  const Case cases[] = {
      {0x1, 0x10, 428, {427, 411, 395, 379, 363, 347}, 331, 235},
      {0x2, 0x10, 428, {427, 443, 459, 475, 491, 507}, 523, 619},
      {0x1, 0xFF, 113, {113, 0, 0, 0, 0, 0}, 0, 0},
      {0x2, 0xFF, 3228, {3228, 3416, 3416, 3416, 3416, 3416}, 3416, 3416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.effect} << " " << c.period);
    ModWriter w;
    w.Sample(1, RampSample(8192));
    w.Cell(0, 0, 0, {.sample = 1, .period = c.period, .effect = c.effect, .param = c.param});
    w.Cell(0, 1, 0, {.effect = c.effect});
    Start(w);
    const std::vector<int16_t> got = Render16(1);
    std::vector<int16_t> want;
    Ticks(want, 0, c.periods);
    ExpectPrefix(got, want);
    EXPECT_EQ(Engine.Voices[0].Period, c.afterSecondRow);
    EXPECT_EQ(Engine.Voices[0].PortaSpeed, c.param);
  }
}

// Tone portamento: a row 3xx with a note restarts the sample and slides from the previous
// note's period toward the new one for this row only; a following 300 holds the pitch (its
// target is the period reached), a following 500 carries the slide on.
TEST_F(EffectsTest, TonePortamentoRows) {
  struct Case {
    uint8_t thirdRowEffect;
    std::initializer_list<int> thirdRowPeriods;
    int32_t after;
  };
  const Case cases[] = {
      {0x3, {331, 331, 331, 331, 331, 331}, 331},
      {0x5, {331, 315, 299, 283, 267, 251}, 235},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.thirdRowEffect});
    ModWriter w;
    w.Sample(1, RampSample(8192));
    w.Cell(0, 0, 0, {.sample = 1, .period = 428});
    w.Cell(0, 1, 0, {.sample = 1, .period = 214, .effect = 0x3, .param = 0x10});
    w.Cell(0, 2, 0, {.effect = c.thirdRowEffect});
    Start(w);
    const std::vector<int16_t> got = Render16(1);
    std::vector<int16_t> want;
    RampValues(want, 0, STEP_427, ROW, 64);
    const uint32_t pos = Ticks(want, 0, {427, 411, 395, 379, 363, 347});  // restarted
    Ticks(want, pos, c.thirdRowPeriods);
    ExpectPrefix(got, want);
    EXPECT_EQ(Engine.Voices[0].Period, c.after);
    EXPECT_EQ(Engine.Voices[0].PortaPeriod, c.after);
    EXPECT_EQ(Engine.Voices[0].PortaTarget, c.thirdRowEffect == 3 ? 331 : 213);
  }
}

// Vibrato adds up in the period, rounded toward minus infinity: one cycle of 64 ticks at
// speed 1 leaves the period 31 higher at depth 1 and 29 higher at depth 8 (from 427).
TEST_F(EffectsTest, VibratoDrifts) {
  // Tempo scale 86: rows of 512 values at speed 1, so 64 rows fill exactly four buffers and
  // no row is cut (a cut row would run its vibrato once more).
  Output(22050, 1, true, 86);
  for (const auto& [depth, period] : {std::pair{1, 458}, std::pair{8, 456}}) {
    SCOPED_TRACE(depth);
    ModWriter w;
    w.Sample(1, ConstantSample(10));
    w.Cell(0, 0, 0, {.effect = 0xF, .param = 1});
    w.Cell(
        0, 0, 1,
        {.sample = 1, .period = 428, .effect = 0x4, .param = static_cast<uint8_t>(0x10 | depth)});
    for (int row = 1; row < 64; ++row) w.Cell(0, row, 1, {.effect = 0x4});
    Start(w);
    for (int b = 0; b < 4; ++b) ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(RenderOne(), 1);
    EXPECT_EQ(Engine.RowLength, 512u);
    EXPECT_EQ(Engine.Voices[1].VibratoPos, 0);
    EXPECT_EQ(Engine.Voices[1].Period, period);
  }
}

// Volume per tick under the volume effects: slides clamp to 0-64 (A does not slide when
// both nibbles are set), tremolo adds up in the volume, C, EA and EB set it for the row.
TEST_F(EffectsTest, VolumePerTick) {
  struct Case {
    uint8_t effect, param, volume;
    std::initializer_list<int> volumes;  // per tick
    int32_t after;
  };
  const Case cases[] = {
      {0xA, 0xF0, 60, {60, 64, 64, 64, 64, 64}, 64}, {0xA, 0x05, 10, {10, 5, 0, 0, 0, 0}, 0},
      {0xA, 0x35, 40, {40, 40, 40, 40, 40, 40}, 40}, {0x5, 0x0A, 20, {20, 10, 0, 0, 0, 0}, 0},
      {0x6, 0x35, 20, {20, 23, 26, 29, 32, 35}, 38},  // 5 and 6 let x win
      {0x7, 0x18, 32, {32, 35, 41, 50, 62, 64}, 64}, {0xC, 0x30, 10, {48, 48, 48, 48, 48, 48}, 48},
      {0xE, 0xA5, 62, {64, 64, 64, 64, 64, 64}, 64}, {0xE, 0xBF, 10, {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.effect} << int{c.param});
    ModWriter w;
    w.Sample(1, ConstantSample(100, 1024, true, c.volume));
    w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = c.effect, .param = c.param});
    Start(w);
    ASSERT_EQ(RenderOne(), 0);
    size_t tick = 0;
    for (int v : c.volumes) {
      SCOPED_TRACE(tick);
      EXPECT_EQ(V16(tick * TICK), 100 * v);
      EXPECT_EQ(V16(tick * TICK + TICK - 1), 100 * v);
      ++tick;
    }
    EXPECT_EQ(Engine.Voices[0].ChannelVolume, c.after);
  }
}

// Note cut: the note plays max(y, 1) ticks, then the channel is silent and its bit clear;
// a cut later than the row's ticks never happens.
TEST_F(EffectsTest, NoteCut) {
  struct Case {
    uint8_t y;
    size_t ticks;
    bool active;
  };
  const Case cases[] = {{0, 1, false}, {1, 1, false}, {2, 2, false}, {5, 5, false}, {15, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.y});
    ModWriter w;
    w.Sample(1, ConstantSample(100));
    w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xE, .param = uint8_t(0xC0 | c.y)});
    Start(w);
    ASSERT_EQ(RenderOne(), 0);
    for (size_t i = 0; i < 2 * ROW; ++i) {
      const bool sounding = i < c.ticks * TICK || (c.active && i >= c.ticks * TICK);
      ASSERT_EQ(V16(i), sounding ? 6400 : 0) << "value " << i;
    }
    EXPECT_EQ((Engine.ActiveChannels & 1u) != 0, c.active);
  }
}

// Note delay: the new sample plays from where the old note was until tick y, then from its
// start; ED0 does nothing.
TEST_F(EffectsTest, NoteDelay) {
  for (const uint8_t y : {uint8_t{2}, uint8_t{0}}) {
    SCOPED_TRACE(int{y});
    ModWriter w;
    w.Sample(1, RampSample(4096));
    test::ModSample quiet = RampSample(4096);
    quiet.volume = 32;
    w.Sample(2, quiet);
    w.Cell(0, 0, 0, {.sample = 1, .period = 428});
    w.Cell(0, 1, 0, {.sample = 2, .period = 428, .effect = 0xE, .param = uint8_t(0xD0 | y)});
    Start(w);
    const std::vector<int16_t> got = Render16(1);
    std::vector<int16_t> want;
    const uint32_t old = RampValues(want, 0, STEP_427, ROW, 64);
    if (y != 0) RampValues(want, old, STEP_427, y * TICK, 32);
    RampValues(want, 0, STEP_427, ROW - y * TICK, 32);
    ExpectPrefix(got, want);
  }
}

// Retrigger: E93 restarts the sample after ticks 3 and 6; a one-shot sample that ends
// before the next retrigger tick is not restarted in the row.
TEST_F(EffectsTest, Retrigger) {
  for (const bool oneShot : {false, true}) {
    SCOPED_TRACE(oneShot);
    ModWriter w;
    w.Sample(1, oneShot ? RampSample(100, false) : RampSample(4096));
    w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xE, .param = 0x93});
    Start(w);
    const std::vector<int16_t> got = Render16(1);
    std::vector<int16_t> want;
    if (oneShot) {
      RampValues(want, 0, STEP_427, 264, 64);  // 100 bytes last 264 values
      want.resize(2 * ROW, 0);
    } else {
      RampValues(want, 0, STEP_427, 3 * TICK, 64);
      RampValues(want, 0, STEP_427, 3 * TICK, 64);
      RampValues(want, 0, STEP_427, ROW, 64);  // restarted after tick 6 as well
    }
    ExpectPrefix(got, want);
    EXPECT_EQ((Engine.ActiveChannels & 1u) != 0, !oneShot);
  }
}

// E5y sets the instrument's finetune for its next note: E5F plays one eighth of a
// semitone flat, E57 seven eighths sharp.
TEST_F(EffectsTest, SetFinetune) {
  for (const auto& [param, finetune] : {std::pair{0x5F, -1}, std::pair{0x57, 7}}) {
    SCOPED_TRACE(param);
    ModWriter w;
    w.Sample(1, ConstantSample(10));
    w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xE, .param = uint8_t(param)});
    w.Cell(0, 1, 0, {.sample = 1, .period = 428});
    Start(w);
    ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(Engine.Instruments[0].Finetune, finetune);
    EXPECT_EQ(Engine.Voices[0].Period,
              Tables.FinePeriodTable[static_cast<size_t>(51 * 8 + finetune)]);
  }
}

// Fine portamento moves the period once and renders the rest of the row with the effect
// step of the new period.
TEST_F(EffectsTest, FinePortamento) {
  for (const auto& [param, period] : {std::pair{0x12, 425}, std::pair{0x22, 429}}) {
    SCOPED_TRACE(param);
    ModWriter w;
    w.Sample(1, RampSample(8192));
    w.Cell(0, 0, 0, {.sample = 1, .period = 428, .effect = 0xE, .param = uint8_t(param)});
    Start(w);
    const std::vector<int16_t> got = Render16(1);
    std::vector<int16_t> want;
    RampValues(want, 0, Step(period), 2 * ROW, 64);
    ExpectPrefix(got, want);
    EXPECT_EQ(Engine.Voices[0].Period, period);
  }
}

// Sample offset: 9xx starts at xx x 256 bytes, with or without a note; an offset at the
// end of a one-shot sample ends it at once.
TEST_F(EffectsTest, SampleOffset) {
  struct Case {
    ModCell cell;
    uint32_t bytes;
    bool looped;
    uint32_t firstByte;  // of row 0
    bool active;
  };
  const Case cases[] = {
      {{.sample = 1, .period = 428, .effect = 0x9, .param = 2}, 4096, true, 512, true},
      {{.sample = 1, .period = 428, .effect = 0x9, .param = 1}, 256, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ModWriter w;
    w.Sample(1, RampSample(c.bytes, c.looped));
    w.Cell(0, 0, 0, c.cell);
    w.Cell(0, 1, 0, {.effect = 0x9, .param = 4});  // no note: jumps all the same
    Start(w);
    const std::vector<int16_t> got = Render16(1);
    std::vector<int16_t> want;
    if (c.active) {
      RampValues(want, c.firstByte << 16, STEP_427, ROW, 64);
      RampValues(want, 1024u << 16, STEP_427, ROW, 64);
    } else {
      want.assign(2 * ROW, 0);
    }
    ExpectPrefix(got, want);
    EXPECT_EQ((Engine.ActiveChannels & 1u) != 0, c.active);
  }
}

}  // namespace
}  // namespace corvina
