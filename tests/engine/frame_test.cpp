#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "engine/engine_state.h"
#include "tests/engine/engine_fixture.h"

namespace corvina {
namespace {

using test::ConstantSample;
using test::ModWriter;

// Runs of equal order indexes: {order, rows} for each stretch of rows played in one order.
std::vector<std::pair<uint32_t, int>> Runs(const std::vector<uint32_t>& orders) {
  std::vector<std::pair<uint32_t, int>> runs;
  for (uint32_t o : orders) {
    if (runs.empty() || runs.back().first != o) runs.push_back({o, 0});
    ++runs.back().second;
  }
  return runs;
}

using Runs_t = std::vector<std::pair<uint32_t, int>>;

class FrameTest : public test::EngineTest {};

// A song length of 0 ends the song on the first call with a buffer left all zero, in both
// widths (the 8-bit conversion belongs to a completed buffer only).
TEST_F(FrameTest, SongLengthZeroEndsAtOnce) {
  for (bool sixteen : {true, false}) {
    SCOPED_TRACE(sixteen);
    Output(22050, 1, sixteen);
    Start(ModWriter().Orders({}));
    buffer_.fill(0x55);
    EXPECT_EQ(RenderOne(), 1);
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Engine.SongLength.load(), 0u);
    EXPECT_EQ(Engine.RingWriteIndex.load(), 0u);
  }
}

// Order entries 254 and 255 end the song where they stand; so does order 128, whatever the
// song length byte says.
TEST_F(FrameTest, SongEnds) {
  struct Case {
    std::vector<uint8_t> orders;
    int songLength;  // -1: the number of orders
    Runs_t runs;
  };
  const Case cases[] = {
      {{0, 254, 0}, -1, {{0, 64}}},
      {{0, 255, 0}, -1, {{0, 64}}},
      {{0, 1}, -1, {{0, 64}, {1, 64}}},
      {{0, 1}, 1, {{0, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders.size());
    ModWriter w;
    w.Orders(c.orders);
    if (c.songLength >= 0) w.SongLength(static_cast<uint8_t>(c.songLength));
    Start(w);
    EXPECT_EQ(Runs(RowOrders()), c.runs);
  }

  Output(22050, 1, true, 1000);  // short rows: 264 values
  ModWriter w;
  w.SongLength(200);  // every entry of the table is pattern 0
  Start(w);
  const std::vector<uint32_t> orders = RowOrders(400);
  ASSERT_EQ(orders.size(), 128u * 64);
  EXPECT_EQ(orders.back(), 127u);
}

// After a call returned 1, the order stays where the last buffer end put it, and the next
// call renders from there again.
TEST_F(FrameTest, CallAfterTheEndRendersFromTheStoredOrder) {
  ModWriter w;
  w.Orders({0, 1});
  Start(w);
  // 128 rows of 2646 values: 41 full buffers end inside row 62 of order 1.
  for (int b = 0; b < 41; ++b) ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.PlayOrder, 1u);
  EXPECT_EQ(Engine.PlayRow, 62u);
  EXPECT_EQ(Engine.RowOffset, 41u * 8192 - 126 * 2646);
  const uint32_t written = Engine.RingWriteIndex.load();
  EXPECT_EQ(RenderOne(), 1);
  EXPECT_EQ(Engine.PlayOrder, 1u);
  EXPECT_EQ(Engine.PlayRow, 0u);
  EXPECT_EQ(Engine.RowOffset, 0u);
  EXPECT_EQ(Engine.RingWriteIndex.load(), written + 1);  // row 63
  // Order 1 again from row 0: four rows start in the next buffer.
  EXPECT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.RingWriteIndex.load(), written + 5);
  for (uint32_t n = written + 1; n < written + 5; ++n) {
    EXPECT_EQ(Engine.PositionRing[n % 32].OrderIndex.load(), 1u);
  }
}

// Pattern breaks go to row 10x + y of the next order; a target of 64 or more ends that
// pattern at once, so play goes on two orders on.
TEST_F(FrameTest, PatternBreakTargets) {
  struct Case {
    uint8_t param;
    Runs_t runs;
  };
  const Case cases[] = {
      {0x12, {{0, 1}, {1, 52}, {2, 64}}},
      {0x00, {{0, 1}, {1, 64}, {2, 64}}},
      {0x63, {{0, 1}, {1, 1}, {2, 64}}},
      {0x70, {{0, 1}, {2, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "D" << std::hex << int{c.param});
    ModWriter w;
    w.Orders({0, 1, 2});
    w.Cell(0, 0, 0, {.effect = 0xD, .param = c.param});
    Start(w);
    EXPECT_EQ(Runs(RowOrders()), c.runs);
  }
}

// The last channel's break parameter counts when several channels break in one row.
TEST_F(FrameTest, LastBreakOfARowWins) {
  ModWriter w;
  w.Orders({0, 1});
  w.Cell(0, 0, 0, {.effect = 0xD, .param = 0x10});
  w.Cell(0, 0, 3, {.effect = 0xD, .param = 0x60});
  Start(w);
  EXPECT_EQ(Runs(RowOrders()), (Runs_t{{0, 1}, {1, 4}}));
}

// A break on row 63 whose row ends exactly at the buffer's end moves play to the target
// in the next order, not two orders on.
TEST_F(FrameTest, BreakOnLastRowEndingWithTheBuffer) {
  Output(22050, 1, true, 258);  // rows of 1024 values: eight rows fill a buffer
  ModWriter w;
  w.Orders({0, 1, 2});
  w.Cell(0, 63, 0, {.effect = 0xD, .param = 0x05});
  Start(w);
  for (int b = 0; b < 8; ++b) ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.PlayOrder, 1u);
  EXPECT_EQ(Engine.PlayRow, 5u);
  EXPECT_EQ(Engine.RowOffset, 0u);
  EXPECT_EQ(Engine.PatternBreakPending, 0u);
  EXPECT_EQ(Runs(RowOrders()), (Runs_t{{1, 59}, {2, 64}}));
}

// A break in a row that the buffer end cuts: the next call finishes the row, then play
// continues at the break's target.
TEST_F(FrameTest, BreakInARowCutByTheBufferEnd) {
  ModWriter w;
  w.Orders({0, 1, 2});
  w.Cell(0, 3, 0, {.effect = 0xD, .param = 0x10});  // row 3 runs from 7938 to 10584
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.PlayOrder, 0u);
  EXPECT_EQ(Engine.PlayRow, 3u);
  EXPECT_EQ(Engine.RowOffset, 8192u - 3 * 2646);
  EXPECT_EQ(Engine.PatternBreakPending, 1u);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.PatternBreakPending, 0u);
  EXPECT_EQ(Engine.PlayOrder, 1u);
  const uint32_t r = Engine.RingWriteIndex.load();
  EXPECT_EQ(Engine.PositionRing[(r - 1) % 32].OrderIndex.load(), 1u);
  EXPECT_EQ(Engine.RenderedValues, 2u * 8192);
  // Rows 10, 11 and 12 of order 1 started in the second buffer.
  EXPECT_EQ(Engine.PlayRow, 12u);
}

