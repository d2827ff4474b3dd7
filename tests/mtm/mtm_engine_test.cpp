#include <gtest/gtest.h>

#include <algorithm>

#include "core/pitch_tables.h"
#include "engine/engine_state.h"
#include "tests/engine/engine_fixture.h"
#include "tests/fixtures/mtm_writer.h"

namespace corvina {
namespace {

using test::MtmCell;
using test::MtmSample;
using test::MtmWriter;

// Unsigned bytes i mod 256: the sample value of byte i is (i mod 256) - 128.
MtmSample Ramp(uint32_t bytes, uint8_t volume = 64) {
  MtmSample s;
  for (uint32_t i = 0; i < bytes; ++i) s.data.push_back(static_cast<uint8_t>(i));
  s.loopEnd = bytes;
  s.volume = volume;
  return s;
}

MtmSample Constant(uint8_t value) {
  MtmSample s;
  s.data.assign(1024, value);
  s.loopEnd = 1024;
  return s;
}

class MtmEngineTest : public test::EngineTest {
 protected:
  void StartMtm(const MtmWriter& w) {
    UnloadSong();
    ASSERT_EQ(LoadSong(w.Write(dir_.path(), "song.mtm")), 0);
    ASSERT_EQ(Song.SongKind, SONG_MTM);
    ASSERT_TRUE(PrepareSongForRendering(test::ProgramContext()));
  }
};

// Note 40 with finetune 0 is pitch index 480: one sample byte per frame at 22 050 Hz.
// Bytes are unsigned (s - 128); 16-bit output scales as for MOD.
TEST_F(MtmEngineTest, NoteFortyStepsOneBytePerValue) {
  MtmWriter w;
  w.Sample(1, Ramp(4096));
  w.TrackCell(1, 0, {.note = 40, .sample = 1});
  w.Sequence(0, 0, 1);
  StartMtm(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.Voices[0].Period, 480);
  for (size_t i = 0; i < 8192; ++i) {
    ASSERT_EQ(V16(i), (static_cast<int>(i & 0xFF) - 128) * 64) << "value " << i;
  }
}

// Steps from PitchRatioTable: twice as fast an octave (96 indexes) up, and from index 631 on
// the product with 22 050 wraps in 32 bits before the division.
TEST_F(MtmEngineTest, StepsFromThePitchRatioTable) {
  struct Case {
    uint8_t note, finetune;
    int32_t index;
    uint32_t step;
  };
  const auto wrapped = [](int32_t index) {
    const uint64_t product = uint64_t(Tables.PitchRatioTable[size_t(index)]) * 22050;
    return static_cast<uint32_t>(product % (uint64_t{1} << 32)) / 22050u;
  };
  const Case cases[] = {
      {40, 0, 480, 65536},        {52, 0, 576, 131072},
      {28, 0, 384, 32768},        {40, 0x0F, 479, 65064},  // finetune -1
      {63, 7, 671, wrapped(671)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    MtmWriter w;
    MtmSample s = Ramp(65000);
    s.finetune = c.finetune;
    w.Sample(1, s);
    w.TrackCell(1, 0, {.note = c.note, .sample = 1});
    w.Sequence(0, 0, 1);
    StartMtm(w);
    ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(Engine.Voices[0].Period, c.index);
    uint32_t position = 0;
    for (size_t i = 0; i < 200; ++i) {
      ASSERT_EQ(V16(i), (static_cast<int>((position >> 16) & 0xFF) - 128) * 64) << i;
      position += c.step;
    }
  }
  EXPECT_LT(wrapped(671), 65536u);  // the wrapped step is slower than index 480's
}

// A sample number without a note starts at pitch index 160 plus the finetune.
TEST_F(MtmEngineTest, SampleWithoutNote) {
  MtmWriter w;
  MtmSample s = Constant(200);
  s.finetune = 0x0D;  // -3
  w.Sample(1, s);
  w.TrackCell(1, 0, {.sample = 1});
  w.Sequence(0, 0, 1);
  StartMtm(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.Voices[0].Period, 157);
}

// 8-bit output divides by 128 whatever the channel count (MOD divides by channels x 32).
TEST_F(MtmEngineTest, EightBitDivisorIs128) {
  Output(22050, 1, false);
  MtmWriter w;
  w.Channels(6);
  w.Sample(1, Constant(0));  // s = -128
  w.TrackCell(1, 0, {.note = 40, .sample = 1});
  w.Sequence(0, 0, 1);
  StartMtm(w);
  ASSERT_EQ(RenderOne(), 0);
  // f = 2 x 64 div 6 = 21; floor(-2688 / 128) = -21.
  EXPECT_EQ(buffer_[0], 0x80 - 21);
  EXPECT_EQ(buffer_[16383], 0x80 - 21);
}

// Portamento up and fine portamento up raise the pitch index; down lowers it.
TEST_F(MtmEngineTest, PortamentoDirections) {
  struct Case {
    uint8_t effect, param;
    int32_t after;
  };
  const Case cases[] = {
      {0x1, 0x08, 480 + 6 * 8}, {0x2, 0x08, 480 - 6 * 8}, {0xE, 0x13, 483}, {0xE, 0x23, 477}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.effect} << int{c.param});
    MtmWriter w;
    w.Sample(1, Ramp(8192));
    w.TrackCell(1, 0, {.note = 40, .sample = 1, .effect = c.effect, .param = c.param});
    w.Sequence(0, 0, 1);
    StartMtm(w);
    ASSERT_EQ(RenderOne(), 0);
    EXPECT_EQ(Engine.Voices[0].Period, c.after);
  }
  // Past the top of the table: the step is looked up at its last entry, and the next row
  // clamps the index again.
  MtmWriter w;
  w.Sample(1, Ramp(8192));
  w.TrackCell(1, 0, {.note = 40, .sample = 1, .effect = 0x1, .param = 0xFF});
  w.TrackCell(1, 3, {.effect = 0xE, .param = 0x1F});  // row 3 is cut by the buffer end
  w.Sequence(0, 0, 1);
  StartMtm(w);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.Voices[0].Period, 960 + 15);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.Voices[0].Period, 960);
}

