#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "loader/readers.h"
#include "loader/song.h"
#include "res/corvina.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::S3mCell;
using test::S3mInstrument;
using test::S3mLayout;
using test::S3mNote;
using test::S3mWriter;
using test::ScriptedFrontEnd;

class S3mReaderTest : public test::CorvinaTest {
 protected:
  int Load(const std::vector<uint8_t>& bytes) {
    path_ = dir_.File("t.s3m");
    test::WriteFile(path_, bytes);
    return LoadSong(path_);
  }
  // Cell of row `row`, channel `channel` of pattern `pattern` as five bytes.
  std::vector<uint8_t> CellAt(size_t pattern, size_t row, size_t channel) const {
    const uint8_t* c = &Song.S3mPatterns.at(pattern)[(row * 32 + channel) * 5];
    return {c, c + 5};
  }
  static void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  std::string path_;
};

using Cell5 = std::vector<uint8_t>;

// Anything but "SCRM" at offset 44 is refused without a message and leaves SongKind 0.
TEST_F(S3mReaderTest, SignatureMustMatch) {
  std::vector<uint8_t> bytes = S3mWriter().Build();
  bytes[47] = 'N';
  ScriptedFrontEnd script;
  Song.SongKind = SONG_MOD;
  EXPECT_EQ(Load(bytes), 1);
  EXPECT_EQ(Song.SongKind, SONG_NONE);
  EXPECT_TRUE(script.Boxes().empty());
}

// A header shorter than 96 bytes asks "Error reading file." with Retry and Cancel; Retry reads
// on from where the file stands (its end), Cancel fails.
TEST_F(S3mReaderTest, ShortHeaderAsksRetryOrCancel) {
  std::vector<uint8_t> bytes = S3mWriter().Build();
  bytes.resize(60);
  ScriptedFrontEnd script({MBID_RETRY});
  EXPECT_EQ(Load(bytes), 1);
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Error reading file." + path_);
  EXPECT_EQ(boxes[0].style, MB_RETRYCANCEL | MB_ERROR);
}

// The holdings keep the file's bytes: header, order list, records; the song-wide values come
// from the header; a speed or tempo of 0 plays at 6 or 125.
TEST_F(S3mReaderTest, HeaderOrdersAndRecordsAsRead) {
  S3mWriter w;
  w.Orders({0, 1, 254, 1, 255}).Speed(3).Tempo(150).GlobalVolume(48);
  w.Instrument(1, {.data = std::vector<uint8_t>(20, 0x90),
                   .loopBegin = 2,
                   .loopEnd = 18,
                   .volume = 40,
                   .c2spd = 0x12345678,
                   .name = "one"});
  w.Instrument(2, {.data = std::vector<uint8_t>(10, 0x70), .volume = 5});
  S3mLayout at;
  const std::vector<uint8_t> bytes = w.Build(&at);
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_EQ(Song.SongKind, SONG_S3M);
  EXPECT_EQ(Song.ChannelCount, 16u);
  EXPECT_EQ(Song.InitialSpeed, 3);
  EXPECT_EQ(Song.InitialTempo, 150);
  EXPECT_EQ(Song.S3mHeader, Block(bytes.begin(), bytes.begin() + 96));
  EXPECT_EQ(Song.S3mOrders, Block({0, 1, 254, 1, 255}));
  EXPECT_EQ(Song.S3mInstrumentCount, 2u);
  ASSERT_EQ(Song.S3mInstruments.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto rec = bytes.begin() + static_cast<std::ptrdiff_t>(at.instrumentRecords[i]);
    EXPECT_EQ(Song.S3mInstruments[i], Block(rec, rec + 80)) << i;
  }
  EXPECT_EQ(Song.S3mSamples[0], Block(20, 0x90));
  EXPECT_EQ(Song.S3mSamples[1], Block(10, 0x70));
  ASSERT_EQ(Song.S3mPatterns.size(), 2u);
  EXPECT_EQ(Song.S3mPatterns[1].size(), size_t{64 * 32 * 5});

  const struct {
    uint8_t speed, tempo;
    int32_t initialSpeed, initialTempo;
  } repairs[] = {{0, 0, 6, 125}, {0, 32, 6, 32}, {31, 0, 31, 125}, {255, 255, 255, 255}};
  for (const auto& r : repairs) {
    UnloadSong();
    ASSERT_EQ(Load(S3mWriter().Speed(r.speed).Tempo(r.tempo).Build()), 0);
    EXPECT_EQ(Song.InitialSpeed, r.initialSpeed) << int{r.speed};
    EXPECT_EQ(Song.InitialTempo, r.initialTempo) << int{r.tempo};
  }
}

