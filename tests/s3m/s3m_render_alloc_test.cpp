// S3M rendering allocates nothing: this binary counts the allocations made inside render calls.
#include <gtest/gtest.h>

#include "tests/fixtures/counting_allocator.h"
#include "tests/s3m/s3m_test.h"

namespace corvina {
namespace {

using test::Constant;
using test::S3mNote;
using test::S3mWriter;

class S3mRenderAllocationTest : public test::S3mTest {
 protected:
  // Renders to the song's end (at most `limit` buffers); returns the allocations made inside
  // the render calls.
  long AllocationsWhileRendering(int limit) {
    EXPECT_TRUE(test::CountingIsInEffect());
    for (int b = 0; b < limit; ++b) {
      test::CountAllocations(true);
      const int result = wide_ ? RenderS3m16(test::ProgramContext(), buffer_.data())
                               : RenderS3m8(test::ProgramContext(), buffer_.data());
      test::CountAllocations(false);
      if (result != 0) break;
    }
    return test::CountedAllocations();
  }
};

// Every command letter with several info bytes, both widths, mono and stereo.
TEST_F(S3mRenderAllocationTest, NoAllocationPerBuffer) {
  S3mWriter w;
  w.Orders({0, 1, 2})
      .Instrument(1, Constant(200))
      .Instrument(2, {.data = std::vector<uint8_t>(300, 90)});
  int row = 0;
  for (char command = 'A'; command <= 'Z'; ++command) {
    for (uint8_t info :
         {uint8_t{0x00}, uint8_t{0x37}, uint8_t{0xC2}, uint8_t{0xD3}, uint8_t{0x13}}) {
      const bool jump = command == 'B' || command == 'C';
      w.Cell(row / 64, row % 64, row % 16,
             {.note = S3mNote(4, static_cast<uint8_t>(row % 12)),
              .instrument = static_cast<uint8_t>(1 + row % 2),
              .command = command,
              .info = jump ? uint8_t{0x00} : info});
      ++row;
    }
  }
  for (const bool wide : {true, false}) {
    for (const uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << wide << " x" << channels);
      UnloadSong();
      Play(w, 44100, channels, wide);
      EXPECT_EQ(AllocationsWhileRendering(400), 0);
      EXPECT_GT(Engine.RenderedValues, 0u);
    }
  }
}

// The same for the real S3M songs, a few buffers each.
TEST_F(S3mRenderAllocationTest, NoAllocationForRealSongs) {
  const std::vector<std::string> songs = test::RealModules("s3m");
  if (songs.empty()) GTEST_SKIP() << "no S3M songs fetched (scripts/fetch-modules.sh)";
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    UnloadSong();
    ASSERT_EQ(LoadSong(path), 0);
    ASSERT_TRUE(PrepareSongForRendering(test::ProgramContext()));
    EXPECT_EQ(AllocationsWhileRendering(64), 0);
  }
}

}  // namespace
}  // namespace corvina
