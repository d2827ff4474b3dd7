#include <gtest/gtest.h>

#include "engine/s3m/s3m_engine.h"
#include "tests/s3m/s3m_test.h"

namespace corvina {
namespace {

using test::Constant;
using test::Playable;
using test::S3mCell;
using test::S3mNote;
using test::S3mWriter;

constexpr uint8_t C4 = S3mNote(4, 0);

class S3mMixerTest : public test::S3mTest {};

// One channel's contribution: amplitude (G * ((V * channels) >> 1)) >> 6 times (byte - 128),
// shifted right by 8 with rounding down in 8-bit output (then 128 added), as it stands in
// 16-bit output.
TEST_F(S3mMixerTest, OneChannelValues) {
  const struct {
    uint32_t channels;
    bool wide;
    uint8_t byte, volume, global;
    int value;
  } cases[] = {
      {2, false, 255, 64, 64, 128 + 31}, {2, false, 0, 64, 64, 128 - 32},
      {2, false, 128, 64, 64, 128},      {2, false, 127, 64, 64, 127},
      {2, true, 255, 64, 64, 8128},      {2, true, 0, 64, 64, -8192},
      {2, true, 128, 64, 64, 0},         {1, false, 255, 64, 64, 128 + 15},
      {1, true, 255, 64, 64, 4064},      {1, true, 255, 33, 64, 16 * 127},
      {1, true, 255, 32, 64, 16 * 127},  {2, true, 255, 64, 128, 128 * 127},
      {2, true, 255, 80, 64, 80 * 127},  {2, true, 255, 64, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << (c.wide ? " 16-bit " : " 8-bit ") << int{c.byte} << " v"
                 << int{c.volume} << " g" << int{c.global});
    S3mWriter w;
    w.GlobalVolume(c.global).Instrument(1, Constant(c.byte));
    w.Cell(0, 0, 0, {.note = C4, .instrument = 1, .volume = c.volume});
    UnloadSong();
    Play(w, 22050, c.channels, c.wide);
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(c.wide ? Word(0) : buffer_[0], c.value);
    if (c.channels == 2) {
      EXPECT_EQ(c.wide ? Word(1) : buffer_[1], c.wide ? 0 : 128) << "right side silent";
    }
  }
}

// Eight channels on one side at full volume playing byte 255 add up to 248 in an 8-bit value,
// which wraps to -8 (120 after the conversion); in 16-bit output to 65 024, which wraps to
// -512. Nothing is clipped.
TEST_F(S3mMixerTest, SumsWrapWithoutClipping) {
  for (const bool wide : {false, true}) {
    S3mWriter w;
    w.Instrument(1, Constant(255));
    for (int ch = 0; ch < 8; ++ch) w.Cell(0, 0, ch, {.note = C4, .instrument = 1});
    UnloadSong();
    Play(w, 22050, 2, wide);
    ASSERT_EQ(Render(), 0);
    if (wide) {
      EXPECT_EQ(Word(0), -512);
    } else {
      EXPECT_EQ(buffer_[0], 120);
    }
  }
}

// A sample looping to its very end keeps looping through rows with and without effects; a
// sample without a loop that runs out mid-row leaves the rest silent and clears the
// channel's bit. The plain rendering stops at the end, an effect's ticks run on silently.
TEST_F(S3mMixerTest, SampleEnds) {
  S3mWriter w;
  w.Instrument(1, {.data = Playable(std::vector<uint8_t>(10, 255)), .loopBegin = 0, .loopEnd = 14});
  w.Instrument(2, {.data = Playable(std::vector<uint8_t>(100, 255))});
  w.Cell(0, 0, 0, {.note = C4, .instrument = 1}).Cell(0, 3, 0, {.command = 'D'});
  w.Cell(0, 0, 8, {.note = C4, .instrument = 2});
  w.Cell(0, 1, 9, {.note = C4, .instrument = 2, .command = 'D'});
  Play(w);
  UseReferenceRowLength(1536);
  const std::vector<int16_t> words = RenderWords(2);
  for (size_t r = 0; r < 8; ++r) {
    EXPECT_EQ(words[r * 1536 + 1000], 8128) << "row " << r;
    EXPECT_EQ(Records()[r].mask & 1, 1u) << "row " << r;
  }
  // Channel 8 (right): byte 99 is played at frame 261, frame 262 is past the end.
  EXPECT_EQ(words[2 * 261 + 1], 8128);
  EXPECT_EQ(words[2 * 262 + 1], 0);
  EXPECT_EQ(Records()[0].mask & 0x100, 0u);
  EXPECT_EQ(Engine.Voices[8].Position, 262u * 25091) << "stopped where the sample ended";
  EXPECT_EQ(Engine.Voices[9].Position, 768u * 25091) << "D runs on through its ticks";
}

// The amplitude follows the song's global volume as the play start took it from the header,
// unclipped (V limits only what it sets), and the output's channel count.
TEST_F(S3mMixerTest, AmplitudeFollowsTheGlobalVolume) {
  S3mWriter w;
  w.GlobalVolume(200);
  Play(w, 22050, 2);
  EXPECT_EQ(Engine.GlobalVolume, 200u);
  EXPECT_EQ(S3mAmplitude(48, 64, 2), 48u);
  EXPECT_EQ(S3mAmplitude(Engine.GlobalVolume, 64, 2), 200u);
  EXPECT_EQ(S3mAmplitude(Engine.GlobalVolume, -3, 2), 0u);
  EXPECT_EQ(S3mAmplitude(Engine.GlobalVolume, 33, 1), 200u * 16 / 64);
}

}  // namespace
}  // namespace corvina