// A channel whose track number is 0, or names a track that was never stored, keeps
// sounding as the previous row left it: no note starts and no effect is read.
TEST_F(MtmEngineTest, ChannelWithoutTrackPlaysOn) {
  for (uint16_t missing : {uint16_t{0}, uint16_t{9}}) {
    SCOPED_TRACE(missing);
    MtmWriter w;
    w.Orders({0, 1});
    w.Sample(1, Constant(200));
    w.TrackCell(1, 0, {.note = 40, .sample = 1});
    w.TrackCell(1, 63, {.effect = 0xC, .param = 32});  // volume 32 in the last row
    w.Sequence(0, 0, 1);
    w.Sequence(1, 0, missing);
    w.Sequence(1, 1, 2);  // pattern 1 exists
    w.TrackCell(2, 0, {});
    StartMtm(w);
    const std::vector<int16_t> v = Render16(41);  // 2 x 64 rows of 2646 values: 41.3 buffers
    EXPECT_EQ(v[0], 72 * 64);
    EXPECT_EQ(v[64 * 2646 - 1], 72 * 32);
    EXPECT_EQ(v[64 * 2646], 72 * 32);
    EXPECT_EQ(v.back(), 72 * 32);
    EXPECT_EQ(Engine.PlayOrder, 1u);
  }
}

// With 32 rows per track, play moves to row 0 of the next order after row 31, also when
// row 31 ends exactly at a buffer end; track n starts 32 rows after track n - 1.
TEST_F(MtmEngineTest, ThirtyTwoRowsPerTrack) {
  Output(22050, 1, true, 258);  // rows of 1024 values: 32 rows are four buffers
  MtmWriter w;
  w.RowsPerTrack(32).Orders({0, 1});
  w.Sample(1, Constant(200));
  w.Sample(2, Constant(100));
  w.TrackCell(1, 0, {.note = 40, .sample = 1});
  w.TrackCell(2, 0, {.note = 40, .sample = 2});
  w.Sequence(0, 0, 1).Sequence(1, 0, 2);
  StartMtm(w);
  for (int b = 0; b < 4; ++b) ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(Engine.PlayOrder, 1u);
  EXPECT_EQ(Engine.PlayRow, 0u);
  EXPECT_EQ(Engine.RingWriteIndex.load(), 32u);
  ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(V16(0), (100 - 128) * 64);  // track 2's note
  for (int b = 0; b < 3; ++b) ASSERT_EQ(RenderOne(), 0);
  EXPECT_EQ(RenderOne(), 1);
  EXPECT_EQ(Engine.RingWriteIndex.load(), 64u);
}

// A song with no channels renders silent rows and ends like any other.
TEST_F(MtmEngineTest, NoChannelsRendersSilence) {
  MtmWriter w;
  w.Channels(0).Orders({0, 0});
  StartMtm(w);
  EXPECT_EQ(Song.ChannelCount, 0u);
  const std::vector<uint32_t> rows = RowOrders();
  EXPECT_EQ(rows.size(), 128u);
  EXPECT_EQ(Engine.RenderedValues, 128u * 2646);
}

}  // namespace
}  // namespace corvina
