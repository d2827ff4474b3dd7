#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "loader/song.h"
#include "tests/fixtures/fixture_songs.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/mtm_writer.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::ModWriter;
using test::ScriptedFrontEnd;

class LoadSongTest : public test::CorvinaTest {};

// The reader is chosen by up to three characters after the last "." of the whole path.
TEST_F(LoadSongTest, ExtensionOfThePath) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {"song.mod", "mod"},     {"SONG.MODULE", "MOD"}, {"song.mo", "mo"},
      {"noext", ""},           {"ends.", ""},          {"/music.mod/song", "mod"},
      {"/my.dir/song", "dir"}, {"a.b.S3M", "S3M"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SongExtension(c.path), c.ext) << c.path;
}

// MOD files load under any letter case and under a longer extension; refused names return 1
// with no message and leave SongKind as it was.
TEST_F(LoadSongTest, DispatchByExtension) {
  ScriptedFrontEnd script;
  const std::vector<uint8_t> mod = ModWriter().Title("dispatch").Build();
  for (const char* name : {"song.mod", "SONG.MOD", "Song.Mod", "song.module"}) {
    test::WriteFile(dir_.File(name), mod);
    Song.SongKind = SONG_NONE;
    EXPECT_EQ(LoadSong(dir_.File(name)), 0) << name;
    EXPECT_EQ(Song.SongKind, SONG_MOD) << name;
    UnloadSong();
  }
  for (const char* name : {"song.mo", "noextension", "trailingdot.", ""}) {
    const std::string path = *name ? dir_.File(name) : std::string();
    if (*name) test::WriteFile(path, mod);
    Song.SongKind = SONG_S3M;
    EXPECT_EQ(LoadSong(path), 1) << name;
    EXPECT_EQ(Song.SongKind, SONG_S3M) << name;
  }
  // A MOD extension in a directory name counts; one there that is not a module type does not.
  ASSERT_EQ(mkdir(dir_.File("music.mod").c_str(), 0700), 0);
  test::WriteFile(dir_.File("music.mod") + "/song", mod);
  EXPECT_EQ(LoadSong(dir_.File("music.mod") + "/song"), 0);
  EXPECT_TRUE(script.Boxes().empty());
}

// The whole path is kept, however long.
TEST_F(LoadSongTest, LongPathsAreKeptWhole) {
  std::string path = dir_.path() + "/" + std::string(200, 'n') + ".mod";
  test::WriteFile(path, ModWriter().Build());
  EXPECT_EQ(LoadSong(path), 0);
  EXPECT_EQ(Song.SongFileName, path);
}

// A file that cannot be opened asks Retry/Cancel with the file name, tries again on Retry and
// fails on Cancel.
TEST_F(LoadSongTest, OpenRetriesUntilCancel) {
  ScriptedFrontEnd script({MBID_RETRY, MBID_RETRY});
  const std::string path = dir_.File("missing.mod");
  EXPECT_EQ(LoadSong(path), 1);
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "Cannot open input file." + path);
    EXPECT_EQ(box.style, 0x0042u);
  }
  EXPECT_EQ(script.Alarms(), 3);
}

// Retry picks the file up once it exists.
TEST_F(LoadSongTest, OpenRetrySucceedsWhenTheFileAppears) {
  const std::string path = dir_.File("late.mod");
  struct Creator : MessageFrontEnd {
    std::string path;
    int shown = 0;
    uint32_t ShowMessageBox(const MessageBoxRequest&) override {
      ++shown;
      test::WriteFile(path, ModWriter().Build());
      return MBID_RETRY;
    }
    void Alarm() override {}
  } creator;
  creator.path = path;
  InstallMessageFrontEnd(&creator);
  EXPECT_EQ(LoadSong(path), 0);
  InstallMessageFrontEnd(nullptr);
  EXPECT_EQ(creator.shown, 1);
}

// UnloadSong releases every holding, may run twice or after a failed load, and keeps the
// song-wide values.
TEST_F(LoadSongTest, UnloadTwiceKeepsTheSongValues) {
  ModWriter w("8CHN", 8);
  w.Sample(1, {.data = std::vector<int8_t>(100, 1)});
  const std::string path = w.Write(dir_.path(), "eight.mod");
  ASSERT_EQ(LoadSong(path), 0);
  UnloadSong();
  UnloadSong();
  EXPECT_TRUE(Song.ModHeader.empty());
  EXPECT_TRUE(Song.ModPatterns.empty());
  for (const Block& b : Song.ModSamples) EXPECT_TRUE(b.empty());
  EXPECT_EQ(Song.SongKind, SONG_MOD);
  EXPECT_EQ(Song.ChannelCount, 8u);
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.InitialTempo, 125);
}

