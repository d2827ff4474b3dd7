#include <gtest/gtest.h>

#include <string>

#include "loader/bytes.h"
#include "loader/instrument_table.h"
#include "loader/song.h"
#include "tests/fixtures/mtm_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::MtmCell;
using test::MtmSample;
using test::MtmWriter;
using test::ScriptedFrontEnd;

class MtmReaderTest : public test::CorvinaTest {
 protected:
  int Load(const std::vector<uint8_t>& bytes, const std::string& name = "t.mtm") {
    path_ = dir_.File(name);
    test::WriteFile(path_, bytes);
    return LoadSong(path_);
  }
  static uint32_t RecordLength(size_t i) { return U32le(Song.MtmSampleRecords[i], 22); }
  std::string path_;
};

// The header, orders, tracks, sequencing table and comment are held as read.
TEST_F(MtmReaderTest, SectionsAreHeldAsRead) {
  MtmWriter w;
  w.Title("tracks and patterns").Channels(6).Orders({0, 1, 0});
  w.TrackCell(1, 0, MtmCell{.note = 40, .sample = 1, .effect = 0xC, .param = 0x20});
  w.TrackCell(2, 63, MtmCell{.note = 1, .sample = 0x21, .effect = 0xF, .param = 0x07});
  w.Sequence(0, 0, 1).Sequence(1, 5, 2);
  w.Sample(1, {.data = std::vector<uint8_t>(10, 0x90)});
  w.Comment("hello");
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(Song.SongKind, SONG_MTM);
  EXPECT_EQ(Song.ChannelCount, 6u);
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.InitialTempo, 125);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Song.MtmHeader[4])), "tracks and patterns");
  EXPECT_EQ(Song.MtmOrders[1], 1);
  EXPECT_EQ(Song.MtmHeader[27], 2);
  ASSERT_EQ(Song.MtmTracks.size(), 2u * 64 * 3);
  EXPECT_EQ(Song.MtmTracks[0], 40 << 2);
  EXPECT_EQ(Song.MtmTracks[1], 0x1C);
  EXPECT_EQ(Song.MtmTracks[2], 0x20);
  const size_t last = (64 + 63) * 3;
  EXPECT_EQ(Song.MtmTracks[last], (1 << 2) | 2);
  EXPECT_EQ(Song.MtmTracks[last + 1], 0x1F);
  ASSERT_EQ(Song.MtmSequence.size(), 2u * 32 * 2);
  EXPECT_EQ(U16le(Song.MtmSequence, 0), 1);
  EXPECT_EQ(U16le(Song.MtmSequence, (32 + 5) * 2), 2);
  EXPECT_EQ(Song.MtmComment, (Block{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Song.MtmSamples[0], Block(10, 0x90));
}

// A file that does not begin with "MTM" reports "Error reading file." with its name; Cancel
// fails with SongKind 0, Retry reads the next 66 bytes.
TEST_F(MtmReaderTest, SignatureRetryReadsTheNext66Bytes) {
  MtmWriter w;
  w.Sample(1, {.data = std::vector<uint8_t>(8, 0x81)});
  const std::vector<uint8_t> good = w.Build();
  std::vector<uint8_t> bad = good;
  bad[0] = 'X';
  {
    ScriptedFrontEnd script;
    Song.SongKind = SONG_MOD;
    EXPECT_EQ(Load(bad), 1);
    EXPECT_EQ(Song.SongKind, SONG_NONE);
    const auto boxes = script.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error reading file." + path_);
    EXPECT_EQ(boxes[0].style, 0x0042u);
  }
  {
    // 66 bytes of junk, then a whole file: the retry finds the real header and goes on from it.
    std::vector<uint8_t> junk(66 + good.size(), 'j');
    std::copy(good.begin(), good.end(), junk.begin() + 66);
    ScriptedFrontEnd script({MBID_RETRY});
    UnloadSong();
    EXPECT_EQ(Load(junk), 0);
    EXPECT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(Song.SongKind, SONG_MTM);
    EXPECT_EQ(Song.MtmSamples[0], Block(8, 0x81));
  }
  {
    ScriptedFrontEnd script;
    UnloadSong();
    EXPECT_EQ(Load(std::vector<uint8_t>(good.begin(), good.begin() + 40)), 1);
    EXPECT_EQ(script.Boxes().size(), 1u) << "a short header asks too";
  }
}

// The channel count comes from byte 33; 0 stays 0, more than the 32 tracks a sequencing row
// holds are limited to 32.
TEST_F(MtmReaderTest, ChannelCountFromTheHeader) {
  for (const auto& [byte, channels] : {std::pair{0, 0}, {1, 1}, {32, 32}, {33, 32}, {255, 32}}) {
    MtmWriter w;
    w.Channels(static_cast<uint8_t>(byte));
    UnloadSong();
    ASSERT_EQ(Load(w.Build()), 0);
    EXPECT_EQ(Song.ChannelCount, static_cast<uint32_t>(channels)) << byte;
  }
}

// Sample data: all bytes kept; more than half kept with the shorter length; half or fewer
// dropped with the record's length kept; a sample of 2 bytes takes no bytes from the file.
TEST_F(MtmReaderTest, SampleDataRules) {
  MtmWriter w;
  w.Sample(1, {.data = {1, 2}});
  w.Sample(2, {.data = std::vector<uint8_t>(20, 7)});
  w.Sample(3, {.data = std::vector<uint8_t>(1000, 9)});
  const std::vector<uint8_t> full = w.Build();
  EXPECT_EQ(full.size(), 66u + 3 * 37 + 128 + 64 + 20 + 1000) << "sample 1 wrote no data";

  ASSERT_EQ(Load(full), 0);
  EXPECT_TRUE(Song.MtmSamples[0].empty());
  EXPECT_EQ(Song.MtmSamples[1], Block(20, 7)) << "read right after the previous data";
  EXPECT_EQ(Song.MtmSamples[2].size(), 1000u);

  UnloadSong();
  ASSERT_EQ(Load(std::vector<uint8_t>(full.begin(), full.end() - 400)), 0);
  EXPECT_EQ(Song.MtmSamples[2].size(), 600u);
  EXPECT_EQ(RecordLength(2), 600u);

  UnloadSong();
  ASSERT_EQ(Load(std::vector<uint8_t>(full.begin(), full.end() - 500)), 0);
  EXPECT_TRUE(Song.MtmSamples[2].empty());
  EXPECT_EQ(RecordLength(2), 1000u);
}

// Reading records stops at the first one with a negative length; that one and the rest are
// absent, and the load goes on.
TEST_F(MtmReaderTest, NegativeLengthStopsTheRecords) {
  MtmWriter w;
  w.Sample(1, {.data = std::vector<uint8_t>(4, 1)});
  w.Sample(2, {.length = 0x80000000u});
  w.Sample(3, {.data = std::vector<uint8_t>(4, 3)});
  ASSERT_EQ(Load(w.Build()), 0);
  ASSERT_EQ(Song.MtmSampleRecords.size(), 3u);
  EXPECT_FALSE(Song.MtmSampleRecords[0].empty());
  EXPECT_TRUE(Song.MtmSampleRecords[1].empty());
  EXPECT_TRUE(Song.MtmSampleRecords[2].empty());
  EXPECT_TRUE(Song.MtmSamples[2].empty());
}

// Finetune bytes are normalised as for MOD: low nibble 9 becomes -7, 7 stays as stored.
TEST_F(MtmReaderTest, FinetuneIsNormalised) {
  MtmWriter w;
  w.Sample(1, {.finetune = 0x09});
  w.Sample(2, {.finetune = 0x07});
  w.Sample(3, {.finetune = 0x1F});
  ASSERT_EQ(Load(w.Build()), 0);
  EXPECT_EQ(Song.MtmSampleRecords[0][34], 0xF9);
  EXPECT_EQ(Song.MtmSampleRecords[1][34], 0x07);
  EXPECT_EQ(Song.MtmSampleRecords[2][34], 0xFF);
}

// Declared sizes far beyond the file hold only the bytes that arrived: 65535 tracks of 255
// rows in a file of a few hundred bytes allocate nothing like 50 MB.
TEST_F(MtmReaderTest, ShortSectionsKeepWhatArrived) {
  std::vector<uint8_t> bytes = MtmWriter().Build();
  bytes[24] = 0xFF;
  bytes[25] = 0xFF;  // tracks stored
  bytes[32] = 0xFF;  // rows per track
  bytes.resize(bytes.size() + 300, 0x11);
  ASSERT_EQ(Load(bytes), 0);
  // The track section swallows the rest of the file: the 64-byte sequencing table and the 300.
  EXPECT_EQ(Song.MtmTracks.size(), 364u);
  EXPECT_TRUE(Song.MtmSequence.empty());
  EXPECT_TRUE(Song.MtmComment.empty());
}

// UnloadSong releases the MTM holdings; the order table is part of the state and stays.
TEST_F(MtmReaderTest, UnloadReleasesHoldings) {
  MtmWriter w;
  w.Orders({3}).Sequence(3, 0, 1).TrackCell(1, 0, {.note = 1}).Sample(1, {.data = {1, 2, 3}});
  ASSERT_EQ(Load(w.Build()), 0);
  UnloadSong();
  UnloadSong();
  EXPECT_TRUE(Song.MtmHeader.empty());
  EXPECT_TRUE(Song.MtmSampleRecords.empty());
  EXPECT_TRUE(Song.MtmSamples.empty());
  EXPECT_TRUE(Song.MtmTracks.empty());
  EXPECT_TRUE(Song.MtmSequence.empty());
  EXPECT_EQ(Song.MtmOrders[0], 3);
  EXPECT_EQ(Song.SongKind, SONG_MTM);
}

// MTM instrument rows: the reader's length, signed finetune, and 32 rows even when the file
// has more samples; absent records keep only their index.
TEST_F(MtmReaderTest, InstrumentTableRows) {
  MtmWriter w;
  w.Sample(1, {.data = std::vector<uint8_t>(100, 1),
               .loopStart = 10,
               .loopEnd = 200,
               .finetune = 0x0F,
               .volume = 48});
  w.Sample(2, {.length = 0x80000000u});
  w.SampleCount(40);
  ASSERT_EQ(Load(w.Build()), 0);
  ASSERT_TRUE(AllocInstrumentTable(Song, Engine.Instruments));
  BuildInstrumentTable(Song, Engine.Instruments);
  const auto& t = Engine.Instruments;
  ASSERT_EQ(t.size(), 32u);
  EXPECT_EQ(t[0].Length, 100u);
  EXPECT_EQ(t[0].LoopStart, 10u);
  EXPECT_EQ(t[0].LoopEnd, 100u);
  EXPECT_EQ(t[0].LoopLength, 90u);
  EXPECT_EQ(t[0].Looped, 1);
  EXPECT_EQ(t[0].Finetune, -1);
  EXPECT_EQ(t[0].Volume, 48);
  EXPECT_EQ(t[0].Data, Song.MtmSamples[0].data());
  EXPECT_EQ(t[1].Index, 1);
  EXPECT_EQ(t[1].Length, 0u);
  EXPECT_EQ(t[1].Data, nullptr);
  EXPECT_EQ(t[31].Index, 31);
}

// The real MTM songs load.
TEST_F(MtmReaderTest, RealModules) {
  const auto files = test::RealModules("mtm");
  if (files.empty()) {
    GTEST_SKIP() << "no MTM songs beside the clone";
  }
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ASSERT_EQ(LoadSong(path), 0);
    EXPECT_EQ(Song.SongKind, SONG_MTM);
    EXPECT_GT(Song.ChannelCount, 0u);
    EXPECT_FALSE(Song.MtmTracks.empty());
    EXPECT_EQ(Song.MtmTracks.size(), size_t{U16le(Song.MtmHeader, 24)} * Song.MtmHeader[32] * 3);
    UnloadSong();
  }
}

}  // namespace
}  // namespace corvina