// Position jumps: forward jumps always apply, one backward jump per song; the pattern in
// play carries on to its end, and play continues one order after the jump's target.
TEST_F(FrameTest, PositionJumps) {
  struct Case {
    std::vector<uint8_t> orders;
    int pattern, row;
    uint8_t param;
    Runs_t runs;
  };
  const Case cases[] = {
      // The last row of the last order jumps back to 0 (that row is recorded under the new
      // order): orders 1 and 2 once more, then the end.
      {{0, 1, 2}, 2, 63, 0, {{0, 64}, {1, 64}, {2, 63}, {0, 1}, {1, 64}, {2, 64}}},
      // A jump in row 0: pattern 0 plays on under order 2, then order 3.
      {{0, 1, 2, 3}, 0, 0, 2, {{2, 64}, {3, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders.size());
    ModWriter w;
    w.Orders(c.orders);
    w.Cell(c.pattern, c.row, 0, {.effect = 0xB, .param = c.param});
    Start(w);
    EXPECT_EQ(Runs(RowOrders()), c.runs);
    EXPECT_EQ(Engine.BackJumpDone, c.param == 0 ? 1u : 0u);
  }
}

// A jump in a row cut by the buffer end: the next call looks up the new order's pattern and
// continues there at the same row (pattern 2 breaks at row 10; pattern 0 would not).
TEST_F(FrameTest, JumpAtABufferEndContinuesInTheNewPattern) {
  ModWriter w;
  w.Orders({0, 1, 2});
  w.Cell(0, 3, 0, {.effect = 0xB, .param = 2});
  w.Cell(2, 10, 0, {.effect = 0xD, .param = 0});
  Start(w);
  EXPECT_EQ(Runs(RowOrders()), (Runs_t{{0, 3}, {2, 8}}));
}

// Silence: an empty pattern gives bytes 0x80 in 8-bit output and 0 in 16-bit output.
TEST_F(FrameTest, SilenceInBothWidths) {
  for (bool sixteen : {true, false}) {
    SCOPED_TRACE(sixteen);
    Output(22050, 2, sixteen);
    Start(ModWriter());
    ASSERT_EQ(RenderOne(), 0);
    const uint8_t want = sixteen ? 0x00 : 0x80;
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [&](uint8_t b) { return b == want; }));
  }
}

