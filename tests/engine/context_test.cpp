#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "loader/song.h"
#include "tests/fixtures/fixture_songs.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

class EngineContextTest : public test::CorvinaTest {};

// Renders up to `buffers` buffers of `song` on a state of its own; the bytes of every full one.
std::vector<uint8_t> RenderAlone(const LoadedSong& song, const OutputFormat& format, int buffers) {
  EngineState state;
  const EngineContext context{song, state, format};
  std::vector<uint8_t> out;
  if (!PrepareSongForRendering(context)) return out;
  std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  for (int b = 0; b < buffers && RenderSong(context, buffer.data()) == 0; ++b) {
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

// Two songs rendered at the same time on two threads, each on its own context, give the bytes
// each gives alone: no render reads or writes state another context owns.
TEST_F(EngineContextTest, TwoSongsRenderConcurrently) {
  SilentMessageFrontEnd silent;
  const auto fixtures = test::GoldenFixtureSongs();
  LoadedSong mod;
  LoadedSong s3m;
  for (const auto& f : fixtures) {
    if (f.name == "busy4.mod") {
      ASSERT_EQ(LoadSongFromMemory(mod, f.name, f.bytes, silent), 0);
    } else if (f.name == "random.s3m") {
      ASSERT_EQ(LoadSongFromMemory(s3m, f.name, f.bytes, silent), 0);
    }
  }
  const OutputFormat stereo{
      .SampleRate = 44100, .Output16Bit = true, .OutputChannels = 2, .Mode = PlaybackMode::Exact};
  const OutputFormat mono8{
      .SampleRate = 22050, .Output16Bit = false, .OutputChannels = 1, .Mode = PlaybackMode::Exact};
  const int kBuffers = 40;
  const std::vector<uint8_t> modAlone = RenderAlone(mod, stereo, kBuffers);
  const std::vector<uint8_t> s3mAlone = RenderAlone(s3m, mono8, kBuffers);
  ASSERT_EQ(modAlone.size(), size_t{kBuffers} * AUDIO_BUFFER_SIZE);
  ASSERT_EQ(s3mAlone.size(), size_t{kBuffers} * AUDIO_BUFFER_SIZE);

  std::vector<uint8_t> modTogether;
  std::vector<uint8_t> s3mTogether;
  std::thread first([&] { modTogether = RenderAlone(mod, stereo, kBuffers); });
  std::thread second([&] { s3mTogether = RenderAlone(s3m, mono8, kBuffers); });
  first.join();
  second.join();
  EXPECT_TRUE(modTogether == modAlone);
  EXPECT_TRUE(s3mTogether == s3mAlone);
}

// A song measured beside the playing one: the program's song and engine state stay as they
// were, and its load puts no box in front of the user even when the file cannot be read.
TEST_F(EngineContextTest, BackgroundSongLeavesTheProgramsSongAlone) {
  test::ScriptedFrontEnd script;
  SilentMessageFrontEnd silent;
  LoadedSong other;
  EXPECT_EQ(LoadSong(other, dir_.File("missing.mod"), silent), 1);
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_EQ(LoadSong(dir_.File("missing.mod")), 1) << "the program's own load asks";
  EXPECT_EQ(script.Boxes().size(), 1u);

  const auto fixtures = test::GoldenFixtureSongs();
  ASSERT_EQ(LoadSongFromMemory(other, fixtures[0].name, fixtures[0].bytes, silent), 0);
  const std::vector<uint8_t> bytes = RenderAlone(other, OutputFormat{}, 3);
  EXPECT_EQ(bytes.size(), 3u * AUDIO_BUFFER_SIZE);
  EXPECT_EQ(Song.SongKind, SONG_NONE);
  EXPECT_EQ(Engine.RenderedValues, 0u);
  EXPECT_TRUE(Engine.Voices.empty());
}

}  // namespace
}  // namespace corvina
