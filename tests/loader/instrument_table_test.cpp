/*
 * Checks the engine's instrument table built from a written MOD file. The fixture loads the file,
 * allocates the table and then builds it into Engine.Instruments. The expected rows turn word
 * counts into bytes, clamp loop ends to the sample length and count a loop only when it spans more
 * than 2 bytes.
 */
#include "loader/instrument_table.h"

#include <gtest/gtest.h>

#include "loader/song.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::ModSample;
using test::ModWriter;

class InstrumentTableTest : public test::CorvinaTest {
 protected:
  void LoadMod(const ModWriter& w) {
    ASSERT_EQ(LoadSong(w.Write(dir_.path(), "t.mod")), 0);
    // The table must be allocated before BuildInstrumentTable fills it, so a failed allocation
    // stops the test here.
    ASSERT_TRUE(AllocInstrumentTable(Song, Engine.Instruments));
    BuildInstrumentTable(Song, Engine.Instruments);
  }
};

// MOD rows: words become bytes, the loop end is clamped to the length, and a loop must be
// longer than 2 bytes to count.
TEST_F(InstrumentTableTest, ModRows) {
  ModWriter w;
  w.Sample(1, {.lengthWords = 16, .volume = 40, .loopStartWords = 4, .loopLengthWords = 8});
  w.Sample(2, {.lengthWords = 16, .loopStartWords = 10, .loopLengthWords = 20});
  w.Sample(3, {.lengthWords = 16, .loopStartWords = 2, .loopLengthWords = 1});
  w.Sample(4, {.lengthWords = 16, .loopStartWords = 20, .loopLengthWords = 2});
  // The finetune nibble 0x08 is read as a signed 4-bit value and becomes -8.
  w.Sample(5, {.finetune = 0x08});
  LoadMod(w);
  const auto& t = Engine.Instruments;
  // The table has 32 rows, one more than the 31 MOD samples.
  ASSERT_EQ(t.size(), 32u);

  struct Want {
    uint32_t length, loopStart, loopEnd, loopLength;
    int32_t looped;
  };
  // For example, sample 2 starts its loop at 10 words, which is 20 bytes. Its loop would end at 20
  // + 40 = 60 bytes, so it is clamped to the 32-byte length, leaving 12. Sample 3's loop is 1
  // word, which is 2 bytes, so it does not count.
  const Want want[] = {
      {32, 8, 24, 16, 1},
      {32, 20, 32, 12, 1},
      {32, 4, 6, 2, 0},
      {32, 40, 32, static_cast<uint32_t>(-8), 0},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].Index, static_cast<int32_t>(i));
    EXPECT_EQ(t[i].Length, want[i].length);
    EXPECT_EQ(t[i].LoopStart, want[i].loopStart);
    EXPECT_EQ(t[i].LoopEnd, want[i].loopEnd);
    EXPECT_EQ(t[i].LoopLength, want[i].loopLength);
    EXPECT_EQ(t[i].Looped, want[i].looped);
    // Rows point into the loaded sample blocks rather than holding their own data.
    EXPECT_EQ(t[i].Data, Song.ModSamples[i].data());
  }
  EXPECT_EQ(t[0].Volume, 40);
  EXPECT_EQ(t[4].Finetune, -8);
  EXPECT_EQ(t[4].Data, nullptr);
  EXPECT_EQ(t[30].Index, 30);
}

// A 15-sample file fills all 31 rows; rows 15-30 come from zero records.
TEST_F(InstrumentTableTest, FifteenSampleFileFillsAllRows) {
  ModWriter w("");
  // A loop of 32 words covers all 64 bytes, so row 14 is looped.
  w.Sample(15, {.data = std::vector<int8_t>(64, 1), .loopStartWords = 0, .loopLengthWords = 32});
  LoadMod(w);
  const auto& t = Engine.Instruments;
  EXPECT_EQ(t[14].Length, 64u);
  EXPECT_EQ(t[14].Looped, 1);
  for (size_t i = 15; i < 31; ++i) {
    EXPECT_EQ(t[i].Index, static_cast<int32_t>(i));
    EXPECT_EQ(t[i].Length, 0u);
    EXPECT_EQ(t[i].Data, nullptr);
    EXPECT_EQ(t[i].Looped, 0);
  }
}

}  // namespace
}  // namespace corvina
