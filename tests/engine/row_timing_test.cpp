#include <gtest/gtest.h>

#include "core/playback.h"
#include "engine/engine_state.h"
#include "tests/engine/engine_fixture.h"

namespace corvina {
namespace {

using test::ConstantSample;
using test::ModWriter;

class RowTimingTest : public test::EngineTest {};

// The row length at speed 6, tempo 125 for every rate and channel count, and the tempo
// scale with its floor of 10.
TEST_F(RowTimingTest, RowLengthTable) {
  struct Case {
    uint32_t rate, channels, tempoScale, rowLength;
  };
  const Case cases[] =
      {
          {44100, 2, 100, 10584}, {44100, 1, 100, 5292}, {22050, 2, 100, 5292},
          {22050, 1, 100, 2646},  {11025, 2, 100, 2646}, {11025, 1, 100, 1322},
          {22050, 1, 258, 1024},  // 2646 x 100/258 = 1025.6, rounded down to even
          {22050, 1, 10, 26460},  {22050, 1, 5, 26460},  // below 10 counts as 10
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz x" << c.channels << " @" << c.tempoScale);
    Output(c.rate, c.channels, true, c.tempoScale);
    Engine.Speed = 6;
    Engine.Tempo = 125;
    ComputeRowLength(Engine, PlaybackFormat());
    EXPECT_EQ(Engine.ReferenceRowLength, c.rowLength);
    EXPECT_EQ(Engine.RowLength, c.rowLength);
  }
  Output(22050, 1, true);
  ComputeRowLength(Engine, PlaybackFormat());
  EXPECT_EQ(Engine.RowLength / Engine.Speed, 441u);  // the tick length
}

// Effect F: below 32 sets the speed, from 32 on the tempo, 0 nothing; the row length is
// recomputed in the engine's integer order.
TEST_F(RowTimingTest, SetSpeedOrTempo) {
  struct Case {
    uint8_t param;
    uint32_t speed, tempo, rowLength;
  };
  const Case cases[] = {
      {0x20, 6, 32, 10334},    // 330750 div 32 = 10335, even 10334
      {0x1F, 31, 125, 13670},  // 2646 x 31 div 6 = 13671
      {0x00, 6, 125, 2646},   {0x01, 1, 125, 440}, {0xFF, 6, 255, 1296},  // 330750 div 255 = 1297
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "F" << std::hex << int{c.param});
    ModWriter w;
    w.Cell(0, 0, 0, {.effect = 0xF, .param = c.param});
    Start(w);
    ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(Engine.Speed, c.speed);
    EXPECT_EQ(Engine.Tempo, c.tempo);
    EXPECT_EQ(Engine.RowLength, c.rowLength);
  }
}

// F in channel 1 changes the row length at once: channel 0 has rendered the old row,
// channel 2 renders the new one, and the next row starts at the new length.
TEST_F(RowTimingTest, SpeedChangeMidRowReachesLaterChannelsOnly) {
  ModWriter w;
  w.Sample(1, ConstantSample(1));
  w.Sample(2, ConstantSample(2));
  w.Cell(0, 0, 0, {.sample = 1, .period = test::PERIOD_C2});
  w.Cell(0, 0, 1, {.effect = 0xF, .param = 3});
  w.Cell(0, 0, 2, {.sample = 2, .period = test::PERIOD_C2});
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.RowLength, 1322u);
  // 16-bit mono with four channels: a byte s at volume 64 adds s x 64.
  for (size_t i = 0; i < 3000; ++i) {
    const int16_t want = i < 1322 ? 64 + 128 : i < 2646 ? 64 + 64 + 128 : 64 + 128;
    ASSERT_EQ(V16(i), want) << "value " << i;
  }
  EXPECT_EQ(Engine.PositionRing[0].OutputPosition.load(), 1322u * 2);
  EXPECT_EQ(Engine.PositionRing[1].OutputPosition.load(), 2644u * 2);
}

// A tempo scale so large that the row length is 0 still moves play on one frame per row.
TEST_F(RowTimingTest, ZeroRowLengthStillEnds) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    Output(22050, channels, true, 4000000000u);
    Start(ModWriter());
    EXPECT_EQ(Engine.RowLength, 0u);
    EXPECT_EQ(RenderOne(), 1);
    EXPECT_EQ(Engine.RenderedValues, 64 * channels);
  }
}

}  // namespace
}  // namespace corvina
