#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/pitch_tables.h"
#include "engine/engine.h"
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
  Block Cell(uint32_t pattern, uint32_t row, uint32_t channel) {
    const uint8_t* c = CellAt(pattern, row, channel);
    return Block(c, c + 4);
  }
  int LoadFor(PlaybackMode mode, const std::vector<uint8_t>& bytes) {
    Playback.Mode = mode;
    UnloadSong();
    return Load(bytes);
  }
};

// What the tracker engine makes of the program's song, mono 16-bit at 22 050 Hz (rows of
// 2646 frames at speed 6, tempo 125), up to the song's end.
struct Heard {
  std::vector<int16_t> values;
  std::vector<std::pair<uint32_t, uint32_t>> rows;  // order and channel mask of each row started

  // The loudest value of row `row` of the song as heard.
  int Peak(size_t row) const {
    int peak = 0;
    for (size_t i = row * 2646; i < (row + 1) * 2646 && i < values.size(); ++i) {
      peak = std::max(peak, std::abs(int{values[i]}));
    }
    return peak;
  }
};

Heard RenderInTrackerMode() {
  Heard heard;
  const OutputFormat format{
      .SampleRate = 22050, .Output16Bit = true, .OutputChannels = 1, .Mode = PlaybackMode::Tracker};
  EngineState state;
  const EngineContext context{Song, state, format};
  if (!PrepareSongForRendering(context)) {
    ADD_FAILURE() << "tables not allocated";
    return heard;
  }
  std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  uint32_t seen = 0;
  for (int b = 0; b < 400; ++b) {
    const int result = RenderSong(context, buffer.data());
    for (; seen < state.RingWriteIndex.load(); ++seen) {
      const PositionRecord& r = state.PositionRing[seen % POSITION_RING_SIZE];
      heard.rows.emplace_back(r.OrderIndex.load(), r.ChannelMask.load());
    }
    if (result != 0) return heard;
    for (size_t i = 0; i < AUDIO_BUFFER_SIZE / 2; ++i) {
      heard.values.push_back(static_cast<int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8)));
    }
  }
  ADD_FAILURE() << "the song did not end";
  return heard;
}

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

