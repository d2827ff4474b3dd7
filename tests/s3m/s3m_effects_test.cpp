#include <gtest/gtest.h>

#include <array>

#include "tests/s3m/s3m_test.h"

namespace corvina {
namespace {

using test::Constant;
using test::Playable;
using test::S3mCell;
using test::S3mInstrument;
using test::S3mNote;
using test::S3mWriter;

constexpr uint8_t C2 = S3mNote(2, 0);
constexpr uint8_t C4 = S3mNote(4, 0);
constexpr uint8_t C5 = S3mNote(5, 0);
constexpr uint8_t B7 = S3mNote(7, 11);

// At C2SPD 65535, B-7 has period 14.
S3mInstrument HighC2spd() {
  S3mInstrument i = Constant(129, 20000);
  i.c2spd = 65535;
  return i;
}

// 22 050 Hz stereo 16-bit with rows of 1536 values: six ticks of 128 frames, steps straight
// from StepTable (period 1696 steps 25 091). Channel 0 is on the left, so with a sample byte
// of 129 and global volume 64 the left value is the channel's volume.
class S3mEffectsTest : public test::S3mTest {
 protected:
  struct Row {
    S3mCell cell;
    std::array<int, 6> ticks;  // left value at the first frame of each tick
  };

  // Plays `rows` on channel 0 from row 0 and checks every tick's first value.
  void ExpectTicks(S3mWriter w, const std::vector<Row>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) w.Cell(0, static_cast<int>(r), 0, rows[r].cell);
    Play(w);
    UseReferenceRowLength(1536);
    const std::vector<int16_t> words = RenderWords(static_cast<int>(rows.size() * 1536 / 8192 + 1));
    ASSERT_GE(words.size(), rows.size() * 1536);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t t = 0; t < 6; ++t) {
        EXPECT_EQ(words[r * 1536 + t * 256], rows[r].ticks[t]) << "row " << r << " tick " << t;
      }
    }
  }

  // Plays `rows` on channel 0 as a song that ends after its last row (a break into an order
  // the song does not have), leaving the voice as the last row left it.
  void PlayRows(S3mWriter w, const std::vector<S3mCell>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) w.Cell(0, static_cast<int>(r), 0, rows[r]);
    w.Cell(0, static_cast<int>(rows.size() - 1), 15, {.command = 'C'});
    Play(w);
    UseReferenceRowLength(1536);
    RenderToEnd(10);
    ASSERT_EQ(Records().size(), rows.size());
  }

  const ChannelVoice& Voice(size_t j = 0) const { return Engine.Voices[j]; }
};

// Volume slides and their memory: D with info 0 slides with the last D, E, F, K or L info;
// D, K and L with both nibbles set: D does not slide, K and L take x; fine slides (DFy, DxF)
// act once; plain slides stop at 0 and 64; tremolo accumulates its table offsets.
TEST_F(S3mEffectsTest, VolumeSlidesAndTremolo) {
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  auto note = [](uint8_t volume, char command, uint8_t info) {
    return S3mCell{.note = C4, .instrument = 1, .volume = volume, .command = command, .info = info};
  };
  ExpectTicks(w, {
                     {note(64, 'D', 0x04), {64, 60, 56, 52, 48, 44}},
                     {{.command = 'D'}, {40, 36, 32, 28, 24, 20}},
                     {{.command = 'K'}, {16, 12, 8, 4, 0, 0}},
                     {note(30, 'L', 0x12), {30, 31, 32, 33, 34, 35}},
                     {{.command = 'K', .info = 0x12}, {36, 37, 38, 39, 40, 41}},
                     {{.command = 'D', .info = 0x12}, {42, 42, 42, 42, 42, 42}},
                     {note(40, 'D', 0xF0), {55, 55, 55, 55, 55, 55}},
                     {note(40, 'D', 0xFF), {55, 55, 55, 55, 55, 55}},
                     {note(40, 'D', 0xF3), {37, 37, 37, 37, 37, 37}},
                     {note(40, 'D', 0x0F), {40, 40, 40, 40, 40, 40}},
                     {note(62, 'D', 0xF0), {64, 64, 64, 64, 64, 64}},
                     {{.command = 'D', .info = 0xF3}, {61, 61, 61, 61, 61, 61}},
                     {note(40, 'R', 0x41), {40, 41, 43, 46, 49, 52}},
                     {{}, {54, 54, 54, 54, 54, 54}},
                     {note(5, 'D', 0xF8), {0, 0, 0, 0, 0, 0}},
                 });
}