// A file that ends inside its sample data loads; what it lacked is counted and described.
TEST_F(LoadSongTest, ShortfallOfFilesThatEndEarly) {
  // MOD: samples 1-3 of 100 bytes each; the file ends 40 bytes into sample 2.
  test::ModWriter mod;
  for (int n = 1; n <= 3; ++n) mod.Sample(n, {.data = std::vector<int8_t>(100, 1)});
  std::vector<uint8_t> bytes = mod.Build();
  bytes.resize(bytes.size() - 160);
  test::WriteFile(dir_.File("cut.mod"), bytes);
  ASSERT_EQ(LoadSong(dir_.File("cut.mod")), 0);
  EXPECT_EQ(Song.Shortfall.SampleCount, 31u);
  EXPECT_EQ(Song.Shortfall.SamplesCutShort, 1u);
  EXPECT_EQ(Song.Shortfall.SamplesMissing, 1u);
  EXPECT_EQ(DescribeShortfall(Song.Shortfall),
            "1 of 31 samples is cut short, 1 of 31 samples has no data: the file ends early");
  UnloadSong();

  // S3M: two instruments, the file ends inside the second one's data.
  test::S3mWriter s3m;
  s3m.Instrument(1, {.data = std::vector<uint8_t>(64, 128)});
  s3m.Instrument(2, {.data = std::vector<uint8_t>(64, 128)});
  test::S3mLayout layout;
  bytes = s3m.Build(&layout);
  bytes.resize(layout.samples[1] + 10);
  test::WriteFile(dir_.File("cut.s3m"), bytes);
  ASSERT_EQ(LoadSong(dir_.File("cut.s3m")), 0);
  EXPECT_EQ(Song.Shortfall.SampleCount, 2u);
  EXPECT_EQ(Song.Shortfall.SamplesMissing, 1u);
  EXPECT_EQ(DescribeShortfall(Song.Shortfall), "1 of 2 samples has no data: the file ends early");
  UnloadSong();

  // MTM: the second of two 100-byte samples gets 70 bytes (kept), a third gets none.
  test::MtmWriter mtm;
  for (int n = 1; n <= 3; ++n) mtm.Sample(n, {.data = std::vector<uint8_t>(100, 128)});
  bytes = mtm.Build();
  bytes.resize(bytes.size() - 130);
  test::WriteFile(dir_.File("cut.mtm"), bytes);
  ASSERT_EQ(LoadSong(dir_.File("cut.mtm")), 0);
  EXPECT_EQ(Song.Shortfall.SamplesCutShort, 1u);
  EXPECT_EQ(Song.Shortfall.SamplesMissing, 1u);
  UnloadSong();

  // A whole file lacks nothing.
  test::WriteFile(dir_.File("whole.mod"), mod.Build());
  ASSERT_EQ(LoadSong(dir_.File("whole.mod")), 0);
  EXPECT_FALSE(Song.Shortfall.Any());
  EXPECT_EQ(DescribeShortfall(Song.Shortfall), "");
}