// Read for tracker playback, the signatures later trackers wrote name their channel counts:
// each family loads with its cells where the song's patterns have them (periods as written)
// and plays its notes on their channels at their rows.
TEST_F(ModReaderTest, TrackerSignatureFamilies) {
  const struct {
    const char* sig;
    uint32_t channels;
    std::vector<uint8_t> orders;  // as stored: FLT8's entries name the first of a pattern pair
  } cases[] = {
      {"M!K!", 4, {0, 1}},  {"NSMS", 4, {0, 1}},  {"LARD", 4, {0, 1}},  {"FEST", 4, {0, 1}},
      {"N.T.", 4, {0, 1}},  {"FA04", 4, {0, 1}},  {"FA06", 6, {0, 1}},  {"FA08", 8, {0, 1}},
      {"CD61", 6, {0, 1}},  {"CD81", 8, {0, 1}},  {"TDZ1", 1, {0, 1}},  {"TDZ2", 2, {0, 1}},
      {"TDZ3", 3, {0, 1}},  {"1CHN", 1, {0, 1}},  {"5CHN", 5, {0, 1}},  {"9CHN", 9, {0, 1}},
      {"10CN", 10, {0, 1}}, {"32CN", 32, {0, 1}}, {"16CH", 16, {0, 1}}, {"M.K.", 4, {0, 1}},
      {"8CHN", 8, {0, 1}},  {"FLT8", 8, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    const uint32_t last = c.channels - 1;
    ModWriter w(c.sig, c.channels);
    w.Orders(c.orders);
    // 512 bytes: a note shorter than a row at either period.
    w.Sample(1, {.data = std::vector<int8_t>(512, 64)});
    w.Cell(0, 0, 0, ModCell{.sample = 1, .period = 428});
    w.Cell(1, 0, static_cast<int>(last),
           ModCell{.sample = 1, .period = 214, .effect = 0xC, .param = 0x20});
    ASSERT_EQ(LoadFor(PlaybackMode::Tracker, w.Build()), 0);
    EXPECT_EQ(Song.ChannelCount, c.channels);
    EXPECT_EQ(Song.Signature, c.sig);
    EXPECT_EQ(Song.Samples.size(), 31u);
    EXPECT_EQ(Song.PatternCount, 2u);
    ASSERT_EQ(Song.ModPatterns.size(), 2u * 64 * c.channels * 4);
    EXPECT_EQ(Song.SongLength, 2u);
    EXPECT_EQ(Song.Orders[0], 0);
    EXPECT_EQ(Song.Orders[1], 1);
    EXPECT_EQ(Cell(0, 0, 0), (Block{0x01, 0xAC, 0x10, 0x00}));     // sample 1, period 428
    EXPECT_EQ(Cell(1, 0, last), (Block{0x00, 0xD6, 0x1C, 0x20}));  // period 214, C20
    EXPECT_EQ(std::count_if(Song.ModPatterns.begin(), Song.ModPatterns.end(),
                            [](uint8_t b) { return b != 0; }),
              6)
        << "nothing else in the patterns";
    ASSERT_EQ(Song.ModSamples[0].size(), 512u);
    EXPECT_EQ(Song.ModSamples[0][511], 64);

    const Heard heard = RenderInTrackerMode();
    ASSERT_EQ(heard.rows.size(), 128u);
    for (uint32_t row = 0; row < 128; ++row) {
      const uint32_t mask = row == 0 ? 1u : row == 64 ? 1u << last : 0u;
      EXPECT_EQ(heard.rows[row], std::make_pair(row / 64, mask)) << "row " << row;
    }
    EXPECT_GT(heard.Peak(0), 2000);
    EXPECT_GT(heard.Peak(64), 1000);
    for (size_t row : {1u, 2u, 63u, 65u, 127u}) EXPECT_EQ(heard.Peak(row), 0) << "row " << row;
  }
}

// StarTrekker's FLT8: stored patterns 2k and 2k + 1 hold channels 1-4 and 5-8 of the song's
// pattern k, and an order entry names a stored pattern (the first of its pair as StarTrekker
// wrote it), so entry n plays pattern n / 2. The pattern count follows the highest entry of
// the whole table, and the samples follow every stored pattern.
TEST_F(ModReaderTest, Flt8PatternPairs) {
  ModWriter w("FLT8", 8);
  w.Orders({0, 4, 3, 4});  // 3: the second half of the pair 2-3
  w.Sample(1, {.data = std::vector<int8_t>(512, 64)});
  w.Sample(2, {.data = {1, 2, 3, 4, 5, 6}});
  w.Cell(0, 0, 0, ModCell{.sample = 1, .period = 428});
  w.Cell(0, 0, 4, ModCell{.sample = 1, .period = 214});
  w.Cell(1, 10, 3, ModCell{.sample = 1, .period = 320});
  w.Cell(2, 63, 7, ModCell{.sample = 0x12, .period = 113, .effect = 0xC, .param = 0x30});
  const std::vector<uint8_t> bytes = w.Build();
  // The file as StarTrekker lays it out: six stored 4-channel patterns, then the samples.
  ASSERT_EQ(bytes.size(), 1084u + 6 * 1024 + 512 + 6);
  EXPECT_EQ(bytes[1084 + 1 * 1024 + 1], 0xD6) << "channel 5 of pattern 0: stored 1, channel 1";
  EXPECT_EQ(bytes[1084 + 2 * 1024 + 10 * 16 + 3 * 4 + 1], 0x40);
  EXPECT_EQ(bytes[1084 + 5 * 1024 + 63 * 16 + 3 * 4 + 1], 0x71);

  ASSERT_EQ(LoadFor(PlaybackMode::Tracker, bytes), 0);
  EXPECT_EQ(Song.ChannelCount, 8u);
  EXPECT_EQ(Song.PatternCount, 3u);
  ASSERT_EQ(Song.ModPatterns.size(), 3u * 64 * 8 * 4);
  EXPECT_EQ(std::vector<uint8_t>(Song.Orders.begin(), Song.Orders.begin() + 5),
            (std::vector<uint8_t>{0, 2, 1, 2, 0}));
  EXPECT_EQ(std::vector<uint8_t>(Song.ModHeader.begin() + 952, Song.ModHeader.begin() + 956),
            (std::vector<uint8_t>{0, 4, 3, 4}))
      << "the header stays as read";
  EXPECT_EQ(Cell(0, 0, 0), (Block{0x01, 0xAC, 0x10, 0x00}));
  EXPECT_EQ(Cell(0, 0, 4), (Block{0x00, 0xD6, 0x10, 0x00}));
  EXPECT_EQ(Cell(1, 10, 3), (Block{0x01, 0x40, 0x10, 0x00}));
  EXPECT_EQ(Cell(2, 63, 7), (Block{0x10, 0x71, 0x2C, 0x30}));
  EXPECT_EQ(Song.ModSamples[1], (Block{1, 2, 3, 4, 5, 6}));

  // Orders 0-3 play patterns 0, 2, 1, 2; the last row of pattern 2 names sample 18, which has
  // no data: it starts nothing.
  const Heard heard = RenderInTrackerMode();
  ASSERT_EQ(heard.rows.size(), 256u);
  for (uint32_t row = 0; row < 256; ++row) {
    const uint32_t mask = row == 0 ? 0x11u : row == 128 + 10 ? 0x08u : 0u;
    EXPECT_EQ(heard.rows[row], std::make_pair(row / 64, mask)) << "row " << row;
  }
  EXPECT_GT(heard.Peak(0), 2000);
  EXPECT_GT(heard.Peak(128 + 10), 1000);
  EXPECT_EQ(heard.Peak(64 + 10), 0) << "pattern 2 has no note there";
}

// Four printable characters no tracker is known by, read for tracker playback: a 4-channel
// 31-sample file when every sample record is plausible (volume up to 64, a loop that ends
// inside the sample or at its end) and every pattern the order table names is there; the
// sample data may be cut short (the tail silent) or followed by more bytes.
TEST_F(ModReaderTest, UnknownSignatureThatFits) {
  ModWriter w("ABCD", 4);
  w.Orders({0, 1});
  w.Sample(1, {.data = std::vector<int8_t>(512, 64)});
  w.Sample(31, {.data = std::vector<int8_t>(100, 5), .loopStartWords = 40, .loopLengthWords = 10});
  w.Cell(1, 3, 3, ModCell{.sample = 1, .period = 428});
  const std::vector<uint8_t> whole = w.Build();
  std::vector<uint8_t> cut = whole;
  cut.resize(cut.size() - 40);
  std::vector<uint8_t> longer = whole;
  longer.resize(longer.size() + 1000, 0x55);
  for (const auto& [bytes, cutShort] : {std::pair{whole, 0u}, {cut, 1u}, {longer, 0u}}) {
    SCOPED_TRACE(bytes.size());
    ASSERT_EQ(LoadFor(PlaybackMode::Tracker, bytes), 0);
    EXPECT_EQ(Song.ChannelCount, 4u);
    EXPECT_EQ(Song.Signature, "ABCD");
    EXPECT_EQ(Song.Samples.size(), 31u);
    EXPECT_EQ(Cell(1, 3, 3), (Block{0x01, 0xAC, 0x10, 0x00}));
    ASSERT_EQ(Song.ModSamples[30].size(), 100u);
    EXPECT_EQ(Song.ModSamples[30][59], 5);
    EXPECT_EQ(Song.ModSamples[30][60], cutShort != 0 ? 0 : 5);
    EXPECT_EQ(Song.Shortfall.SamplesCutShort, cutShort);
  }
  const Heard heard = RenderInTrackerMode();
  EXPECT_EQ(heard.rows.at(64 + 3), std::make_pair(1u, 0x08u));
  EXPECT_GT(heard.Peak(64 + 3), 1000);
}

// An unknown signature on a file that does not fit the 4-channel reading is tried as a
// 15-sample file, and refused without a message when that does not fit either: here the
// 15-sample reading's order table (the name of sample 16) asks for patterns the file lacks.
// Read for the original rules, these files were always refused.
TEST_F(ModReaderTest, UnknownSignatureThatDoesNotFit) {
  auto base = [] {
    ModWriter w("ABCD", 4);
    w.Orders({0, 1});
    w.Sample(1, {.data = std::vector<int8_t>(16, 1)});
    w.Sample(16, {.name = "Zither"});
    return w;
  };
  ASSERT_EQ(LoadFor(PlaybackMode::Tracker, base().Build()), 0) << "the file that fits";

  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  cases.emplace_back("volume 65", base().Sample(31, {.volume = 65}).Build());
  cases.emplace_back("loop past the end", base()
                                              .Sample(5, {.data = std::vector<int8_t>(16, 1),
                                                          .loopStartWords = 6,
                                                          .loopLengthWords = 3})
                                              .Build());
  cases.emplace_back("loop in an empty sample",
                     base().Sample(7, {.loopStartWords = 0, .loopLengthWords = 2}).Build());
  std::vector<uint8_t> short_ = base().Build();
  short_.resize(1084 + 2 * 1024 - 1);
  cases.emplace_back("a pattern cut short", short_);
  std::vector<uint8_t> binary = base().Build();
  binary[1082] = 0x01;  // otherwise the file that fits: never read as a 31-sample file
  cases.emplace_back("a byte that is not printable", binary);
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    ScriptedFrontEnd script;
    EXPECT_EQ(LoadFor(PlaybackMode::Tracker, bytes), 1);
    EXPECT_TRUE(Song.ModHeader.empty());
    EXPECT_TRUE(Song.ModPatterns.empty());
    EXPECT_EQ(LoadFor(PlaybackMode::Exact, bytes), 1);
    EXPECT_TRUE(script.Boxes().empty());
  }
}

