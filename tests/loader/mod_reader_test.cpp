#include <gtest/gtest.h>

#include <string>

#include "core/pitch_tables.h"
#include "loader/readers.h"
#include "loader/song.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::ModCell;
using test::ModSample;
using test::ModWriter;
using test::ScriptedFrontEnd;

class ModReaderTest : public test::CorvinaTest {
 protected:
  int Load(const std::vector<uint8_t>& bytes, const std::string& name = "t.mod") {
    const std::string path = dir_.File(name);
    test::WriteFile(path, bytes);
    return LoadSong(path);
  }
  const uint8_t* CellAt(uint32_t pattern, uint32_t row, uint32_t channel) {
    return &Song.ModPatterns[((pattern * 64 + row) * Song.ChannelCount + channel) * 4];
  }
};

// Signatures name the channel count; anything else is a 15-sample, 4-channel file whose
// patterns start at offset 600.
TEST_F(ModReaderTest, SignatureTable) {
  const struct {
    const char* sig;
    uint32_t channels;  // 0: not a signature
  } cases[] = {
      {"M.K.", 4},  {"M&K!", 4},  {"FLT4", 4},  {"6CHN", 6},  {"8CHN", 8}, {"2CHN", 2},
      {"10CH", 10}, {"12CH", 12}, {"32CH", 32}, {"28CH", 28}, {"1CHN", 0}, {"33CH", 0},
      {"100C", 0},  {"FLT8", 0},  {"    ", 0},  {"M!K!", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    ModWriter w(c.sig, c.channels ? c.channels : 4);
    // A note in pattern 0, row 0, channel 0 shows where the reader took the patterns from.
    w.Cell(0, 0, 0, ModCell{.sample = 1, .period = 856});
    std::vector<uint8_t> bytes = w.Build();
    if (c.channels == 0) {
      // Put the same note at offset 600 and make the old layout's header fields consistent:
      // order table at 472, song length 1 at 470.
      std::fill(bytes.begin() + 470, bytes.begin() + 600, uint8_t{0});
      bytes[470] = 1;
      bytes[600] = 0x03;
      bytes[601] = 0x58;  // period 856
      bytes[602] = 0x10;
    }
    UnloadSong();
    ASSERT_EQ(Load(bytes), 0);
    EXPECT_EQ(Song.SongKind, SONG_MOD);
    EXPECT_EQ(Song.ChannelCount, c.channels ? c.channels : 4u);
    EXPECT_EQ(CellAt(0, 0, 0)[1], 39) << "note index of period 856";
    EXPECT_EQ(CellAt(0, 0, 0)[2], 0x10);
    if (c.channels == 0) {
      // Converted into the 31-sample layout: records 16-31 and the signature are zero.
      EXPECT_EQ(Song.ModHeader[950], 1);
      EXPECT_EQ(std::count(Song.ModHeader.begin() + 470, Song.ModHeader.begin() + 950, 0), 480);
      EXPECT_EQ(std::count(Song.ModHeader.begin() + 1080, Song.ModHeader.end(), 0), 4);
    }
  }
}

// Note indexes of periods: within 2 of an entry takes it; the lower note wins a tie; far off
// gives 255.
TEST_F(ModReaderTest, PeriodToNote) {
  const struct {
    uint32_t period;
    uint8_t note;
  } cases[] = {{856, 39}, {428, 51}, {113, 74}, {1712, 27}, {4095, 255}, {855, 39},
               {857, 39}, {8135, 0}, {8137, 0}, {4, 129},   {1, 131},    {3000, 255}};
  // Entries 129-131 are all 4: the search stops at the first equal entry it meets.
  for (const auto& c : cases) EXPECT_EQ(PeriodToNote(c.period), c.note) << c.period;
}

// Every cell with a period gets its note index; period 0 keeps bytes 0 and 1; the sample
// number's high bits and bytes 2 and 3 are kept.
TEST_F(ModReaderTest, CellsHoldNoteIndexes) {
  ModWriter w;
  w.Cell(0, 0, 0, ModCell{.sample = 0x13, .period = 428, .effect = 0xC, .param = 0x40});
  w.Cell(0, 1, 1, ModCell{.sample = 0x12, .period = 0, .effect = 0xF, .param = 0x06});
  w.Cell(0, 2, 2, ModCell{.sample = 1, .period = 3000});
  ASSERT_EQ(Load(w.Build()), 0);
  const uint8_t* a = CellAt(0, 0, 0);
  EXPECT_EQ(a[0], 0x10);
  EXPECT_EQ(a[1], 51);
  EXPECT_EQ(a[2], 0x3C);
  EXPECT_EQ(a[3], 0x40);
  const uint8_t* b = CellAt(0, 1, 1);
  EXPECT_EQ(b[0], 0x10);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 0x2F);
  EXPECT_EQ(CellAt(0, 2, 2)[1], 255);
}