// A left and a right channel count the same ticks: in a row one value longer than its ticks
// (speed 3, ticks of 255 values, RowLength 766) both get four chunks and slide four times.
TEST_F(S3mEffectsTest, BothSidesCountTheSameTicks) {
  S3mWriter w;
  w.Speed(3).Instrument(1, Constant(129, 20000));
  const S3mCell slide{.note = C4, .instrument = 1, .volume = 64, .command = 'D', .info = 0x04};
  w.Cell(0, 0, 0, slide).Cell(0, 0, 8, slide);  // channel settings 0 (left) and 8 (right)
  Play(w);
  UseReferenceRowLength(1532);
  ASSERT_EQ(Engine.RowLength, 766u);
  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(Voice(0).ChannelVolume, 48);
  EXPECT_EQ(Voice(8).ChannelVolume, 48);
}

// Tremor I31 at speed 6 is heard on ticks 0, 3 and 4; I00 repeats the last on/off times.
// Note cut SC2 is heard on ticks 0 and 1 and clears the channel's bit; the channel stays
// silent until a row with an effect plays it again at its unchanged volume; SC0 and SC1 both
// cut after tick 0.
TEST_F(S3mEffectsTest, TremorAndNoteCut) {
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  auto note = [](char command, uint8_t info) {
    return S3mCell{.note = C4, .instrument = 1, .volume = 64, .command = command, .info = info};
  };
  ExpectTicks(w, {
                     {note('I', 0x31), {64, 0, 0, 64, 64, 0}},
                     {{.command = 'I'}, {64, 0, 0, 64, 64, 0}},
                     {note('S', 0xC2), {64, 64, 0, 0, 0, 0}},
                     {{}, {0, 0, 0, 0, 0, 0}},
                     {{.command = 'D'}, {64, 64, 64, 64, 64, 64}},
                     {{}, {0, 0, 0, 0, 0, 0}},
                     {note('S', 0xC0), {64, 0, 0, 0, 0, 0}},
                     {note('S', 0xC1), {64, 0, 0, 0, 0, 0}},
                 });
  EXPECT_EQ(Records()[1].mask, 1u);
  EXPECT_EQ(Records()[2].mask, 0u);
  EXPECT_EQ(Records()[4].mask, 0u);
}

// Retrigger Q03 restarts the sample at the start of tick 3 and after tick 5, so the next row
// starts from the sample's start; Q00 and Q30 do nothing. Note delay SD3 plays the new
// instrument from where the old sample stood until tick 3, then from its start. A sample
// whose first byte is 255 shows each restart as 8128.
TEST_F(S3mEffectsTest, RetriggerAndNoteDelay) {
  std::vector<uint8_t> marked(20000, 129);
  marked[0] = 255;
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  w.Instrument(2, {.data = Playable(marked), .loopBegin = 0, .loopEnd = 20004});
  auto note = [](uint8_t instrument, char command, uint8_t info) {
    return S3mCell{
        .note = C4, .instrument = instrument, .volume = 64, .command = command, .info = info};
  };
  ExpectTicks(w, {
                     {note(2, 'Q', 0x03), {8128, 64, 64, 8128, 64, 64}},
                     {{}, {8128, 64, 64, 64, 64, 64}},
                     {note(2, 'Q', 0x00), {8128, 64, 64, 64, 64, 64}},
                     {note(2, 'Q', 0x30), {8128, 64, 64, 64, 64, 64}},
                     {{}, {64, 64, 64, 64, 64, 64}},
                 });

  marked.assign(20000, 130);
  marked[0] = 255;
  S3mWriter d;
  d.Instrument(1, Constant(129, 20000));
  d.Instrument(2, {.data = Playable(marked), .loopBegin = 0, .loopEnd = 20004});
  UnloadSong();
  ExpectTicks(d, {
                     {note(1, 0, 0), {64, 64, 64, 64, 64, 64}},
                     {note(2, 'S', 0xD3), {128, 128, 128, 8128, 128, 128}},
                     {{}, {128, 128, 128, 128, 128, 128}},
                 });
}