// A 15-sample file read for tracker playback: taken when its 15 records are plausible (the
// oldest trackers' loop start in bytes included) and its patterns are all there, otherwise
// refused; read for the original rules it loads whatever its records say.
TEST_F(ModReaderTest, FifteenSampleFilesInTrackerMode) {
  auto base = [] {
    ModWriter w("");
    w.Orders({0, 1});
    w.Sample(1, {.data = std::vector<int8_t>(512, 64)});
    // Loop start 100 read as words ends past the sample; as bytes (50 words) at its end.
    w.Sample(15,
             {.data = std::vector<int8_t>(200, 3), .loopStartWords = 100, .loopLengthWords = 50});
    w.Cell(1, 2, 1, ModCell{.sample = 1, .period = 428});
    return w;
  };
  ASSERT_EQ(LoadFor(PlaybackMode::Tracker, base().Build()), 0);
  EXPECT_EQ(Song.ChannelCount, 4u);
  EXPECT_EQ(Song.Signature, "");
  EXPECT_EQ(Song.Samples.size(), 15u);
  EXPECT_EQ(Cell(1, 2, 1), (Block{0x01, 0xAC, 0x10, 0x00}));
  EXPECT_EQ(Song.ModSamples[14], Block(200, 3));
  const Heard heard = RenderInTrackerMode();
  EXPECT_EQ(heard.rows.at(64 + 2), std::make_pair(1u, 0x02u));
  EXPECT_GT(heard.Peak(64 + 2), 1000);

  ScriptedFrontEnd script;
  const std::vector<uint8_t> loud = base().Sample(3, {.volume = 65}).Build();
  EXPECT_EQ(LoadFor(PlaybackMode::Tracker, loud), 1);
  EXPECT_TRUE(Song.ModHeader.empty());
  EXPECT_EQ(LoadFor(PlaybackMode::Exact, loud), 0);
  EXPECT_EQ(Song.Samples.size(), 15u);
  std::vector<uint8_t> cut = base().Build();
  cut.resize(600 + 2 * 1024 - 4);
  EXPECT_EQ(LoadFor(PlaybackMode::Tracker, cut), 1);
  EXPECT_EQ(LoadFor(PlaybackMode::Exact, cut), 1);
  EXPECT_TRUE(script.Boxes().empty());

  // Printable bytes at offset 1080 (a cell naming sample 34): the 4-channel reading finds
  // plausible records, but its order table (pattern 0's rows 22-29, a parameter of 0x30 among
  // them) asks for 49 patterns the file lacks, so the 15-sample reading is taken.
  ModWriter spaced = base();
  spaced.Sample(15, {.data = std::vector<int8_t>(200, 3)});  // a loop that fits either way
  spaced.Cell(0, 25, 0, ModCell{.effect = 0xC, .param = 0x30});
  spaced.Cell(0, 30, 0, ModCell{.sample = 0x22, .period = 0x020, .param = 0x20});
  const std::vector<uint8_t> bytes = spaced.Build();
  ASSERT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "    ");
  ASSERT_EQ(LoadFor(PlaybackMode::Tracker, bytes), 0);
  EXPECT_EQ(Song.Samples.size(), 15u);
  EXPECT_EQ(Cell(0, 25, 0), (Block{0x00, 0x00, 0x0C, 0x30}));
  EXPECT_EQ(Cell(1, 2, 1), (Block{0x01, 0xAC, 0x10, 0x00}));
}