// The pattern count comes from all 128 order entries, 254 and 255 included: a file that lacks
// the patterns this asks for fails without a message and keeps nothing.
TEST_F(ModReaderTest, PatternCountFromTheWholeOrderTable) {
  ScriptedFrontEnd script;
  ModWriter w;
  w.Orders({0, 1});
  w.Order(100, 255);
  std::vector<uint8_t> bytes = w.Build();
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_EQ(Song.ModPatterns.size(), 256u * 64 * 4 * 4);
  UnloadSong();
  bytes.resize(1084 + 255 * 1024 + 1020);  // one cell short
  EXPECT_EQ(Load(bytes), 1);
  EXPECT_TRUE(Song.ModHeader.empty());
  EXPECT_TRUE(Song.ModPatterns.empty());
  EXPECT_TRUE(script.Boxes().empty());
}

// Sample data: a length of 1 word reads nothing and the next sample follows directly; a sample
// cut short by the end of the file keeps its full length with a silent tail; a sample whose
// data is missing altogether is empty.
TEST_F(ModReaderTest, SampleDataRules) {
  ModWriter w;
  w.Sample(1, {.data = {1, 2}, .lengthWords = 1});
  w.Sample(2, {.data = {10, 11, 12, 13}});
  w.Sample(3, {.data = std::vector<int8_t>(100, 7)});
  w.Sample(4, {.data = std::vector<int8_t>(8, 9)});
  std::vector<uint8_t> bytes = w.Build();
  bytes.resize(bytes.size() - 8 - 40);  // sample 4 gone, 40 bytes of sample 3 gone
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_TRUE(Song.ModSamples[0].empty());
  EXPECT_EQ(Song.ModSamples[1], (Block{10, 11, 12, 13}));
  ASSERT_EQ(Song.ModSamples[2].size(), 100u);
  EXPECT_EQ(Song.ModSamples[2][59], 7);
  EXPECT_EQ(Song.ModSamples[2][60], 0);
  EXPECT_EQ(Song.ModSamples[2][99], 0);
  EXPECT_TRUE(Song.ModSamples[3].empty());
}

// Finetune bytes: low nibble 8-15 becomes the nibble minus 16; others stay as stored.
TEST_F(ModReaderTest, FinetuneIsNormalised) {
  ModWriter w;
  w.Sample(1, {.finetune = 0x0F});
  w.Sample(2, {.finetune = 0x07});
  w.Sample(3, {.finetune = 0x17});
  w.Sample(4, {.finetune = 0x08});
  ASSERT_EQ(Load(w.Build()), 0);
  auto finetune = [](int n) { return Song.ModHeader[20 + size_t(n - 1) * 30 + 24]; };
  EXPECT_EQ(finetune(1), 0xFF);
  EXPECT_EQ(finetune(2), 0x07);
  EXPECT_EQ(finetune(3), 0x17);
  EXPECT_EQ(finetune(4), 0xF8);
}

// A short header offers Retry (which reads on from where the file stands) and Cancel; a file
// without signature that is shorter than 600 bytes fails silently.
TEST_F(ModReaderTest, ShortHeaders) {
  ScriptedFrontEnd script({MBID_RETRY});
  std::vector<uint8_t> bytes = ModWriter().Build();
  bytes.resize(1000);
  EXPECT_EQ(Load(bytes, "short.mod"), 1);
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Error reading file." + dir_.File("short.mod"));
  EXPECT_EQ(boxes[0].style, 0x0042u);

  // Without a signature, 600 bytes must arrive from the start: a 1084-byte file of zeros
  // loads as a 15-sample file, while the 600-byte re-read of a file cut after the header
  // cannot fail, so an empty order table with no pattern data is what fails here.
  ScriptedFrontEnd none;
  EXPECT_EQ(Load(std::vector<uint8_t>(1084, 0), "zeros.mod"), 1);
  EXPECT_TRUE(none.Boxes().empty()) << "missing pattern data fails without a message";
  EXPECT_TRUE(Song.ModHeader.empty());
}

// Real MOD files from Debian's game packages load with the title, channels and sample lengths
// their headers give.
TEST_F(ModReaderTest, RealModules) {
  const auto files = test::RealModules("mod");
  if (files.empty()) {
    GTEST_SKIP() << "no real modules fetched (make modules)";
  }
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> raw = test::ReadFile(path);
    if (std::string(raw.begin(), raw.begin() + 17) == "Extended Module: ") {
      // One game ships an XM song under a .mod name: refused, not misread.
      EXPECT_EQ(LoadSong(path), 1);
      UnloadSong();
      continue;
    }
    ASSERT_EQ(LoadSong(path), 0);
    EXPECT_EQ(Song.SongKind, SONG_MOD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Song.ModHeader.data()), 20),
              std::string(reinterpret_cast<const char*>(raw.data()), 20));
    for (size_t i = 0; i < 31; ++i) {
      const size_t words = size_t(raw[20 + i * 30 + 22]) << 8 | raw[20 + i * 30 + 23];
      if (words > 1) {
        EXPECT_EQ(Song.ModSamples[i].size(), words * 2) << "sample " << i + 1;
      }
    }
    UnloadSong();
  }
}

}  // namespace
}  // namespace corvina
