#include <gtest/gtest.h>

#include "core/pitch_tables.h"
#include "engine/s3m/s3m_engine.h"
#include "tests/s3m/s3m_test.h"

namespace corvina {
namespace {

using test::Constant;
using test::S3mCell;
using test::S3mInstrument;
using test::S3mNote;
using test::S3mWriter;

class S3mFrameTest : public test::S3mTest {};

constexpr uint8_t C4 = S3mNote(4, 0);
constexpr uint8_t C5 = S3mNote(5, 0);

// Note periods: PeriodTable[note + 3] / 4 * 16 * 8363 / C2SPD, with the low 16 bits of the
// C2SPD and 8363 for 0 or a missing record; steps look up a quarter of the period, clamped.
TEST_F(S3mFrameTest, NotePeriodsAndSteps) {
  S3mWriter w;
  w.Instrument(1, {.c2spd = 8363});
  w.Instrument(2, {.c2spd = 16726});
  w.Instrument(3, {.c2spd = 0});
  w.Instrument(4, {.c2spd = 0x10000 + 16726});
  w.Instrument(5, {.c2spd = 0x10000});
  Play(w, 44100);
  // Stored note bytes have the semitone in the high nibble, the octave in the low one.
  const struct {
    uint8_t note;
    int32_t instrument;
    uint32_t period;
  } periods[] = {
      {0x04, 0, 1696}, {0x05, 0, 848},  {0x04, 1, 848},   {0x04, 2, 1696}, {0x04, 3, 848},
      {0x04, 4, 1696}, {0x04, 9, 1696}, {0x00, 0, 27360}, {0xB7, 0, 112},  {0xBF, 0, 16},
  };
  for (const auto& c : periods) {
    EXPECT_EQ(S3mNotePeriod(Song, c.note, c.instrument), c.period)
        << int{c.note} << " " << c.instrument;
  }
  EXPECT_EQ(S3mStep(1696, Playback.SampleRate),
            12545u);  // StepTable[424] = 25091, halved at 44 100 Hz
  EXPECT_EQ(S3mStep(27360, Playback.SampleRate), 3114u / 2) << "quarter 6840 reads entry 3416";
  EXPECT_EQ(S3mStep(0, Playback.SampleRate), 0u);
  EXPECT_EQ(S3mStep(-40, Playback.SampleRate), 0u);
  Playback.SampleRate = 11025;
  EXPECT_EQ(S3mStep(1696, Playback.SampleRate), 50182u);
}

// The order step skips 254 and ends at 255, at a pattern number the song does not have, and
// at the order count; a call after the end returns 1 again without moving on.
TEST_F(S3mFrameTest, OrderStep) {
  const struct {
    std::vector<uint8_t> orders;
    uint16_t patterns;
    std::vector<std::pair<uint32_t, size_t>> runs;  // (order index, rows)
  } cases[] = {
      {{0, 254, 1, 255, 2}, 3, {{0, 64}, {2, 64}}},
      {{1, 0}, 2, {{0, 64}, {1, 64}}},
      {{0, 3}, 3, {{0, 64}}},
      {{254, 254}, 1, {}},
      {{}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.orders));
    S3mWriter w;
    w.Orders(c.orders).PatternCount(c.patterns).Instrument(1, Constant(255));
    w.Cell(2, 0, 0, {.note = C4, .instrument = 1});  // pattern 2 is never played
    UnloadSong();
    Play(w);
    UseReferenceRowLength(1536);
    size_t rows = 0;
    for (const auto& run : c.runs) rows += run.second;
    EXPECT_EQ(RenderToEnd(100), static_cast<int>(rows * 1536 / 8192));
    const uint32_t stored = Engine.PlayOrder;
    EXPECT_EQ(Render(), 1);
    EXPECT_EQ(Engine.PlayOrder, stored);
    ASSERT_EQ(Records().size(), rows);
    size_t at = 0;
    for (const auto& [order, count] : c.runs) {
      for (size_t i = 0; i < count; ++i, ++at) {
        EXPECT_EQ(Records()[at].order, order) << at;
        EXPECT_EQ(Records()[at].mask, 0u) << at;
      }
    }
    if (rows != 0) {
      EXPECT_EQ(Records()[0].position, 1536u) << "16-bit stereo: values";
    }
  }
}

// 44 100 Hz stereo 8-bit: a row is 10 584 values, so the first buffer holds row 0 and 5 800
// values of row 1; the next call renders row 1's other 4 784 values before row 2.
TEST_F(S3mFrameTest, RowSplitAcrossBuffers) {
  S3mWriter w;
  w.Instrument(1, Constant(255)).Instrument(2, Constant(0));
  w.Cell(0, 1, 0, {.note = C4, .instrument = 1}).Cell(0, 2, 0, {.note = C4, .instrument = 2});
  Play(w, 44100, 2, false);
  ASSERT_EQ(Engine.RowLength, 10584u);

  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(Engine.PlayRow, 1u);
  EXPECT_EQ(Engine.RowOffset, 5800u);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[0].position, 5292u);
  EXPECT_EQ(Records()[1].position, 8192u);
  EXPECT_EQ(Records()[1].mask, 1u);
  EXPECT_EQ(buffer_[10584], 128 + 31) << "row 1 starts with the first sample";
  EXPECT_EQ(buffer_[10585], 128) << "right side silent";

  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(buffer_[0], 128 + 31);
  EXPECT_EQ(buffer_[4782], 128 + 31);
  EXPECT_EQ(buffer_[4784], 128 - 32) << "row 2 starts after the rest of row 1";
  ASSERT_EQ(Records().size(), 4u);
  EXPECT_EQ(Records()[2].position, 15876u);
  EXPECT_EQ(Records()[3].position, 16384u);
  EXPECT_EQ(Engine.PlayRow, 3u);
  EXPECT_EQ(Engine.RowOffset, 1016u);
}