// Pitch slides, by the voice's period after the last row: plain E and F move by the info per
// tick, fine (xF) by 4 per y and extra fine (xE) by y, once; E00 after DF2 is a fine slide by
// 8; fine F stops at 1, plain F at 0; slides keep the period at most 3416, so a slide on a
// note below that range jumps to 3416.
TEST_F(S3mEffectsTest, Portamento) {
  const auto c4 = S3mCell{.note = C4, .instrument = 1};
  const struct {
    const char* name;
    std::vector<S3mCell> rows;
    int32_t period;
  } cases[] = {
      {"F02", {c4, {.command = 'F', .info = 0x02}}, 1684},
      {"E02", {c4, {.command = 'E', .info = 0x02}}, 1708},
      {"FF2", {c4, {.command = 'F', .info = 0xF2}}, 1688},
      {"EF2", {c4, {.command = 'E', .info = 0xF2}}, 1704},
      {"FE2", {c4, {.command = 'F', .info = 0xE2}}, 1694},
      {"EE2", {c4, {.command = 'E', .info = 0xE2}}, 1698},
      {"DF2 E00", {c4, {.command = 'D', .info = 0xF2}, {.command = 'E'}}, 1704},
      {"F02 F00", {c4, {.command = 'F', .info = 0x02}, {.command = 'F'}}, 1672},
      {"FF4 at 14", {{.note = B7, .instrument = 2}, {.command = 'F', .info = 0xF4}}, 1},
      {"F40 at 14", {{.note = B7, .instrument = 2}, {.command = 'F', .info = 0x40}}, 0},
      {"E01 at 6832", {{.note = C2, .instrument = 1}, {.command = 'E', .info = 0x01}}, 3416},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    S3mWriter w;
    w.Instrument(1, Constant(129, 20000)).Instrument(2, HighC2spd());
    UnloadSong();
    PlayRows(w, c.rows);
    EXPECT_EQ(Voice().Period, c.period);
  }
}

// Plain F02 plays its ticks at 1696, 1694, ... 1686: the position moves by 128 frames at
// each of those steps. A period of 0 has step 0 and holds the sample still.
TEST_F(S3mEffectsTest, SlidesChangePitchEveryTick) {
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  PlayRows(w, {{.note = C4, .instrument = 1}, {.command = 'F', .info = 0x02}});
  EXPECT_EQ(Voice().Position, 38608512u) << "768 frames at 25091, then the six slide ticks";

  S3mWriter z;
  z.Instrument(1, HighC2spd());
  const S3mCell slide{.note = B7, .instrument = 1, .command = 'F', .info = 0x40};
  UnloadSong();
  PlayRows(z, {slide});
  EXPECT_EQ(Voice().Period, 0);
  const uint32_t held = Voice().Position;
  EXPECT_EQ(held, 128u * 3546319) << "one tick at period 14 (StepTable[3]), then step 0";
  UnloadSong();
  PlayRows(z, {slide, {}, {}});
  EXPECT_EQ(Voice().Position, held) << "rows at period 0 do not move the sample";
}

