// Resource bounds: a file that declares huge counts or lengths never makes the loader allocate
// much more than the file holds, and a song loaded, rendered and unloaded over and over leaves
// nothing behind. Every allocation of this binary is counted.
#include <gtest/gtest.h>

#include "fuzz/fuzz_song.h"
#include "loader/song.h"
#include "tests/fixtures/counting_allocator.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/mtm_writer.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

class MemoryBoundTest : public CorvinaTest {
 protected:
  // Peak of live bytes while `bytes` are loaded as a file of kind `ext` and rendered.
  size_t PeakWhilePlaying(const std::vector<uint8_t>& bytes, const char* ext) {
    EXPECT_TRUE(CountingIsInEffect());
    const size_t before = LiveBytes();
    ResetPeakBytes();
    fuzz::PlaySongBytes(bytes.data(), bytes.size(), ext);
    return PeakBytes() - before;
  }
};

// What a song may hold whatever its header declares: 16-bit S3M counts allow 65535 instrument
// records of 80 bytes (5 MB) and 254 playable pattern grids of 10 KB (2.6 MB), a MOD at most 256
// patterns of 32 channels (2 MB); everything else must come from bytes the file holds.
constexpr size_t kSmallConstant = 32 * 1024 * 1024;

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> HostileS3m() {
  constexpr uint32_t n = 65535;
  const size_t tables = 96 + 2 + 4 * size_t{n};
  const size_t record = (tables + 15) / 16 * 16;
  const size_t pattern = record + 80;
  const size_t sample = (pattern + 70 + 15) / 16 * 16;
  std::vector<uint8_t> f(sample + 1000, 0x80);
  std::fill(f.begin(), f.begin() + static_cast<long>(sample), uint8_t{0});
  std::copy_n("SCRM", 4, f.begin() + 44);
  f[48] = 64;   // global volume
  f[49] = 6;    // speed
  f[50] = 125;  // tempo
  Put16(f, 32, 2);
  Put16(f, 34, n);
  Put16(f, 36, n);
  f[96] = 0;
  f[97] = 255;
  for (size_t i = 0; i < n; ++i) {
    Put16(f, 98 + 2 * i, static_cast<uint32_t>(record / 16));
    Put16(f, 98 + 2 * size_t{n} + 2 * i, static_cast<uint32_t>(pattern / 16));
  }
  f[record] = 1;
  Put16(f, record + 14, static_cast<uint32_t>(sample / 16));
  Put16(f, record + 16, 1000);
  f[record + 28] = 64;
  Put16(f, record + 32, 8363);
  Put16(f, pattern, 70);  // length 2 + one entry of 3 bytes + 65 row ends
  f[pattern + 2] = 0x20;
  f[pattern + 3] = 0x40;
  f[pattern + 4] = 1;
  return f;
}

// Headers that declare far more than the file holds: the loader allocates no more than a small
// constant plus a few times the file's size.
TEST_F(MemoryBoundTest, HugeDeclarationsInSmallFiles) {
  // MTM: 65535 tracks of 255 rows, 255 samples of 2 GB, a 64 KB comment.
  std::vector<uint8_t> mtm = MtmWriter().Build();
  mtm[24] = mtm[25] = 0xFF;
  mtm[26] = 0xFF;
  mtm[28] = mtm[29] = 0xFF;
  mtm[30] = 0xFF;
  mtm[32] = 0xFF;
  mtm.resize(mtm.size() + 4000, 0x7F);

  // S3M: 65535 instruments and 65535 patterns whose pointers all name the same record (with
  // 1000 bytes of sample data) and the same packed pattern.
  std::vector<uint8_t> s3m = HostileS3m();

  // MOD: the order table names pattern 255, but the file stops after the header.
  ModWriter modWriter;
  modWriter.Order(127, 255);
  std::vector<uint8_t> mod = modWriter.Build();
  mod.resize(1084 + 100);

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

  for (const auto& [bytes, ext] : songs) fuzz::PlaySongBytes(bytes.data(), bytes.size(), ext);
  const size_t before = LiveBytes();  // after every first-use set-up
  for (int round = 0; round < 3; ++round) {
    for (const auto& [bytes, ext] : songs) {
      EXPECT_GT(fuzz::PlaySongBytes(bytes.data(), bytes.size(), ext), 0) << ext;
    }
  }
  EXPECT_EQ(LiveBytes(), before);
}

}  // namespace
}  // namespace corvina::test