// The new signatures belong to tracker playback only: read for the original rules, a file
// with one of them is a 15-sample file, refused here because the order table that reading
// finds (in the name of sample 16) asks for patterns the file does not have. Channel counts
// the program cannot play are refused in tracker playback too, rather than read as 4 channels.
TEST_F(ModReaderTest, SignaturesByMode) {
  const std::pair<const char*, uint32_t> files[] = {
      {"M!K!", 4}, {"FLT8", 8},  {"CD81", 8}, {"FA06", 6}, {"TDZ3", 3},
      {"1CHN", 1}, {"10CN", 10}, {"NSMS", 4}, {"WXYZ", 4},
  };
  for (const auto& [sig, channels] : files) {
    SCOPED_TRACE(sig);
    ModWriter w(sig, channels);
    w.Sample(16, {.name = "Zither"});
    ScriptedFrontEnd script;
    EXPECT_EQ(LoadFor(PlaybackMode::Exact, w.Build()), 1);
    EXPECT_EQ(LoadFor(PlaybackMode::Tracker, w.Build()), 0);
    EXPECT_TRUE(script.Boxes().empty());
  }
  for (const char* sig : {"33CH", "0CHN", "40CN", "99CH", "00CN"}) {
    SCOPED_TRACE(sig);
    ScriptedFrontEnd script;
    EXPECT_EQ(LoadFor(PlaybackMode::Tracker, ModWriter(sig, 4).Build()), 1);
    EXPECT_TRUE(Song.ModHeader.empty());
    EXPECT_TRUE(script.Boxes().empty());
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

// Real MOD files from Debian's game packages load, read for either mode, with the title,
// signature and sample lengths their headers give.
TEST_F(ModReaderTest, RealModules) {
  const auto files = test::RealModules("mod");
  if (files.empty()) {
    GTEST_SKIP() << "no real modules fetched (make modules)";
  }
  std::vector<std::pair<std::string, PlaybackMode>> runs;
  for (const std::string& path : files) {
    runs.emplace_back(path, PlaybackMode::Exact);
    runs.emplace_back(path, PlaybackMode::Tracker);
  }
  for (const auto& [path, mode] : runs) {
    SCOPED_TRACE(path + (mode == PlaybackMode::Exact ? " exact" : " tracker"));
    Playback.Mode = mode;
    const std::vector<uint8_t> raw = test::ReadFile(path);
    if (std::string(raw.begin(), raw.begin() + 17) == "Extended Module: ") {
      // One game ships an XM song under a .mod name: refused, not misread.
      EXPECT_EQ(LoadSong(path), 1);
      UnloadSong();
      continue;
    }
    ASSERT_EQ(LoadSong(path), 0);
    EXPECT_EQ(Song.SongKind, SONG_MOD);
    EXPECT_EQ(Song.Signature, std::string(raw.begin() + 1080, raw.begin() + 1084));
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
