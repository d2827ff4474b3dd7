// Resource bounds: a file that declares huge counts or lengths never makes the loader allocate
// much more than the file holds, and a song loaded, rendered and unloaded over and over leaves
// nothing behind. Every allocation of this binary is counted.
#include <gtest/gtest.h>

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

// Headers that declare far more than the file holds: the loader allocates no more than a small
// constant plus a few times the file's size.
TEST_F(MemoryBoundTest, HugeDeclarationsInSmallFiles) {
  const std::vector<uint8_t> mtm = HugeCountsMtm();
  const std::vector<uint8_t> s3m = HugeCountsS3m();
  const std::vector<uint8_t> mod = MissingPatternsMod();

  for (const auto& [bytes, ext] : {std::pair{mtm, "mtm"}, {s3m, "s3m"}, {mod, "mod"}}) {
    SCOPED_TRACE(ext);
    EXPECT_LE(PeakWhilePlaying(bytes, ext), kSmallConstant + 8 * bytes.size());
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
