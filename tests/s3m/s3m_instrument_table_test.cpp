#include <gtest/gtest.h>

#include "loader/instrument_table.h"
#include "loader/song.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::S3mLayout;
using test::S3mWriter;

class S3mInstrumentTableTest : public test::CorvinaTest {
 protected:
  void LoadAndBuild(const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File("t.s3m");
    test::WriteFile(path, bytes);
    ASSERT_EQ(LoadSong(path), 0);
    ASSERT_TRUE(AllocInstrumentTable(Song, Engine.Instruments));
    BuildInstrumentTable(Song, Engine.Instruments);
  }
};

// Rows start 4 bytes into the sample block, with the length 4 shorter and the loop points as
// the file gives them, clamped to the length; 3- and 4-byte samples have nothing to play.
TEST_F(S3mInstrumentTableTest, RowsFromRecords) {
  S3mWriter w;
  w.Instrument(1, {.data = std::vector<uint8_t>(1000, 0x80),
                   .loopBegin = 100,
                   .loopEnd = 1000,
                   .volume = 50,
                   .c2spd = 9000});
  w.Instrument(2, {.data = std::vector<uint8_t>(40, 0x80), .loopBegin = 10, .loopEnd = 12});
  w.Instrument(3, {.data = {1, 2, 3}});
  w.Instrument(4, {.data = {1, 2, 3, 4}});
  w.Instrument(5, {.data = std::vector<uint8_t>(16, 0x80), .loopBegin = 20, .loopEnd = 30});
  LoadAndBuild(w.Build());
  const auto& t = Engine.Instruments;
  ASSERT_EQ(t.size(), 5u);

  struct Want {
    uint32_t length, loopStart, loopEnd, loopLength;
    int32_t looped;
  };
  const Want want[] = {
      {996, 100, 996, 896, 1},
      {36, 10, 12, 2, 0},
      {0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0},
      {12, 20, 12, static_cast<uint32_t>(-8), 0},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].Index, static_cast<int32_t>(i));
    EXPECT_EQ(t[i].Length, want[i].length);
    EXPECT_EQ(t[i].LoopStart, want[i].loopStart);
    EXPECT_EQ(t[i].LoopEnd, want[i].loopEnd);
    EXPECT_EQ(t[i].LoopLength, want[i].loopLength);
    EXPECT_EQ(t[i].Looped, want[i].looped);
    EXPECT_EQ(t[i].Finetune, 0);
  }
  EXPECT_EQ(t[0].Data, Song.S3mSamples[0].data() + 4);
  EXPECT_EQ(t[0].Volume, 50);
  EXPECT_EQ(t[2].Data, nullptr);
  EXPECT_EQ(t[3].Data, nullptr);
}

// After a record that stops the reading, the table has a row only for the records read; an
// instrument without sample data keeps its record's values but no data.
TEST_F(S3mInstrumentTableTest, RowsOfMissingRecordsAndData) {
  S3mWriter w;
  // Instrument 1's data would lie past the end of the file: it has none.
  w.Instrument(1, {.length = 1 << 20, .loopBegin = 0, .loopEnd = 100, .volume = 9});
  w.Instrument(2, {.data = std::vector<uint8_t>(20, 0x80)});
  w.Instrument(3, {.data = std::vector<uint8_t>(20, 0x80)});
  S3mLayout at;
  std::vector<uint8_t> bytes = w.Build(&at);
  bytes[at.instrumentRecords[2] + 19] = 0x80;  // instrument 3: negative length
  LoadAndBuild(bytes);
  const auto& t = Engine.Instruments;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].Data, nullptr);
  EXPECT_EQ(t[0].Volume, 9);
  EXPECT_EQ(t[0].LoopEnd, 100u);
  EXPECT_EQ(t[1].Index, 1);
  EXPECT_EQ(t[1].Length, 16u);
}

}  // namespace
}  // namespace corvina
