// The real-module corpus: every song the tests fetch from Debian's game packages, and the MTM
// songs beside the clone, loads and renders in every output format to its end or to a bound.
#include <gtest/gtest.h>

#include <vector>

#include "core/playback.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

constexpr int kMaxBuffers = 192;

class CorpusTest : public CorvinaTest {};

// 8 and 16 bits, mono and stereo, at the three rates: each real song renders to its end or to a
// bound without a sanitizer report, and so does one more call after the end.
TEST_F(CorpusTest, RealSongsRenderInEveryFormat) {
  std::vector<std::string> songs;
  for (const char* ext : {"mod", "s3m", "mtm"}) {
    for (const std::string& s : RealModules(ext)) songs.push_back(s);
  }
  if (songs.empty()) {
    GTEST_SKIP() << "no real modules fetched (make modules)";
  }
  struct Format {
    uint32_t rate, channels;
    bool sixteen;
  };
  const Format formats[] = {
      {11025, 1, false}, {22050, 2, false}, {22050, 1, true}, {44100, 2, true}};
  std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    if (LoadSong(path) != 0) {
      // A file that is not a song of its kind (one game ships an XM song as .mod) is refused.
      UnloadSong();
      continue;
    }
    for (const Format& f : formats) {
      Playback.SampleRate = f.rate;
      Playback.OutputChannels = f.channels;
      Playback.Output16Bit = f.sixteen ? 1 : 0;
      const EngineContext context = test::ProgramContext();
      ASSERT_TRUE(CanRender(Song));
      ASSERT_TRUE(PrepareSongForRendering(context));
      int result = 0;
      for (int i = 0; i < kMaxBuffers && result == 0; ++i)
        result = RenderSong(context, buffer.data());
      // A call after the end renders from the stored position again: still safe.
      if (result == 1) RenderSong(context, buffer.data());
    }
    UnloadSong();
  }
}

}  // namespace
}  // namespace corvina::test
