#include <gtest/gtest.h>

#include "tests/s3m/s3m_test.h"

namespace corvina {
namespace {

class S3mRealSongsTest : public test::S3mTest {
 protected:
  // Loads `path` and prepares its playback the way a play start does.
  void PlayFile(const std::string& path, uint32_t rate, uint32_t channels, bool wide) {
    UnloadSong();
    ASSERT_EQ(LoadSong(path), 0);
    Playback.SampleRate = rate;
    Playback.OutputChannels = channels;
    Playback.Output16Bit = wide ? 1 : 0;
    wide_ = wide;
    ASSERT_TRUE(AllocSongTables(test::ProgramContext()));
    ResetEngineForSong(test::ProgramContext());
  }
};

// Real songs from Debian's game packages load and play to their end (each one ends within
// ten minutes) in 16-bit stereo at 44 100 Hz and in 8-bit mono at 11 025 Hz, with sound in
// them and one position record per row.
TEST_F(S3mRealSongsTest, PlayToTheirEnd) {
  const std::vector<std::string> songs = test::RealModules("s3m");
  if (songs.empty()) GTEST_SKIP() << "no S3M songs fetched (scripts/fetch-modules.sh)";
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    for (const bool wide : {true, false}) {
      PlayFile(path, wide ? 44100 : 11025, wide ? 2 : 1, wide);
      // Ten minutes of output; a song that ends returns 1 before that.
      const int limit = wide ? 6460 : 404;
      int buffers = 0;
      bool sound = false;
      while (buffers < limit && (wide ? RenderS3m16(test::ProgramContext(), buffer_.data())
                                      : RenderS3m8(test::ProgramContext(), buffer_.data())) == 0) {
        ++buffers;
        const uint8_t silence = wide ? 0 : 0x80;
        for (size_t i = 0; i < buffer_.size() && !sound; ++i) sound = buffer_[i] != silence;
      }
      EXPECT_LT(buffers, limit) << "the song ends";
      EXPECT_GT(buffers, 0);
      EXPECT_TRUE(sound);
      EXPECT_GE(Engine.RingWriteIndex.load(), 64u);
    }
  }
}

}  // namespace
}  // namespace corvina