// Packed entries: channel from the flag's low bits, the note's nibbles exchanged, the
// instrument's default volume when the entry has a note and instrument but no volume, and a
// later entry of the same channel overwriting only the bytes it carries.
TEST_F(S3mReaderTest, PackedEntries) {
  S3mWriter w;
  for (int i = 1; i <= 5; ++i) {
    w.Instrument(i,
                 {.data = std::vector<uint8_t>(8, 0x80), .volume = static_cast<uint8_t>(30 + i)});
  }
  w.RawPattern(0, {
                      0x21, 0x42, 0x05,                    // ch 1: D-4 (0x42), inst 5
                      0xE3, 254,  0x02, 50,   0x04, 0x12,  // ch 3: cut, inst 2, vol 50, D12
                      0x47, 33,                            // ch 7: volume only
                      0xA2, 0x31, 0x01, 0x13, 0x80,        // ch 2: note, inst 1, S80
                      0x42, 9,                             // ch 2 again: volume only
                      0x00,                                // end of row 0
                      0x30, 0x04, 0x00,                    // ch 16: note, instrument 0
                      0x00,
                  });
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(CellAt(0, 0, 1), Cell5({0x24, 5, 35, 0, 0}));
  EXPECT_EQ(CellAt(0, 0, 3), Cell5({0xEF, 2, 50, 4, 0x12}));
  EXPECT_EQ(CellAt(0, 0, 7), Cell5({0, 0, 33, 0, 0}));
  EXPECT_EQ(CellAt(0, 0, 2), Cell5({0x13, 1, 9, 0x13, 0x80}));
  EXPECT_EQ(CellAt(0, 1, 16), Cell5({0x40, 0, 0, 0, 0})) << "no instrument, no default volume";
  EXPECT_EQ(CellAt(0, 0, 0), Cell5(5, 0));
  EXPECT_EQ(CellAt(0, 2, 1), Cell5(5, 0));

  // With only four instruments counted, instrument 5 gives no default volume.
  UnloadSong();
  w.InstrumentCount(4);
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(CellAt(0, 0, 1), Cell5({0x24, 5, 0, 0, 0}));
}

// Row ends: fewer than 64 leave the rest of the pattern empty; nothing after the 64th is
// read; a row that never ends takes every entry into the same row.
TEST_F(S3mReaderTest, RowEnds) {
  std::vector<uint8_t> endless;
  for (int i = 0; i < 3000; ++i)
    endless.insert(endless.end(), {0x21, 0x42, static_cast<uint8_t>(i)});
  std::vector<uint8_t> beyond(64, 0);
  beyond.insert(beyond.end(), {0x21, 0x42, 0x05, 0x00});
  S3mWriter w;
  w.RawPattern(0, {0x00, 0x00, 0x41, 7, 0x00})
      .RawPattern(1, beyond)
      .RawPattern(2, endless)
      .Orders({0, 1, 2});
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(CellAt(0, 2, 1), Cell5({0, 0, 7, 0, 0}));
  const Block& p0 = Song.S3mPatterns[0];
  EXPECT_EQ(std::count(p0.begin(), p0.end(), 0), static_cast<std::ptrdiff_t>(p0.size() - 1));
  const Block& p1 = Song.S3mPatterns[1];
  EXPECT_EQ(std::count(p1.begin(), p1.end(), 0), static_cast<std::ptrdiff_t>(p1.size()));
  EXPECT_EQ(CellAt(2, 0, 1), Cell5({0x24, static_cast<uint8_t>(2999 & 0xFF), 0, 0, 0}));
}