// Tone portamento slides from the period before the note toward the note's period and
// stops there; a G without a note slides on toward the last target; a vibrato row leaves its
// last change in PortaSpeed, which a following G00 slides with; L slides on toward the target.
TEST_F(S3mEffectsTest, TonePortamentoAndVibrato) {
  const struct {
    const char* name;
    std::vector<S3mCell> rows;
    int32_t period, portaSpeed;
  } cases[] = {
      {"G10",
       {{.note = C4, .instrument = 1}, {.note = C5, .instrument = 1, .command = 'G', .info = 0x10}},
       1600,
       16},
      {"G10 G00 G00 G00 G00 G00 G00 G00 G00",
       {{.note = C4, .instrument = 1},
        {.note = C5, .instrument = 1, .command = 'G', .info = 0x10},
        {.command = 'G'},
        {.command = 'G'},
        {.command = 'G'},
        {.command = 'G'},
        {.command = 'G'},
        {.command = 'G'},
        {.command = 'G'},
        {.command = 'G'}},
       848,
       16},
      {"H41", {{.note = C4, .instrument = 1, .command = 'H', .info = 0x41}}, 1691, 1},
      {"G10 H41 G00",
       {{.note = C4, .instrument = 1},
        {.note = C5, .instrument = 1, .command = 'G', .info = 0x10},
        {.command = 'H', .info = 0x41},
        {.command = 'G'}},
       1594,
       1},
      {"G10 L00",
       {{.note = C4, .instrument = 1},
        {.note = C5, .instrument = 1, .command = 'G', .info = 0x10},
        {.command = 'L'}},
       1504,
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    S3mWriter w;
    w.Instrument(1, Constant(129, 20000));
    UnloadSong();
    PlayRows(w, c.rows);
    EXPECT_EQ(Voice().Period, c.period);
    EXPECT_EQ(Voice().PortaSpeed, c.portaSpeed);
  }
}

// Arpeggio J37 at speed 6 plays ticks at the note's step times 2^(0/12), 2^(3/12), 2^(7/12):
// 25091, 29838, 37594, each twice, 128 frames each; the period does not change.
TEST_F(S3mEffectsTest, Arpeggio) {
  S3mWriter w;
  w.Instrument(1, {.data = Playable(std::vector<uint8_t>(2000, 129))});
  PlayRows(w, {{.note = C4, .instrument = 1, .command = 'J', .info = 0x37}});
  EXPECT_EQ(Voice().Position, 128u * 2 * (25091 + 29838 + 37594));
  EXPECT_EQ(Voice().Period, 1696);
}

// Sample offset O10 starts 4096 bytes in; an offset past the end of a sample without a loop
// leaves the row silent and clears the channel's bit.
TEST_F(S3mEffectsTest, SampleOffset) {
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  w.Instrument(2, {.data = Playable(std::vector<uint8_t>(5000, 255))});
  PlayRows(w, {{.note = C4, .instrument = 1, .command = 'O', .info = 0x10}});
  EXPECT_EQ(Voice().Position, (4096u << 16) + 768u * 25091);

  UnloadSong();
  PlayRows(w, {{.note = C4, .instrument = 2, .command = 'O', .info = 0x20}});
  EXPECT_EQ(Voice().Position, 8192u << 16);
  EXPECT_EQ(Records()[0].mask, 0u);
  EXPECT_EQ(Word(0), 0);
}

// A and T change the row length at once: the channels before the command keep the old length,
// the one with it and those after use the new one, and the row ends where channel 15's pass
// ends. A00, A28 and T14 change nothing.
TEST_F(S3mEffectsTest, SpeedAndTempoChangeTheRowMidway) {
  const struct {
    char command;
    uint8_t info;
    uint32_t rowLength, speed, tempo;
  } cases[] = {
      {'A', 0x02, 512, 2, 125},   {'A', 0x00, 1536, 6, 125}, {'A', 0x28, 1536, 6, 125},
      {'A', 0x1F, 7936, 31, 125}, {'T', 0x14, 1536, 6, 125}, {'T', 0xFA, 768, 6, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << int{c.info});
    S3mWriter w;
    w.Instrument(1, Constant(129, 20000));
    for (int ch = 0; ch < 16; ++ch) {
      S3mCell cell{.note = C4, .instrument = 1};
      if (ch == 5) cell = {.note = C4, .instrument = 1, .command = c.command, .info = c.info};
      if (ch == 15) cell = {.note = C4, .instrument = 1, .command = 'C'};
      w.Cell(0, 0, ch, cell);
    }
    UnloadSong();
    Play(w);
    UseReferenceRowLength(1536);
    ASSERT_EQ(Render(), 1);
    EXPECT_EQ(Engine.RowLength, c.rowLength);
    EXPECT_EQ(Engine.Speed, c.speed);
    EXPECT_EQ(Engine.Tempo, c.tempo);
    EXPECT_EQ(Engine.RenderedValues, c.rowLength);
    EXPECT_EQ(Engine.Voices[4].Position, 768u * 25091);
    EXPECT_EQ(Engine.Voices[6].Position, c.rowLength / 2 * 25091);
    if (c.rowLength == 512) {
      EXPECT_EQ(Word(100), 8 * 64) << "left: channels 0-7";
      EXPECT_EQ(Word(101), 8 * 64) << "right: channels 8-15";
      EXPECT_EQ(Word(1000), 5 * 64) << "past the new row end only channels 0-4";
      EXPECT_EQ(Word(1001), 0);
    }
  }
}

// V sets the global volume (at most 64) for the amplitudes worked out from then on: the
// channel that carries it and the later ones, in this row and the next.
TEST_F(S3mEffectsTest, GlobalVolume) {
  S3mWriter w;
  w.Instrument(1, Constant(129, 20000));
  w.Cell(0, 0, 0, {.note = C4, .instrument = 1});
  w.Cell(0, 0, 1, {.note = C4, .instrument = 1, .command = 'V', .info = 0x20});
  w.Cell(0, 0, 8, {.note = C4, .instrument = 1});
  w.Cell(0, 2, 1, {.command = 'V', .info = 0x80});
  Play(w);
  UseReferenceRowLength(1536);
  ASSERT_EQ(Render(), 0);
  const int want[3][2] = {{64 + 32, 32}, {32 + 32, 32}, {32 + 64, 64}};
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(Word(r * 1536), want[r][0]) << r;
    EXPECT_EQ(Word(r * 1536 + 1), want[r][1]) << r;
  }
  EXPECT_EQ(Engine.GlobalVolume, 64u);
}