// Position records: one per row started, OutputPosition in frames times bytes per sample
// counted to the end of the row's first part, the channel mask after that part, and the
// ring wrapping after 32 records.
TEST_F(FrameTest, PositionRecords) {
  struct Case {
    uint32_t rate, channels;
    bool sixteen;
    uint32_t rowLength, capacity, bytesPerValue;
  };
  const Case cases[] = {
      {22050, 1, true, 2646, 8192, 2},
      {44100, 2, true, 10584, 8192, 2},  // rows longer than a buffer
      {22050, 2, false, 5292, 16384, 1},
  };
  struct Record {
    uint32_t mask, order, position;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " x" << c.channels << " " << c.sixteen);
    Output(c.rate, c.channels, c.sixteen);
    ModWriter w;
    w.Sample(1, ConstantSample(10));
    w.Cell(0, 0, 0, {.sample = 1, .period = test::PERIOD_C2});
    w.Cell(0, 0, 2, {.sample = 1, .period = test::PERIOD_C2});
    w.Cell(0, 5, 2, {.sample = 2, .period = test::PERIOD_C2});  // sample 2 is absent
    Start(w);
    std::vector<Record> records;
    while (records.size() < 40) {
      ASSERT_EQ(RenderOne(), 0);
      for (uint32_t n = static_cast<uint32_t>(records.size()); n < Engine.RingWriteIndex; ++n) {
        const PositionRecord& r = Engine.PositionRing[n % 32];
        records.push_back({r.ChannelMask, r.OrderIndex, r.OutputPosition});
      }
    }
    for (uint32_t n = 0; n < records.size(); ++n) {
      SCOPED_TRACE(n);
      const uint32_t start = n * c.rowLength;
      const uint32_t end = std::min(start + c.rowLength, (start / c.capacity + 1) * c.capacity);
      EXPECT_EQ(records[n].position, end * c.bytesPerValue / c.channels);
      EXPECT_EQ(records[n].order, 0u);
      EXPECT_EQ(records[n].mask, n < 5 ? 0b101u : 0b001u);
    }
    // The ring holds the newest 32: slot 0 has been written over by record 32.
    ASSERT_GE(records.size(), 33u);
    EXPECT_EQ(Engine.PositionRing[0].OutputPosition.load(), records[32].position);
  }
}

// A row cut by the buffer end is finished in the next call with the cell kept in the voice:
// the effect runs again, a fresh tick starts at the offset and the shared tick counter
// counts on from where the last channel left it. Channel 3 is the last one, so no other
// channel's fresh cell resets the counter behind it.
TEST_F(FrameTest, CutRowContinuesItsEffect) {
  Output(44100, 2, true);  // rows of 10584 values, ticks of 1764, buffers of 8192
  ModWriter w;
  w.Sample(1, ConstantSample(10));
  w.Cell(0, 0, 3, {.sample = 1, .period = test::PERIOD_C2, .effect = 0x1, .param = 1});
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  // Four full ticks and one cut at 8192: five ticks counted, from period 427.
  EXPECT_EQ(Engine.TickCount, 5u);
  EXPECT_EQ(Engine.Voices[3].Period, 427 - 5);
  EXPECT_EQ(Engine.Voices[3].EffectPending, 1);
  ASSERT_EQ(RenderOne(), 0);
  // 2392 values left: a tick of 1764 and one of 628; the slide starts again from the stored
  // period with the counter at 5, so it ends 7 below it.
  EXPECT_EQ(Engine.Voices[3].Period, 427 - 5 - 7);
  EXPECT_EQ(Engine.Voices[3].EffectPending, 0);
  EXPECT_EQ(Engine.PlayRow, 1u);
}

// With the sliding channel first, the later channels' fresh cells reset the shared counter
// in the row's first part, so the second part counts from 0.
TEST_F(FrameTest, LaterChannelsResetTheCounterOfACutRow) {
  Output(44100, 2, true);
  ModWriter w;
  w.Sample(1, ConstantSample(10));
  w.Cell(0, 0, 0, {.sample = 1, .period = test::PERIOD_C2, .effect = 0x1, .param = 1});
  Start(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.TickCount, 0u);
  EXPECT_EQ(Engine.Voices[0].Period, 427 - 5);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.Voices[0].Period, 427 - 5 - 2);
}

}  // namespace
}  // namespace corvina