// Packed data that is cut short: by the end of the file, or by a length L that ends inside an
// entry. Only whole fields that arrived inside L are decoded; L of 2 or less is empty.
TEST_F(S3mReaderTest, PackedPatternCutShort) {
  const std::vector<uint8_t> rows = {0x21, 0x42, 0x05, 0x00, 0xE3, 0x40, 0x01, 0x30, 0x04, 0x12};
  const struct {
    uint16_t length;
    Cell5 row0ch1, row1ch3;
  } cases[] = {
      {500, {0x24, 5, 0, 0, 0}, {0x04, 1, 0x30, 4, 0x12}},  // past the end of the file
      {2 + 9, {0x24, 5, 0, 0, 0}, {0x04, 1, 0x30, 0, 0}},   // inside the command pair
      {2 + 7, {0x24, 5, 0, 0, 0}, {0x04, 1, 0, 0, 0}},      // before the volume
      {2 + 6, {0x24, 5, 0, 0, 0}, {0, 0, 0, 0, 0}},         // inside the note pair
      {2, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    S3mWriter w;  // no instruments: the pattern is the end of the file
    w.RawPattern(0, rows, c.length);
    UnloadSong();
    ASSERT_EQ(Load(w.Build()), 0);
    EXPECT_EQ(CellAt(0, 0, 1), c.row0ch1);
    EXPECT_EQ(CellAt(0, 1, 3), c.row1ch3);
  }
  // The decoder on its own reads only the bytes it is given, whatever L says.
  std::vector<uint8_t> packed = {0xFF, 0xFF, 0x21, 0x42};
  std::vector<uint8_t> grid(64 * 32 * 5, 0xAA);
  UnpackS3mPattern(Song, grid.data(), packed.data(), packed.size());
  EXPECT_EQ(std::count(grid.begin(), grid.end(), 0), static_cast<std::ptrdiff_t>(grid.size()));
  UnpackS3mPattern(Song, grid.data(), nullptr, 0);
  EXPECT_EQ(std::count(grid.begin(), grid.end(), 0), static_cast<std::ptrdiff_t>(grid.size()));
}

// Parapointers are unsigned: 0x8000 addresses 512 KiB into the file; one beyond the file's end
// gives an empty pattern.
TEST_F(S3mReaderTest, ParapointersReachFarIntoTheFile) {
  S3mWriter w;
  w.Orders({0, 1});
  w.Cell(0, 5, 0, {.volume = 11}).Cell(1, 6, 0, {.volume = 22});
  S3mLayout at;
  std::vector<uint8_t> bytes = w.Build(&at);
  // Move pattern 0 to 512 KiB; point pattern 1 past the end.
  const std::vector<uint8_t> packed(bytes.begin() + static_cast<std::ptrdiff_t>(at.patterns[0]),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at.patterns[1]));
  bytes.resize(512 * 1024, 0);
  bytes.insert(bytes.end(), packed.begin(), packed.end());
  Put16(bytes, at.patternPointersOffset, 0x8000);
  Put16(bytes, at.patternPointersOffset + 2, 0xFFFF);
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_EQ(CellAt(0, 5, 0), Cell5({0, 0, 11, 0, 0}));
  EXPECT_TRUE(Song.S3mPackedPatterns[1].empty());
  const Block& p1 = Song.S3mPatterns[1];
  EXPECT_EQ(std::count(p1.begin(), p1.end(), 0), static_cast<std::ptrdiff_t>(p1.size()));
}

// Sample data: length 2 or less, or data that does not lie wholly inside the file, gives none;
// a 16-bit or stereo sample is read as length bytes.
TEST_F(S3mReaderTest, SampleData) {
  S3mWriter w;
  w.Instrument(1, {.data = {1, 2}});
  w.Instrument(2, {.data = {1, 2, 3}});
  w.Instrument(3, {.data = std::vector<uint8_t>(40, 7), .flags = 4 | 2});
  w.Instrument(4, {.data = std::vector<uint8_t>(8, 9), .length = 0x7FFFFFFF});
  w.Instrument(5, {.data = std::vector<uint8_t>(8, 9), .length = 9});  // last in the file: short
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(Song.S3mInstrumentCount, 5u);
  EXPECT_TRUE(Song.S3mSamples[0].empty());
  EXPECT_EQ(Song.S3mSamples[1], Block({1, 2, 3}));
  EXPECT_EQ(Song.S3mSamples[2], Block(40, 7));
  EXPECT_TRUE(Song.S3mSamples[3].empty());
  EXPECT_TRUE(Song.S3mSamples[4].empty());
}

// Reading instruments stops at the first record that cannot be read in full or has a negative
// length; that one and every later one are absent and not counted.
TEST_F(S3mReaderTest, InstrumentReadingStops) {
  for (const bool negative : {true, false}) {
    SCOPED_TRACE(negative ? "negative length" : "record past the end");
    S3mWriter w;
    for (int i = 1; i <= 4; ++i)
      w.Instrument(i, {.data = std::vector<uint8_t>(8, 0x80), .volume = 20});
    w.Cell(0, 0, 0, {.note = S3mNote(4, 0), .instrument = 3});
    S3mLayout at;
    std::vector<uint8_t> bytes = w.Build(&at);
    if (negative) {
      Put32(bytes, at.instrumentRecords[1] + 16, 0x80000000);
    } else {
      Put16(bytes, at.instrumentPointersOffset + 2, 0xF000);
    }
    UnloadSong();
    ASSERT_EQ(Load(bytes), 0);
    EXPECT_EQ(Song.S3mInstrumentCount, 1u);
    ASSERT_EQ(Song.S3mInstruments.size(), 4u);
    EXPECT_FALSE(Song.S3mInstruments[0].empty());
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_TRUE(Song.S3mInstruments[i].empty()) << i;
      EXPECT_TRUE(Song.S3mSamples[i].empty()) << i;
    }
    EXPECT_EQ(CellAt(0, 0, 0), Cell5({0x04, 3, 0, 0, 0})) << "absent record: no default volume";
  }
}