// Order jumps and pattern breaks, by the order index of every row played: B names the order
// whose next one follows the pattern in play, backward only once per song; C goes on at row
// 10x + y of the next order (past 63: the order after it), the last C of a row counting; a C
// on a row the buffer end cuts takes effect when the next call completes the row.
TEST_F(S3mEffectsTest, OrderJumpsAndPatternBreaks) {
  struct Command {
    int pattern, row, channel;
    char command;
    uint8_t info;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> orders;
    std::vector<Command> commands;
    std::vector<std::pair<uint32_t, size_t>> runs;  // (order index, rows)
  } cases[] = {
      {"B00 on the last row", {0, 1}, {{1, 63, 0, 'B', 0}}, {{0, 64}, {1, 63}, {0, 1}, {1, 64}}},
      {"B02 on row 10", {0, 1, 2, 3}, {{0, 10, 0, 'B', 2}}, {{0, 10}, {2, 54}, {3, 64}}},
      {"C12", {0, 1, 2}, {{0, 0, 0, 'C', 0x12}}, {{0, 1}, {1, 52}, {2, 64}}},
      {"C70", {0, 1, 2}, {{0, 0, 0, 'C', 0x70}}, {{0, 1}, {2, 64}}},
      {"C1A", {0, 1, 2}, {{0, 0, 0, 'C', 0x1A}}, {{0, 1}, {1, 44}, {2, 64}}},
      {"C05 C10",
       {0, 1, 2},
       {{0, 0, 2, 'C', 0x05}, {0, 0, 7, 'C', 0x10}},
       {{0, 1}, {1, 54}, {2, 64}}},
      {"B02 C05", {0, 1, 2, 3}, {{0, 0, 0, 'B', 2}, {0, 0, 1, 'C', 0x05}}, {{2, 1}, {3, 59}}},
      {"C05 on a cut row", {0, 1, 2}, {{0, 5, 0, 'C', 0x05}}, {{0, 6}, {1, 59}, {2, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    S3mWriter w;
    w.Orders(c.orders);
    for (const Command& k : c.commands) {
      w.Cell(k.pattern, k.row, k.channel, {.command = k.command, .info = k.info});
    }
    UnloadSong();
    Play(w);
    UseReferenceRowLength(1536);
    RenderToEnd(100);
    std::vector<std::pair<uint32_t, size_t>> runs;
    for (const test::RowRecord& r : Records()) {
      if (runs.empty() || runs.back().first != r.order) runs.emplace_back(r.order, 0);
      ++runs.back().second;
    }
    EXPECT_EQ(runs, c.runs);
  }
}

}  // namespace
}  // namespace corvina
