// Hostile inputs: the hand-made ones the fixture writers build and every input a fuzz target
// ever crashed on, kept under tests/data/hostile/<kind>/ for kinds mod, s3m, mtm and settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "fuzz/fuzz_song.h"
#include "loader/song.h"
#include "tests/fixtures/hostile_songs.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

namespace fs = std::filesystem;

const fs::path kHostileDir = CORVINA_HOSTILE_DIR;

class HostileInputTest : public CorvinaTest {};

// Every kept input loads or is refused, and renders up to kLongBuffers buffers in each playback
// mode without a sanitizer report or a hang. Each kind has inputs to replay: a missing or
// empty folder fails.
TEST_F(HostileInputTest, EveryKeptInputPlaysSafely) {
  for (const std::string kind : {"mod", "s3m", "mtm", "settings"}) {
    SCOPED_TRACE(kind);
    const fs::path dir = kHostileDir / kind;
    int replayed = 0;
    if (fs::is_directory(dir)) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = ReadFile(entry.path().string());
        if (kind == "settings") {
          fuzz::ReadSettingsBytes(bytes.data(), bytes.size());
        } else {
          EXPECT_LE(fuzz::PlaySongBytesBothModes(bytes.data(), bytes.size(), kind),
                    2 * fuzz::kLongBuffers);
        }
        ++replayed;
      }
    }
    EXPECT_GT(replayed, 0) << "no hostile inputs in " << dir;
    RecordProperty("replayed_" + kind, replayed);
  }
}

// The hand-made inputs in the folder are the ones the writers make now, byte for byte (the
// hostile-inputs target rewrites them), and the readers refuse or load each one as they
// should in both modes; what loads renders.
TEST_F(HostileInputTest, HandMadeInputsAreKeptAndReadAsExpected) {
  SilentMessageFrontEnd silent;
  for (const HostileInput& input : HostileInputs()) {
    SCOPED_TRACE(input.kind + "/" + input.name);
    const fs::path path = kHostileDir / input.kind / input.name;
    ASSERT_TRUE(fs::is_regular_file(path))
        << "missing: cmake --build BUILD --target hostile-inputs";
    EXPECT_TRUE(ReadFile(path.string()) == input.bytes) << "differs from what the writers make";
    if (input.outcome == HostileOutcome::Either) continue;
    for (const PlaybackMode mode : {PlaybackMode::Exact, PlaybackMode::Tracker}) {
      SCOPED_TRACE(mode == PlaybackMode::Exact ? "exact" : "tracker");
      LoadedSong song;
      const bool refused = input.outcome == HostileOutcome::Refused;
      EXPECT_EQ(LoadSongFromMemory(song, input.name, std::span<const uint8_t>(input.bytes), silent,
                                   LoadOptions{.Mode = mode}),
                refused ? 1 : 0);
      if (!refused) {
        EXPECT_EQ(fuzz::PlaySongBytes(input.bytes.data(), input.bytes.size(), input.kind, mode, 1),
                  1);
      }
    }
  }
}

}  // namespace
}  // namespace corvina::test