// Speed 31 and tempo 32 at 44 100 Hz stereo make a row of 213 604 values: fourteen buffers.
// The row's volume slide runs again in every call, its ticks counted afresh from each resume
// point (three per full buffer, one for the last 612 values): 40 steps down in all.
TEST_F(S3mFrameTest, RowSpanningFourteenBuffers) {
  S3mWriter w;
  w.Speed(31).Tempo(32).Instrument(1, Constant(129));
  w.Cell(0, 0, 0, {.note = C4, .instrument = 1, .volume = 64, .command = 'D', .info = 0x01});
  Play(w, 44100, 2, false);
  ASSERT_EQ(Engine.RowLength, 213604u);
  for (uint32_t call = 1; call <= 13; ++call) {
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(Engine.PlayRow, 0u);
    EXPECT_EQ(Engine.RowOffset, call * 16384);
    EXPECT_EQ(Engine.Voices[0].EffectPending, 1);
    EXPECT_EQ(Engine.Voices[0].ChannelVolume, static_cast<int32_t>(64 - 3 * call));
  }
  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(Engine.PlayRow, 1u);
  EXPECT_EQ(Engine.RowOffset, 15772u);
  EXPECT_EQ(Engine.Voices[0].ChannelVolume, 24);
  EXPECT_EQ(Engine.Voices[0].EffectPending, 0);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[1].position, 229376u / 2) << "row 1 runs to the end of the buffer";
}

// Note starts: an instrument without a note restarts the sample at the channel's period; an
// instrument outside the count starts nothing; an instrument without data silences the
// channel, resets its position and keeps the rest of the voice; a note cut (254) clears the
// channel's bit, and only a row with a command makes the channel sound again.
TEST_F(S3mFrameTest, NoteStarts) {
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  w.Instrument(2, {.data = test::Playable({255, 255}), .c2spd = 16726});
  w.Instrument(3, {.length = 1 << 20});  // its data would lie past the end of the file
  w.Cell(0, 0, 0, {.note = C5, .instrument = 1, .volume = 50});
  w.Cell(0, 1, 0, {.instrument = 2, .volume = 20});
  w.Cell(0, 2, 0, {.note = C5, .instrument = 1, .volume = 50});
  w.Cell(0, 3, 0, {.note = C4, .instrument = 9, .volume = 10});
  w.Cell(0, 4, 0, {.note = C4, .instrument = 3, .volume = 10});
  w.Cell(0, 5, 0, {.note = C4, .instrument = 1, .volume = 40});
  w.Cell(0, 6, 0, {.note = test::S3M_NOTE_CUT});
  w.Cell(0, 8, 0, {.command = 'M'});
  Play(w);
  UseReferenceRowLength(8192);  // one row per buffer
  const ChannelVoice& v = Engine.Voices[0];

  ASSERT_EQ(Render(), 0);  // row 0
  EXPECT_EQ(v.Period, 848);
  const uint32_t afterRow0 = v.Position;
  EXPECT_EQ(afterRow0, 4096u * 50183u) << "4096 frames at StepTable[212]";
  ASSERT_EQ(Render(), 0);  // row 1: instrument 2, no note
  EXPECT_EQ(v.Period, 848) << "period kept";
  EXPECT_EQ(v.Data, Song.S3mSamples[1].data() + 4);
  EXPECT_EQ(v.ChannelVolume, 20);
  EXPECT_EQ(Engine.ActiveChannels, 0u) << "two bytes played out";
  EXPECT_EQ(Word(0), 20 * 127);
  EXPECT_EQ(Word(6), 0);
  ASSERT_EQ(Render(), 0);  // row 2
  ASSERT_EQ(Render(), 0);  // row 3: instrument 9 of 3: nothing starts
  EXPECT_EQ(v.Position, 2 * afterRow0);
  EXPECT_EQ(v.ChannelVolume, 50);
  ASSERT_EQ(Render(), 0);  // row 4: instrument 3 has no data
  EXPECT_EQ(v.DelayPosition, 2 * afterRow0);
  EXPECT_EQ(v.Position, 0u);
  EXPECT_EQ(v.ChannelVolume, 50);
  EXPECT_EQ(v.Data, Song.S3mSamples[0].data() + 4);
  EXPECT_EQ(Records()[4].mask, 0u);
  EXPECT_EQ(Word(0), 0);
  ASSERT_EQ(Render(), 0);  // row 5: sounds
  EXPECT_EQ(Records()[5].mask, 1u);
  ASSERT_EQ(Render(), 0);  // row 6: note cut
  EXPECT_EQ(Records()[6].mask, 0u);
  EXPECT_EQ(Word(0), 0);
  ASSERT_EQ(Render(), 0);  // row 7: still silent, the voice is not played
  EXPECT_EQ(Word(0), 0);
  const uint32_t held = v.Position;
  ASSERT_EQ(Render(), 0);  // row 8: a command makes it sound again
  EXPECT_EQ(Word(0), 40);
  EXPECT_GT(v.Position, held);
  EXPECT_EQ(Engine.Voices[1].Position, 0u) << "other channels untouched";
}

