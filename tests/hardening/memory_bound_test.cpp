// Resource bounds: a file that declares huge counts or lengths never makes the loader allocate
// much more than the file holds, and a song loaded, rendered and unloaded over and over leaves
// nothing behind. Every allocation of this binary is counted.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/fuzz_song.h"
#include "loader/song.h"
#include "tests/fixtures/counting_allocator.h"
#include "tests/fixtures/hostile_songs.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/mtm_writer.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

constexpr int kBuffers = 4;  // per playback mode

class MemoryBoundTest : public CorvinaTest {
 protected:
  // Peak of live bytes while `bytes` are loaded as a file of kind `ext` and rendered.
  size_t PeakWhilePlaying(const std::vector<uint8_t>& bytes, const char* ext) {
    EXPECT_TRUE(CountingIsInEffect());
    const size_t before = LiveBytes();
    ResetPeakBytes();
    fuzz::PlaySongBytesBothModes(bytes.data(), bytes.size(), ext, kBuffers);
    return PeakBytes() - before;
  }
};

// What a song may hold whatever its header declares: 16-bit S3M counts allow 65535 instrument
// records of 80 bytes (5 MB) and 254 playable pattern grids of 10 KB (2.6 MB), a MOD at most 256
// patterns of 32 channels (2 MB); everything else must come from bytes the file holds.
constexpr size_t kSmallConstant = 32 * 1024 * 1024;
// Except for tracker playback, which keeps samples the file cuts short with silent tails: the
// loader holds at most 16 MiB of sample data beyond twice the file, and the tracker engine holds
// it again as 16-bit values (32 MiB for 8-bit data).
constexpr size_t kSampleTails = 48 * 1024 * 1024;

// Headers that declare far more than the file holds: the loader and the engines allocate no
// more than a small constant plus a few times the file's size.
TEST_F(MemoryBoundTest, HugeDeclarationsInSmallFiles) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* ext;
    size_t bound;
  } cases[] = {{"huge counts", HugeCountsMtm(), "mtm", kSmallConstant},
               {"huge counts", HugeCountsS3m(), "s3m", kSmallConstant},
               {"missing patterns", MissingPatternsMod(), "mod", kSmallConstant},
               {"sample tails", SampleTailsS3m(), "s3m", kSmallConstant + kSampleTails}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ext);
    EXPECT_LE(PeakWhilePlaying(c.bytes, c.ext), c.bound + 8 * c.bytes.size());
  }
}

// Load, render and unload, three times for each kind: every byte allocated is freed again.
TEST_F(MemoryBoundTest, RepeatedPlayLeavesNothingBehind) {
  ModWriter mod;
  mod.Sample(1, {.data = std::vector<int8_t>(200, 30), .loopLengthWords = 100});
  mod.Cell(0, 0, 0, {.sample = 1, .period = PERIOD_C2});
  MtmWriter mtm;
  mtm.Sample(1, {.data = std::vector<uint8_t>(200, 0xA0), .loopEnd = 200});
  mtm.TrackCell(1, 0, {.note = 40, .sample = 1}).Sequence(0, 0, 1);
  S3mWriter s3m;
  s3m.Instrument(1, {.data = std::vector<uint8_t>(200, 0xA0), .loopEnd = 200});
  s3m.Cell(0, 0, 0, {.note = 0x40, .instrument = 1});
  const std::vector<std::pair<std::vector<uint8_t>, const char*>> songs = {
      {mod.Build(), "mod"}, {mtm.Build(), "mtm"}, {s3m.Build(), "s3m"}};

  for (const auto& [bytes, ext] : songs) {
    fuzz::PlaySongBytesBothModes(bytes.data(), bytes.size(), ext, kBuffers);
  }
  const size_t before = LiveBytes();  // after every first-use set-up
  for (int round = 0; round < 3; ++round) {
    for (const auto& [bytes, ext] : songs) {
      EXPECT_GT(fuzz::PlaySongBytesBothModes(bytes.data(), bytes.size(), ext, kBuffers), 0) << ext;
    }
  }
  EXPECT_EQ(LiveBytes(), before);
}

}  // namespace
}  // namespace corvina::test
