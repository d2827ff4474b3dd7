// The fuzz targets' structure-aware mutator: what it makes of a song still reads as a song of
// its kind nearly always (so fuzzing reaches the effects), within the size it is given, and the
// same seed makes the same change.
#include "fuzz/song_mutator.h"

#include <gtest/gtest.h>

#include <span>

#include "core/message_box.h"
#include "loader/song.h"
#include "tests/fixtures/fixture_songs.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

using fuzz::SongFormat;

// A stand-in for libFuzzer's byte mutations: one byte anywhere set to any value.
size_t SetOneByte(uint8_t* data, size_t size, size_t maxSize) {
  static uint32_t state = 12345;
  state = state * 1103515245u + 12345u;
  if (size != 0) data[(state >> 8) % size] = static_cast<uint8_t>(state >> 24);
  return std::min(size, maxSize);
}

class SongMutatorTest : public CorvinaTest {};

// As a fuzzer mutates an input of its corpus: five mutations in a row from the seed, 200 times.
// Nearly every result loads in both modes, none exceeds the size limit, and nearly every one
// differs from the seed.
TEST_F(SongMutatorTest, MutatedSongsStaySongs) {
  constexpr size_t kMaxSize = 32768;
  constexpr int kTrials = 200;
  SilentMessageFrontEnd silent;
  const struct {
    SongFormat format;
    const char* name;
    std::vector<uint8_t> seed;
  } cases[] = {{SongFormat::Mod, "song.mod", RandomMod("M.K.", 4, 7)},
               {SongFormat::S3m, "song.s3m", RandomS3m(7)},
               {SongFormat::Mtm, "song.mtm", RandomMtm(7)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int loaded = 0;
    int changed = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      std::vector<uint8_t> song = c.seed;
      for (uint32_t step = 0; step < 5; ++step) {
        const size_t size = song.size();
        song.resize(kMaxSize);
        song.resize(fuzz::MutateSong(c.format, song.data(), size, kMaxSize,
                                     static_cast<uint32_t>(trial) * 5 + step, SetOneByte));
      }
      ASSERT_LE(song.size(), kMaxSize);
      changed += song != c.seed ? 1 : 0;
      for (const PlaybackMode mode : {PlaybackMode::Exact, PlaybackMode::Tracker}) {
        LoadedSong loadedSong;
        loaded += LoadSongFromMemory(loadedSong, c.name, std::span<const uint8_t>(song), silent,
                                     LoadOptions{.Mode = mode}) == 0
                      ? 1
                      : 0;
      }
    }
    EXPECT_GE(loaded, 2 * kTrials * 9 / 10);
    EXPECT_GE(changed, kTrials * 9 / 10);
  }
}

// The same seed makes the same change; another seed another one.
TEST_F(SongMutatorTest, SeedDecides) {
  const std::vector<uint8_t> seed = RandomS3m(3);
  auto mutate = [&seed](uint32_t s) {
    std::vector<uint8_t> buffer = seed;
    buffer.resize(65536);
    buffer.resize(
        fuzz::MutateSong(SongFormat::S3m, buffer.data(), seed.size(), buffer.size(), s, nullptr));
    return buffer;
  };
  EXPECT_EQ(mutate(99), mutate(99));
  int differ = 0;
  for (uint32_t s = 0; s < 20; ++s) differ += mutate(s) != mutate(s + 100) ? 1 : 0;
  EXPECT_GE(differ, 15);
}

}  // namespace
}  // namespace corvina::test