// Counts of 65 535 in a file of a few hundred bytes: the tables keep what arrived, patterns
// from 254 on get no grid, and the load succeeds without reading outside anything.
TEST_F(S3mReaderTest, HugeCountsInATinyFile) {
  std::vector<uint8_t> bytes = S3mWriter().Build();
  Put16(bytes, 32, 0xFFFF);
  Put16(bytes, 34, 0xFFFF);
  Put16(bytes, 36, 0xFFFF);
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_EQ(Song.S3mOrders.size(), bytes.size() - 96);
  EXPECT_EQ(Song.S3mInstrumentCount, 0u);
  ASSERT_EQ(Song.S3mPatterns.size(), 65535u);
  const auto grids = std::count_if(Song.S3mPatterns.begin(), Song.S3mPatterns.end(),
                                   [](const Block& g) { return !g.empty(); });
  EXPECT_EQ(grids, 254);
  EXPECT_TRUE(std::all_of(Song.S3mPackedPatterns.begin(), Song.S3mPackedPatterns.end(),
                          [](const Block& b) { return b.empty(); }));
}

// Instruments past 255 cannot be started by a cell: their records are read, their data is not.
TEST_F(S3mReaderTest, InstrumentsPast255HoldNoData) {
  S3mWriter w;
  w.Instrument(255, {.data = std::vector<uint8_t>(16, 1)});
  w.Instrument(256, {.data = std::vector<uint8_t>(16, 2)});
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(Song.S3mInstrumentCount, 256u);
  EXPECT_EQ(Song.S3mSamples[254], Block(16, 1));
  EXPECT_FALSE(Song.S3mInstruments[255].empty());
  EXPECT_TRUE(Song.S3mSamples[255].empty());
}

// Many instruments sharing one large sample hold at most twice the file plus 16 MiB of data:
// with a file just over 1 MiB and 1 MiB samples, the first 18 are held and the rest stay empty.
TEST_F(S3mReaderTest, SampleMemoryIsBounded) {
  constexpr uint32_t kMiB = 1 << 20;
  S3mWriter w;
  w.Instrument(1, {.data = std::vector<uint8_t>(kMiB, 0x81)});
  for (int i = 2; i <= 40; ++i) w.Instrument(i, {.length = kMiB});
  S3mLayout at;
  std::vector<uint8_t> bytes = w.Build(&at);
  for (size_t i = 1; i < 40; ++i) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at.instrumentRecords[0] + 13), 3,
                bytes.begin() + static_cast<std::ptrdiff_t>(at.instrumentRecords[i] + 13));
  }
  ASSERT_GT(bytes.size(), kMiB);
  ASSERT_LT(bytes.size(), kMiB + kMiB / 2);
  ASSERT_EQ(Load(bytes), 0);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(Song.S3mSamples[i].size(), i < 18 ? size_t{kMiB} : 0u) << i;
  }
}

// UnloadSong releases every S3M holding, also when called twice, and keeps the song values.
TEST_F(S3mReaderTest, UnloadReleasesEverything) {
  S3mWriter w;
  w.Instrument(1, {.data = std::vector<uint8_t>(30, 1)}).Cell(0, 0, 0, {.volume = 3});
  ASSERT_EQ(Load(w.Build()), 0);
  for (int n = 0; n < 2; ++n) {
    UnloadSong();
    EXPECT_TRUE(Song.S3mHeader.empty());
    EXPECT_TRUE(Song.S3mOrders.empty());
    EXPECT_TRUE(Song.S3mInstrumentPointers.empty());
    EXPECT_TRUE(Song.S3mPatternPointers.empty());
    EXPECT_TRUE(Song.S3mInstruments.empty());
    EXPECT_TRUE(Song.S3mSamples.empty());
    EXPECT_TRUE(Song.S3mPackedPatterns.empty());
    EXPECT_TRUE(Song.S3mPatterns.empty());
    EXPECT_EQ(Song.SongKind, SONG_S3M);
    EXPECT_EQ(Song.ChannelCount, 16u);
  }
}

}  // namespace
}  // namespace corvina
