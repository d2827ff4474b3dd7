// Every input a fuzz target ever crashed on stays here and is replayed by the test suite:
// tests/data/crashes/<kind>/<file> for kinds mod, s3m, mtm and settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_song.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

namespace fs = std::filesystem;

class CrashReplayTest : public CorvinaTest {};

// Each kept input loads (or is refused) and renders its bounded number of buffers without a
// sanitizer report or a hang.
TEST_F(CrashReplayTest, KeptInputsPlaySafely) {
  size_t replayed = 0;
  for (const char* kind : {"mod", "s3m", "mtm", "settings"}) {
    const fs::path dir = fs::path(CORVINA_CRASH_DIR) / kind;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      const std::vector<uint8_t> bytes = ReadFile(entry.path().string());
      if (std::string(kind) == "settings") {
        fuzz::ReadSettingsBytes(bytes.data(), bytes.size());
      } else {
        const int rendered = fuzz::PlaySongBytes(bytes.data(), bytes.size(), kind);
        EXPECT_LE(rendered, 2 * fuzz::kBuffersPerFormat);
      }
      ++replayed;
    }
  }
  RecordProperty("replayed", static_cast<int>(replayed));
}

}  // namespace
}  // namespace corvina::test
