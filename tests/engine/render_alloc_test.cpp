// Rendering allocates nothing: this binary counts the allocations made inside render calls.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"
#include "tests/fixtures/counting_allocator.h"

namespace corvina {
namespace {

using test::ModWriter;
using test::RampSample;

class RenderAllocationTest : public test::EngineTest {
 protected:
  // Renders the loaded song to its end (at most `limit` buffers) and returns the number of
  // allocations made inside the render calls.
  long AllocationsWhileRendering(int limit) {
    EXPECT_TRUE(test::CountingIsInEffect());
    for (int b = 0; b < limit; ++b) {
      test::CountAllocations(true);
      const int result = RenderOne();
      test::CountAllocations(false);
      if (result != 0) break;
    }
    return test::CountedAllocations();
  }
};

// Every effect, both widths, mono and stereo: no render call allocates.
TEST_F(RenderAllocationTest, NoAllocationPerBuffer) {
  ModWriter w("8CHN", 8);
  w.Orders({0, 1});
  w.Sample(1, RampSample(2048));
  w.Sample(2, RampSample(300, false));
  int row = 0;
  for (uint8_t effect = 0; effect < 16; ++effect) {
    for (uint8_t param : {uint8_t{0x00}, uint8_t{0x37}, uint8_t{0xC2}, uint8_t{0x93}}) {
      const int ch = row % 8;
      w.Cell(row / 64, row % 64, ch,
             {.sample = static_cast<uint8_t>(1 + row % 2),
              .period = 428,
              .effect = effect,
              .param = effect == 0xB || effect == 0xD ? uint8_t{0} : param});
      ++row;
    }
  }
  for (const bool sixteen : {true, false}) {
    for (const uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << sixteen << " x" << channels);
      Output(44100, channels, sixteen);
      Start(w);
      EXPECT_EQ(AllocationsWhileRendering(400), 0);
      EXPECT_GT(Engine.RenderedValues, 0u);
    }
  }
}

// The same for the real MOD and MTM songs of the test collection, a few buffers each.
TEST_F(RenderAllocationTest, NoAllocationForRealSongs) {
  std::vector<std::string> songs = test::RealModules("mod");
  for (const std::string& mtm : test::RealModules("mtm")) songs.push_back(mtm);
  if (songs.empty()) GTEST_SKIP() << "no real MOD songs (make modules)";
  int rendered = 0;
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    UnloadSong();
    if (LoadSong(path) != 0) continue;  // not every file in the packages is a song
    ASSERT_TRUE(PrepareSongForRendering(test::ProgramContext()));
    EXPECT_EQ(AllocationsWhileRendering(64), 0);
    ++rendered;
  }
  EXPECT_GT(rendered, 0);
}

}  // namespace
}  // namespace corvina