// A song read from memory holds exactly what the same bytes read from a file hold, whole or cut
// short, for every kind; its decoded header fields come with it.
TEST_F(LoadSongTest, MemoryAndFileLoadAlike) {
  SilentMessageFrontEnd silent;
  for (const auto& song : test::GoldenFixtureSongs()) {
    for (const size_t keep : {song.bytes.size(), song.bytes.size() * 2 / 3}) {
      SCOPED_TRACE(song.name + " " + std::to_string(keep));
      const std::vector<uint8_t> bytes(song.bytes.begin(),
                                       song.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
      test::WriteFile(dir_.File(song.name), bytes);
      LoadedSong fromFile;
      LoadedSong fromMemory;
      const int fileResult = LoadSong(fromFile, dir_.File(song.name), silent);
      ASSERT_EQ(LoadSongFromMemory(fromMemory, dir_.File(song.name), bytes, silent), fileResult);
      if (keep == song.bytes.size()) {
        EXPECT_EQ(fileResult, 0);
      }
      EXPECT_EQ(fromMemory.SongKind, fromFile.SongKind);
      EXPECT_EQ(fromMemory.ChannelCount, fromFile.ChannelCount);
      EXPECT_EQ(fromMemory.ModHeader, fromFile.ModHeader);
      EXPECT_EQ(fromMemory.ModPatterns, fromFile.ModPatterns);
      EXPECT_EQ(fromMemory.ModSamples, fromFile.ModSamples);
      EXPECT_EQ(fromMemory.S3mHeader, fromFile.S3mHeader);
      EXPECT_EQ(fromMemory.S3mInstruments, fromFile.S3mInstruments);
      EXPECT_EQ(fromMemory.S3mPatterns, fromFile.S3mPatterns);
      EXPECT_EQ(fromMemory.S3mSamples, fromFile.S3mSamples);
      EXPECT_EQ(fromMemory.MtmHeader, fromFile.MtmHeader);
      EXPECT_EQ(fromMemory.MtmTracks, fromFile.MtmTracks);
      EXPECT_EQ(fromMemory.MtmSequence, fromFile.MtmSequence);
      EXPECT_EQ(fromMemory.MtmSamples, fromFile.MtmSamples);
      EXPECT_EQ(fromMemory.Orders, fromFile.Orders);
      EXPECT_EQ(fromMemory.Title, fromFile.Title);
      ASSERT_EQ(fromMemory.Samples.size(), fromFile.Samples.size());
      for (size_t i = 0; i < fromFile.Samples.size(); ++i) {
        EXPECT_EQ(fromMemory.Samples[i].Name, fromFile.Samples[i].Name);
        EXPECT_EQ(fromMemory.Samples[i].Length, fromFile.Samples[i].Length);
      }
      EXPECT_EQ(fromMemory.Shortfall.SamplesMissing, fromFile.Shortfall.SamplesMissing);
    }
  }
}

// What the engine and the front ends read from a header is decoded at load: title, order list,
// song length, sample names and the MOD signature.
TEST_F(LoadSongTest, HeaderFieldsAreDecoded) {
  test::ModWriter mod("8CHN", 8);
  mod.Title("decoded title").Orders({2, 0, 1});
  mod.Sample(3, {.name = "third", .data = std::vector<int8_t>(8, 1)});
  test::WriteFile(dir_.File("d.mod"), mod.Build());
  ASSERT_EQ(LoadSong(dir_.File("d.mod")), 0);
  EXPECT_EQ(Song.Title, "decoded title");
  EXPECT_EQ(Song.Signature, "8CHN");
  EXPECT_EQ(Song.SongLength, 3u);
  ASSERT_EQ(Song.Orders.size(), 128u);
  EXPECT_EQ(Song.Orders[0], 2);
  EXPECT_EQ(Song.PatternCount, 3u);
  ASSERT_EQ(Song.Samples.size(), 31u);
  EXPECT_EQ(Song.Samples[2].Name, "third");
  EXPECT_EQ(Song.Samples[2].Length, 8u);
  UnloadSong();

  test::S3mWriter s3m;
  s3m.Title("s3m title").Orders({1, 254, 0}).GlobalVolume(40).ChannelSetting(2, 9);
  s3m.Instrument(1, {.data = std::vector<uint8_t>(16, 128), .c2spd = 0x12345, .name = "inst"});
  test::WriteFile(dir_.File("d.s3m"), s3m.Build());
  ASSERT_EQ(LoadSong(dir_.File("d.s3m")), 0);
  EXPECT_EQ(Song.Title, "s3m title");
  EXPECT_EQ(Song.SongLength, 3u);
  EXPECT_EQ(Song.Orders, (std::vector<uint8_t>{1, 254, 0}));
  EXPECT_EQ(Song.GlobalVolume, 40u);
  EXPECT_EQ(Song.ChannelSettings[2], 9);
  ASSERT_EQ(Song.Samples.size(), 1u);
  EXPECT_EQ(Song.Samples[0].C2spd, 0x2345u) << "the low 16 bits";
  EXPECT_EQ(Song.Samples[0].Name, "inst");
}

}  // namespace
}  // namespace corvina