// Instruments that cannot sound: one whose record was not read (reading stopped at a
// negative length) starts nothing, and one of 3 or 4 bytes has nothing to play. Both leave
// their channel silent with its bit clear.
TEST_F(S3mFrameTest, InstrumentsThatCannotSound) {
  S3mWriter w;
  w.Instrument(1, {.data = {200, 200, 200, 200}}).Instrument(2, {.data = {200, 200, 200}});
  w.Instrument(3, Constant(255));
  w.Cell(0, 0, 0, {.note = C4, .instrument = 1});
  w.Cell(0, 0, 1, {.note = C4, .instrument = 2, .command = 'D', .info = 0x01});
  w.Cell(0, 0, 2, {.note = C4, .instrument = 3, .command = 'H', .info = 0x11});
  test::S3mLayout at;
  std::vector<uint8_t> bytes = w.Build(&at);
  bytes[at.instrumentRecords[2] + 19] = 0x80;  // instrument 3: negative length
  const std::string path = dir_.File("t.s3m");
  test::WriteFile(path, bytes);
  ASSERT_EQ(LoadSong(path), 0);
  ASSERT_EQ(Song.S3mInstrumentCount, 2u);
  ASSERT_TRUE(AllocSongTables(test::ProgramContext()));
  ResetEngineForSong(test::ProgramContext());
  ASSERT_EQ(Render(), 0);
  for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(Word(i), 0) << i;
  EXPECT_EQ(Records()[0].mask, 0u);
  EXPECT_EQ(Engine.Voices[2].Position, 0u);
  EXPECT_EQ(Engine.Voices[2].Data, nullptr);
}

// Channels 0-15 are always played and placed by their settings (0-7 left, others right);
// channels 16-31 are never heard. In mono every channel adds into every value.
TEST_F(S3mFrameTest, ChannelPlacement) {
  S3mWriter w;
  w.Instrument(1, Constant(255));
  w.ChannelSetting(0, 3).ChannelSetting(1, 8).ChannelSetting(2, 255).ChannelSetting(3, 7);
  w.ChannelSetting(4, 16);
  for (int ch : {0, 1, 2, 3, 4, 20}) w.Cell(0, 0, ch, {.note = C4, .instrument = 1});
  for (const uint32_t channels : {2u, 1u}) {
    SCOPED_TRACE(channels);
    UnloadSong();
    Play(w, 22050, channels);
    ASSERT_EQ(Render(), 0);
    if (channels == 2) {
      EXPECT_EQ(Word(0), 2 * 8128);
      EXPECT_EQ(Word(1), 3 * 8128);
    } else {
      EXPECT_EQ(Word(0), 5 * 4064);
      EXPECT_EQ(Word(1), 5 * 4064);
    }
    EXPECT_EQ(Records()[0].mask, 0x1Fu);
  }
}

// A row length of 0 (a tempo scale far too large) still moves on: one frame per row.
TEST_F(S3mFrameTest, RowsNeverShrinkToNothing) {
  S3mWriter w;
  w.Instrument(1, Constant(200));
  w.Cell(0, 0, 0, {.note = C4, .instrument = 1, .command = 'D', .info = 0x01});
  w.Cell(0, 1, 0, {.command = 'Q', .info = 0x01});
  Playback.TempoScale = 1000000;
  Play(w);
  ASSERT_EQ(Engine.ReferenceRowLength, 0u);
  EXPECT_EQ(RenderS3m16(test::ProgramContext(), buffer_.data()), 1);
  EXPECT_EQ(Engine.RingWriteIndex.load(), 64u);
  EXPECT_EQ(Engine.RenderedValues, 128u);
}

}  // namespace
}  // namespace corvina
