#include "engine/tracker/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/pitch_tables.h"
#include "engine/tracker/tracker_mixer.h"

namespace corvina {
namespace {

// Clocks that turn periods into rates: a PAL Amiga's periods, as ProTracker played them, and
// Scream Tracker's periods, four times finer.
constexpr uint64_t AMIGA_CLOCK = 3546895;
constexpr uint64_t ST3_CLOCK = 14317056;
// MultiTracker's C of period 428 is at 8363 Hz.
constexpr uint64_t MTM_CLOCK = 3579545;

// Scream Tracker's periods of octave 0, C to B; an octave up halves them.
constexpr int32_t ST3_PERIODS[12] = {1712, 1616, 1524, 1440, 1356, 1280,
                                     1208, 1140, 1076, 1016, 960,  907};

// S3M periods are kept in sixteenths of Scream Tracker's, fine enough for the exact pitches of
// songs written by other trackers; its slides move them in its own units times this.
constexpr int32_t S3M_FINE = 16;

// Porta limits: ProTracker's table spans periods 113-856; songs of later trackers reach an
// octave beyond on either side, so those limits are kept a little wider.
constexpr int32_t MOD_MIN_PERIOD = 28;
constexpr int32_t MOD_MAX_PERIOD = 6848;
constexpr int32_t S3M_MIN_PERIOD = 64 * S3M_FINE;
constexpr int32_t S3M_MAX_PERIOD = 32767 * S3M_FINE;

constexpr uint32_t ROWS = 64;
constexpr size_t MOD_CELL_BYTES = 4;
constexpr int64_t MTM_C_NOTE = 24;
constexpr uint64_t MTM_C_PERIOD = 428;
constexpr uint32_t S3M_CHANNELS = 32;
constexpr uint8_t S3M_NOTE_CUT = 0xEF;  // 254 with its nibbles exchanged
constexpr uint8_t S3M_NO_NOTE = 0xFF;
constexpr uint8_t S3M_NO_VOLUME = 0xFF;
constexpr int32_t CENTRE = 128;
constexpr uint32_t UNITY_RATIO = 480;  // PitchRatioTable's 1.0

// Gains: a channel at full volume and centre adds its samples times GAIN_UNIT; the mix is
// shifted back by GAIN_SHIFT.
constexpr int32_t GAIN_SHIFT = 12;
constexpr int32_t GAIN_UNIT = 1 << GAIN_SHIFT;
// A channel's gain is this over the root of the channels the song uses: loud songs of a few
// channels seldom reach full scale, many quiet channels are not lost.
constexpr double MIX_LEVEL = 0.5;

// The effects by their letters and numbers.
namespace mod {
enum : uint32_t {
  ARPEGGIO = 0x0,
  PORTA_UP = 0x1,
  PORTA_DOWN = 0x2,
  TONE_PORTA = 0x3,
  VIBRATO = 0x4,
  TONE_PORTA_SLIDE = 0x5,
  VIBRATO_SLIDE = 0x6,
  TREMOLO = 0x7,
  PANNING = 0x8,
  OFFSET = 0x9,
  VOLUME_SLIDE = 0xA,
  JUMP = 0xB,
  VOLUME = 0xC,
  BREAK = 0xD,
  EXTENDED = 0xE,
  SPEED = 0xF,
};
}  // namespace mod

namespace s3m {
enum : uint32_t {
  SPEED = 1,  // A
  JUMP = 2,
  BREAK = 3,
  VOLUME_SLIDE = 4,
  PORTA_DOWN = 5,
  PORTA_UP = 6,
  TONE_PORTA = 7,
  VIBRATO = 8,
  TREMOR = 9,
  ARPEGGIO = 10,
  VIBRATO_SLIDE = 11,
  TONE_PORTA_SLIDE = 12,
  OFFSET = 15,
  RETRIGGER = 17,
  TREMOLO = 18,
  SPECIAL = 19,
  TEMPO = 20,
  FINE_VIBRATO = 21,
  GLOBAL_VOLUME = 22,
  PANNING = 24,  // X
};
}  // namespace s3m

uint32_t High(uint32_t b) {
  return (b >> 4) & 0x0F;
}
uint32_t Low(uint32_t b) {
  return b & 0x0F;
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// A value of a vibrato or tremolo waveform at position 0-63, -255..255.
int32_t Wave(uint8_t waveform, uint8_t position, uint32_t& noise) {
  const uint32_t p = position & 63;
  switch (waveform & 3) {
    case 1:  // ramp down
      return 255 - static_cast<int32_t>(p) * 8;
    case 2:  // square
      return p < 32 ? 255 : -255;
    case 3:  // random, from a fixed sequence
      noise = noise * 1103515245u + 12345u;
      return static_cast<int32_t>((noise >> 16) % 511) - 255;
    default:
      return VibratoTable[p];
  }
}

class Player {
 public:
  explicit Player(const EngineContext& c)
      : song_(c.song),
        t_(c.state.Tracker),
        st_(c.state),
        rate_(std::max<uint32_t>(c.format.SampleRate, 1)),
        stereo_(c.format.OutputChannels == 2),
        tempoScale_(std::max<uint32_t>(c.format.TempoScale, 10)),
        s3m_(c.song.SongKind == SONG_S3M),
        mtm_(c.song.SongKind == SONG_MTM),
        modPeriods_(c.song.SongKind == SONG_MOD && c.song.LoadedFor == PlaybackMode::Tracker),
        st3Periods_(c.song.SongKind == SONG_S3M && (c.song.TrackerVersion >> 12) == 1) {}

  bool Alloc();
  void Reset();
  int Render(uint8_t* buffer, bool wide);

 private:
  // Song layout.
  uint32_t Rows() const {
    if (!mtm_) return ROWS;
    return std::min<uint32_t>(song_.TrackRows, ROWS);
  }
  uint32_t PatternAt(uint32_t order) const {
    return order < song_.Orders.size() ? song_.Orders[order] : 255;
  }
  bool FindPlayableOrder(uint32_t& order) const;
  bool ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, TrackerChannel& ch) const;

  // Time.
  bool NextTick();
  bool NextRow();
  uint32_t TickFrames();
  bool Visited(uint32_t order, uint32_t row) const;
  void MarkVisited(uint32_t order, uint32_t row);
  void ClearVisited(uint32_t order, uint32_t fromRow, uint32_t toRow);

  // Rows and ticks.
  void StartRow();
  void StartChannel(TrackerChannel& ch, uint32_t channel);
  void ChannelNote(TrackerChannel& ch);
  void FirstTickEffect(TrackerChannel& ch);
  void LaterTickEffect(TrackerChannel& ch);
  void ModExtended(TrackerChannel& ch, bool first);
  void S3mSpecial(TrackerChannel& ch, bool first);
  void Trigger(TrackerChannel& ch);
  void UpdateOutput(TrackerChannel& ch);

  // Effects shared by the formats, in their units.
  int32_t NotePeriod(const TrackerChannel& ch, uint32_t note) const;
  uint64_t StepOf(int32_t period, int32_t finetune) const;
  void SlidePeriod(TrackerChannel& ch, int32_t delta);
  void TonePorta(TrackerChannel& ch);
  void Vibrato(TrackerChannel& ch, int shift);
  void Tremolo(TrackerChannel& ch);
  void Arpeggio(TrackerChannel& ch);
  void VolumeSlide(TrackerChannel& ch, uint32_t param);
  void S3mVolumeSlide(TrackerChannel& ch, uint32_t param, bool first);
  void S3mPorta(TrackerChannel& ch, uint32_t param, bool up, bool first);
  void Retrigger(TrackerChannel& ch, uint32_t param);
  void PatternLoop(TrackerChannel& ch, uint32_t count);
  uint32_t Memory(TrackerChannel& ch, uint32_t param) const;

  // Mixing.
  void MixTick(int32_t* mix, uint32_t frames);
  int32_t ComputeGain() const;
  uint32_t UsedChannels() const;
  bool SevenBitPanning() const;

  const LoadedSong& song_;
  TrackerState& t_;
  EngineState& st_;
  uint32_t rate_;
  bool stereo_;
  uint32_t tempoScale_;
  bool s3m_;
  bool mtm_;
  bool modPeriods_;  // MOD cells hold periods, not note indexes
  bool st3Periods_;  // S3M written by Scream Tracker: its coarse periods
  bool wide_ = true;
  uint32_t noise_ = 0x1234567;
};

// --- Samples ---------------------------------------------------------------------------------

// The held data of sample i, or none.
const Block* SampleBlock(const LoadedSong& song, size_t i) {
  const Block* b = nullptr;
  switch (song.SongKind) {
    case SONG_MOD:
      if (i < song.ModSamples.size()) b = &song.ModSamples[i];
      break;
    case SONG_S3M:
      if (i < song.S3mSamples.size()) b = &song.S3mSamples[i];
      break;
    case SONG_MTM:
      if (i < song.MtmSamples.size()) b = &song.MtmSamples[i];
      break;
    default:
      break;
  }
  return b != nullptr && !b->empty() ? b : nullptr;
}

// Frames of sample i that its data holds.
uint32_t FramesOf(const SampleInfo& info, const Block& data) {
  const size_t width = (info.SixteenBit ? size_t{2} : size_t{1}) * (info.Stereo ? 2 : 1);
  return static_cast<uint32_t>(std::min<size_t>(info.Length, data.size() / width));
}

int16_t SampleValue(const Block& data, size_t index, const SampleInfo& info) {
  if (info.SixteenBit) {
    const auto raw = static_cast<uint16_t>(data[2 * index] | (data[2 * index + 1] << 8));
    return static_cast<int16_t>(info.Unsigned ? raw ^ 0x8000u : raw);
  }
  const uint8_t raw = data[index];
  return static_cast<int16_t>(static_cast<int8_t>(info.Unsigned ? raw ^ 0x80u : raw) * 256);
}

bool Player::Alloc() {
  const size_t count = song_.Samples.size();
  size_t values = 0;
  for (size_t i = 0; i < count; ++i) {
    if (const Block* data = SampleBlock(song_, i)) {
      values += size_t{FramesOf(song_.Samples[i], *data)} * (song_.Samples[i].Stereo ? 2 : 1);
    }
  }
  try {
    t_.SampleData.assign(values, 0);
    t_.Samples.assign(count, TrackerSample{});
    const uint32_t channels = s3m_ ? S3M_CHANNELS : std::min<uint32_t>(song_.ChannelCount, 32);
    t_.Channels.assign(channels, TrackerChannel{});
    t_.Mix.assign(AUDIO_BUFFER_SIZE * 2, 0);
    t_.Visited.assign(size_t{std::min<uint32_t>(song_.SongLength, 65536)} * ROWS, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Every sample as 16-bit values, stereo ones interleaved, loops inside the data.
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const SampleInfo& info = song_.Samples[i];
    TrackerSample& s = t_.Samples[i];
    s.Volume = std::min<int32_t>(info.Volume, 64);
    s.Finetune = info.Finetune;
    s.C2spd = info.C2spd != 0 ? info.C2spd : 8363;
    const Block* data = SampleBlock(song_, i);
    if (data == nullptr) continue;
    const uint32_t frames = FramesOf(info, *data);
    s.Offset = static_cast<uint32_t>(at);
    s.Length = frames;
    s.Stereo = info.Stereo;
    s.LoopStart = std::min(info.LoopStart, frames);
    // MultiTracker's loop end is the loop's last byte.
    const uint32_t loopEnd =
        song_.SongKind == SONG_MTM && info.LoopEnd > 0 ? info.LoopEnd - 1 : info.LoopEnd;
    s.LoopEnd = std::min(loopEnd, frames);
    s.Looped = info.Looped && s.LoopEnd > s.LoopStart;
    for (uint32_t f = 0; f < frames; ++f) {
      if (info.Stereo) {
        t_.SampleData[at++] = SampleValue(*data, f, info);
        t_.SampleData[at++] = SampleValue(*data, size_t{info.Length} + f, info);
      } else {
        t_.SampleData[at++] = SampleValue(*data, f, info);
      }
    }
  }
  return true;
}

// --- Position --------------------------------------------------------------------------------

// Moves `order` past S3M's skip markers; false at the song's end (past the last order, an end
// marker, a pattern the song does not have).
bool Player::FindPlayableOrder(uint32_t& order) const {
  const uint32_t length =
      std::min<uint32_t>(song_.SongLength, static_cast<uint32_t>(t_.Visited.size() / ROWS));
  while (order < length && s3m_ && PatternAt(order) == 254) ++order;
  if (order >= length) return false;
  const uint32_t pattern = PatternAt(order);
  if (s3m_) return pattern < song_.PatternCount && pattern != 255;
  return pattern < 254 && (song_.SongKind != SONG_MOD || order < 128);
}

bool Player::Visited(uint32_t order, uint32_t row) const {
  const size_t i = size_t{order} * ROWS + row;
  return i < t_.Visited.size() && t_.Visited[i] != 0;
}

void Player::MarkVisited(uint32_t order, uint32_t row) {
  const size_t i = size_t{order} * ROWS + row;
  if (i < t_.Visited.size()) t_.Visited[i] = 1;
}

void Player::ClearVisited(uint32_t order, uint32_t fromRow, uint32_t toRow) {
  for (uint32_t r = fromRow; r <= toRow && r < ROWS; ++r) {
    const size_t i = size_t{order} * ROWS + r;
    if (i < t_.Visited.size()) t_.Visited[i] = 0;
  }
}

void Player::Reset() {
  t_.Order = 0;
  t_.Row = 0;
  t_.Tick = 0;
  t_.Repeating = false;
  t_.DelayRows = 0;
  t_.Speed = std::max<uint32_t>(static_cast<uint32_t>(song_.InitialSpeed), 1);
  t_.Tempo = std::max<uint32_t>(static_cast<uint32_t>(song_.InitialTempo), 32);
  t_.GlobalVolume = s3m_ ? std::min<uint32_t>(song_.GlobalVolume, 64) : 64;
  t_.JumpPending = t_.BreakPending = t_.LoopPending = false;
  t_.FramesLeftInTick = 0;
  t_.FramesRendered = 0;
  std::fill(t_.Visited.begin(), t_.Visited.end(), uint8_t{0});
  for (size_t j = 0; j < t_.Channels.size(); ++j) {
    TrackerChannel& ch = t_.Channels[j];
    ch = TrackerChannel{};
    if (song_.SongKind == SONG_MOD) {
      // The Amiga's channels: left, right, right, left.
      ch.Pan = ((j + 1) & 2) != 0 ? 255 : 0;
    } else if (j < MAX_SONG_CHANNELS && song_.DefaultPanning[j] != NO_PANNING) {
      ch.Pan = song_.DefaultPanning[j];
    }
    if (s3m_) {
      ch.Enabled = j < MAX_SONG_CHANNELS && song_.ChannelSettings[j] < 16;
      if (!song_.StereoSong) ch.Pan = CENTRE;
    }
  }
  t_.MixGain = ComputeGain();
  t_.SevenBitPanning = !s3m_ && SevenBitPanning();
  uint32_t order = 0;
  t_.Ended = !FindPlayableOrder(order);
  t_.Order = order;
  if (!t_.Ended) MarkVisited(order, 0);
}

// The gain of one channel: louder the fewer channels share the mix, and never so loud that
// every channel at full scale could overflow the 32-bit sum.
int32_t Player::ComputeGain() const {
  uint32_t heard = 0;
  for (const TrackerChannel& ch : t_.Channels) heard += ch.Enabled ? 1 : 0;
  heard = std::max<uint32_t>(heard, 1);
  // Loudness follows the channels the song uses, not the ones its format allows.
  const double used = std::max<uint32_t>(std::min(UsedChannels(), heard), 2);
  double gain = MIX_LEVEL / std::sqrt(used);
  // Scream Tracker's master volume; at 32 an S3M is about as loud as a MOD.
  if (s3m_) gain *= std::clamp<double>(song_.MasterVolume, 16, 127) / 32.0;
  gain = std::min(gain, 1.0);
  const double limit = 2147483647.0 / (2 * 32768.0 * heard);
  return static_cast<int32_t>(std::min(gain * GAIN_UNIT, limit));
}

// Channels with a note or an instrument somewhere in the song's patterns.
uint32_t Player::UsedChannels() const {
  uint32_t used = 0;
  TrackerChannel probe;
  const uint32_t patterns = std::min<uint32_t>(song_.PatternCount, 256);
  for (uint32_t j = 0; j < t_.Channels.size(); ++j) {
    bool found = false;
    for (uint32_t p = 0; p < patterns && !found; ++p) {
      for (uint32_t r = 0; r < Rows() && !found; ++r) {
        found = ReadCell(p, r, j, probe) && (probe.Note != 0 || probe.CellInstrument != 0);
      }
    }
    used += found ? 1 : 0;
  }
  return used;
}

// True when the song pans with 8xx and never beyond 80.
bool Player::SevenBitPanning() const {
  bool used = false;
  TrackerChannel probe;
  const uint32_t patterns = std::min<uint32_t>(song_.PatternCount, 256);
  for (uint32_t p = 0; p < patterns; ++p) {
    for (uint32_t r = 0; r < Rows(); ++r) {
      for (uint32_t j = 0; j < t_.Channels.size(); ++j) {
        if (!ReadCell(p, r, j, probe) || probe.Command != mod::PANNING) continue;
        if (probe.Param > 0x80) return false;
        used = true;
      }
    }
  }
  return used;
}

// Frames per tick: 2.5 seconds divided by the tempo, scaled by the tempo setting, in whole
// frames as the trackers' timers counted them.
uint32_t Player::TickFrames() {
  const uint64_t frames = uint64_t{rate_} * 250u / (uint64_t{t_.Tempo} * tempoScale_);
  return std::max<uint32_t>(static_cast<uint32_t>(frames), 1);
}

// Moves to the tick after the one just heard. False when the song has ended.
bool Player::NextTick() {
  if (t_.Tick >= t_.Speed) {
    t_.Tick = 0;
    if (t_.DelayRows > 0) {
      --t_.DelayRows;
      t_.Repeating = true;
    } else {
      t_.Repeating = false;
      if (!NextRow()) return false;
    }
  }
  const bool first = t_.Tick == 0 && !t_.Repeating;
  if (first) {
    StartRow();
  } else {
    for (TrackerChannel& ch : t_.Channels) {
      ch.OutPeriod = ch.Period;
      ch.OutVolume = ch.Volume;
      LaterTickEffect(ch);
      UpdateOutput(ch);
    }
  }
  t_.FramesLeftInTick = TickFrames();
  if (first) {
    // The row's record: where its last tick ends, as far as its speed and delay tell now.
    uint32_t mask = 0;
    for (size_t j = 0; j < t_.Channels.size() && j < 32; ++j) {
      if (t_.Channels[j].Playing && t_.Channels[j].OutVolume > 0) mask |= 1u << j;
    }
    const uint64_t rowFrames = uint64_t{t_.FramesLeftInTick} * t_.Speed * (1 + t_.DelayRows);
    const uint64_t bytesPerSample = wide_ ? 2 : 1;
    st_.WritePositionRecord(
        mask, t_.Order, static_cast<uint32_t>((t_.FramesRendered + rowFrames) * bytesPerSample));
  }
  ++t_.Tick;
  return true;
}

// Where the row just played leads: a pattern loop, a jump or break, or the next row. False
// when play would pass the song's end or come back to a row it has played (a song that repeats
// itself ends after one pass).
bool Player::NextRow() {
  uint32_t order = t_.Order;
  uint32_t row = t_.Row;
  if (t_.LoopPending) {
    ClearVisited(order, t_.LoopRow, row);
    row = t_.LoopRow;
  } else if (t_.JumpPending || t_.BreakPending) {
    order = t_.JumpPending ? t_.JumpOrder : order + 1;
    row = t_.BreakPending ? t_.BreakRow : 0;
  } else if (++row >= Rows()) {
    ++order;
    row = 0;
  }
  t_.LoopPending = t_.JumpPending = t_.BreakPending = false;
  if (!FindPlayableOrder(order)) return false;
  if (row >= Rows()) row = 0;
  if (Visited(order, row)) return false;
  MarkVisited(order, row);
  t_.Order = order;
  t_.Row = row;
  return true;
}

bool Player::ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, TrackerChannel& ch) const {
  ch.Note = 0;
  ch.CellInstrument = 0;
  ch.CellVolume = -1;
  ch.Command = 0;
  ch.Param = 0;
  if (row >= Rows()) return false;
  switch (song_.SongKind) {
    case SONG_MOD: {
      const size_t at =
          ((size_t{pattern} * ROWS + row) * song_.ChannelCount + channel) * MOD_CELL_BYTES;
      if (at + MOD_CELL_BYTES > song_.ModPatterns.size()) return false;
      const uint8_t* c = &song_.ModPatterns[at];
      // A song read for tracker playback keeps its periods; one read for the original rules
      // has note indexes (255: a period no note has).
      ch.Note = modPeriods_ ? ((c[0] & 0x0Fu) << 8) | c[1] : c[1] != 255 ? c[1] : 0;
      ch.CellInstrument = (c[0] & 0xF0u) | (c[2] >> 4u);
      ch.Command = c[2] & 0x0Fu;
      ch.Param = c[3];
      return true;
    }
    case SONG_MTM: {
      const size_t entry = (size_t{pattern} * 32 + channel) * 2;
      if (channel >= 32 || entry + 2 > song_.MtmSequence.size()) return false;
      const uint32_t track =
          song_.MtmSequence[entry] | (uint32_t{song_.MtmSequence[entry + 1]} << 8);
      const size_t at = (size_t{track} - 1) * song_.TrackRows * 3 + size_t{row} * 3;
      if (track == 0 || at + 3 > song_.MtmTracks.size()) return false;
      const uint8_t* c = &song_.MtmTracks[at];
      ch.Note = c[0] >> 2u;
      ch.CellInstrument = (c[0] & 3u) * 16u + (c[1] >> 4u);
      ch.Command = c[1] & 0x0Fu;
      ch.Param = c[2];
      return true;
    }
    case SONG_S3M: {
      if (pattern >= song_.S3mPatterns.size() || channel >= S3M_GRID_CHANNELS) return false;
      const Block& grid = song_.S3mPatterns[pattern];
      if (grid.size() != S3M_GRID_SIZE) return false;
      const uint8_t* c = &grid[(size_t{row} * S3M_GRID_CHANNELS + channel) * S3M_CELL_SIZE];
      ch.Note = c[0] == S3M_NO_NOTE ? 0 : c[0] == S3M_NOTE_CUT ? S3M_NOTE_CUT : c[0] + 1u;
      ch.CellInstrument = c[1];
      ch.CellVolume = c[2] == S3M_NO_VOLUME ? -1 : c[2];
      ch.Command = c[3];
      ch.Param = c[4];
      return true;
    }
    default:
      return false;
  }
}

// --- Rows ------------------------------------------------------------------------------------

void Player::StartRow() {
  const uint32_t pattern = PatternAt(t_.Order);
  // Every channel's row start before any of the row is heard: a speed or tempo set on any
  // channel holds for the whole row.
  for (size_t j = 0; j < t_.Channels.size(); ++j) {
    TrackerChannel& ch = t_.Channels[j];
    ReadCell(pattern, t_.Row, static_cast<uint32_t>(j), ch);
    StartChannel(ch, static_cast<uint32_t>(j));
  }
  for (TrackerChannel& ch : t_.Channels) UpdateOutput(ch);
}

void Player::StartChannel(TrackerChannel& ch, uint32_t) {
  ch.OutPeriod = ch.Period;
  ch.OutVolume = ch.Volume;
  ch.DelayTick = 0;
  const bool delayed = s3m_ ? ch.Command == s3m::SPECIAL && High(Memory(ch, ch.Param)) == 0xD
                            : ch.Command == mod::EXTENDED && High(ch.Param) == 0xD;
  const uint32_t delay = delayed ? Low(s3m_ ? Memory(ch, ch.Param) : ch.Param) : 0;
  if (delay > 0) {
    ch.DelayTick = delay;  // the note, instrument and volume wait for their tick
  } else {
    ChannelNote(ch);
  }
  FirstTickEffect(ch);
}

// The cell's instrument, note and volume.
void Player::ChannelNote(TrackerChannel& ch) {
  const bool tonePorta = s3m_
                             ? ch.Command == s3m::TONE_PORTA || ch.Command == s3m::TONE_PORTA_SLIDE
                             : ch.Command == mod::TONE_PORTA || ch.Command == mod::TONE_PORTA_SLIDE;
  if (ch.CellInstrument != 0) {
    // An instrument sets its volume at once; its sample plays from the next note on.
    ch.Instrument = ch.CellInstrument;
    const size_t i = size_t{ch.Instrument} - 1;
    if (i < t_.Samples.size()) {
      ch.Volume = t_.Samples[i].Volume;
      ch.Finetune = t_.Samples[i].Finetune;
      ch.C2spd = t_.Samples[i].C2spd;
    }
  }
  if (ch.Note == S3M_NOTE_CUT && s3m_) {
    ch.Playing = false;
  } else if (ch.Note != 0) {
    if (tonePorta && ch.Playing) {
      ch.PortaTarget = NotePeriod(ch, ch.Note);
    } else {
      Trigger(ch);
    }
  }
  if (ch.CellVolume >= 0) ch.Volume = std::min(ch.CellVolume, 64);
  ch.OutVolume = ch.Volume;
}

// Starts the note of the cell with the channel's instrument (a note without an instrument plays
// the channel's sample at its volume).
void Player::Trigger(TrackerChannel& ch) {
  ch.Period = ch.OutPeriod = NotePeriod(ch, ch.Note);
  ch.PortaTarget = ch.Period;
  const size_t i = size_t{ch.Instrument} - 1;
  const bool hasData = ch.Instrument != 0 && i < t_.Samples.size() && t_.Samples[i].Length != 0;
  ch.Sample = hasData ? static_cast<int16_t>(i) : TRACKER_NO_SAMPLE;
  ch.Playing = hasData && ch.Period > 0;
  ch.Position = 0;
  ch.RetriggerCount = 0;
  ch.TremorCount = 0;
  ch.TremorOn = true;
  if ((ch.Vibrato.Waveform & 4) == 0) ch.Vibrato.Position = 0;
  if ((ch.Tremolo.Waveform & 4) == 0) ch.Tremolo.Position = 0;
  // A sample offset on the note's row.
  const bool offset = s3m_ ? ch.Command == s3m::OFFSET : ch.Command == mod::OFFSET;
  if (offset && ch.Playing) {
    if (ch.Param != 0) ch.OffsetMemory = ch.Param;
    const TrackerSample& s = t_.Samples[i];
    const uint32_t frame = ch.OffsetMemory * 256;
    if (frame < s.Length) {
      ch.Position = uint64_t{frame} << 32;
    } else if (s.Looped) {
      ch.Position = uint64_t{s.LoopStart} << 32;
    } else {
      ch.Playing = false;
    }
  }
}

// The period of a note for the channel's sample: MOD and MTM from the fine period table with
// the sample's finetune, S3M as Scream Tracker computes it from the instrument's C2SPD.
int32_t Player::NotePeriod(const TrackerChannel& ch, uint32_t note) const {
  if (s3m_) {
    const uint32_t n = note - 1;  // semitone in the high nibble, octave in the low one
    const uint32_t semitone = std::min<uint32_t>(n >> 4, 11);
    const uint32_t octave = n & 0x0F;
    const uint64_t c2spd = std::max<uint32_t>(ch.C2spd, 1);
    if (st3Periods_) {
      // Scream Tracker's own periods, from its table of octave 0.
      const uint64_t base = uint64_t{static_cast<uint32_t>(ST3_PERIODS[semitone])} << 4 >> octave;
      return static_cast<int32_t>(8363 * base / c2spd * S3M_FINE);
    }
    // Songs of other trackers were heard at the exact pitch of their notes.
    const auto ratio =
        static_cast<uint64_t>(Tables.PitchRatioTable[UNITY_RATIO + 8 * size_t{semitone}]);
    const uint64_t base = (uint64_t{8363} * 16 * S3M_FINE * ST3_PERIODS[0] << 16) / ratio >> octave;
    return static_cast<int32_t>((base + c2spd / 2) / c2spd);
  }
  // The period as written; the sample's finetune moves the rate (StepOf).
  if (modPeriods_) return static_cast<int32_t>(note);
  if (mtm_) {
    // MultiTracker's note 24 is the C of period 428, the others equally tempered from it.
    const int64_t index = int64_t{UNITY_RATIO} + 8 * (int64_t{note} - MTM_C_NOTE) + ch.Finetune;
    const auto ratio = static_cast<uint64_t>(
        Tables
            .PitchRatioTable[static_cast<size_t>(std::clamp<int64_t>(index, 0, MAX_PITCH_INDEX))]);
    return static_cast<int32_t>((uint64_t{MTM_C_PERIOD} * 65536 + ratio / 2) / ratio);
  }
  // Note indexes of the period table (a song read for the original rules).
  const int64_t fine = std::clamp<int64_t>(int64_t{note} * 8 + ch.Finetune, 0, FINE_PERIODS - 1);
  return Tables.FinePeriodTable[static_cast<size_t>(fine)];
}

// 32.32 frames of sample per output frame for a period; a MOD sample's finetune (eighths of a
// semitone) raises or lowers the rate exactly.
uint64_t Player::StepOf(int32_t period, int32_t finetune) const {
  if (period <= 0) return 0;
  uint64_t clock = s3m_ ? ST3_CLOCK * S3M_FINE : mtm_ ? MTM_CLOCK : AMIGA_CLOCK;
  if (modPeriods_ && finetune != 0) {
    const auto ratio = static_cast<uint64_t>(
        Tables.PitchRatioTable[static_cast<size_t>(static_cast<int32_t>(UNITY_RATIO) + finetune)]);
    clock = (clock * ratio) >> 16;
  }
  return (clock << 32) / (uint64_t{static_cast<uint32_t>(period)} * rate_);
}

// Effect memory: S3M repeats a channel's last nonzero info byte for an info byte of 0.
uint32_t Player::Memory(TrackerChannel& ch, uint32_t param) const {
  if (!s3m_) return param;
  if (param != 0) ch.LastParam = param;
  return ch.LastParam;
}

// --- Effects ---------------------------------------------------------------------------------

void Player::FirstTickEffect(TrackerChannel& ch) {
  const uint32_t p = ch.Param;
  if (!s3m_) {
    switch (ch.Command) {
      case mod::TONE_PORTA:
        if (p != 0) ch.PortaSpeed = p;
        break;
      case mod::VIBRATO:
        if (High(p) != 0) ch.Vibrato.Speed = static_cast<uint8_t>(High(p));
        if (Low(p) != 0) ch.Vibrato.Depth = static_cast<uint8_t>(Low(p));
        break;
      case mod::TREMOLO:
        if (High(p) != 0) ch.Tremolo.Speed = static_cast<uint8_t>(High(p));
        if (Low(p) != 0) ch.Tremolo.Depth = static_cast<uint8_t>(Low(p));
        break;
      case mod::PANNING:
        // Songs whose 8xx never pass 80 were written for trackers that placed 80 right.
        ch.Pan = t_.SevenBitPanning ? static_cast<int32_t>(std::min<uint32_t>(p, 0x80) * 255 / 128)
                                    : static_cast<int32_t>(p);
        break;
      case mod::JUMP:
        t_.JumpPending = true;
        t_.JumpOrder = p;
        break;
      case mod::VOLUME:
        ch.Volume = ch.OutVolume = std::min<int32_t>(static_cast<int32_t>(p), 64);
        break;
      case mod::BREAK: {
        const uint32_t row = High(p) * 10 + Low(p);
        t_.BreakPending = true;
        t_.BreakRow = row < ROWS ? row : 0;
        break;
      }
      case mod::EXTENDED:
        ModExtended(ch, true);
        break;
      case mod::SPEED:
        // F00 does nothing here; ProTracker stopped the song on it, later players ignore it.
        if (p != 0 && p < 32) t_.Speed = p;
        if (p >= 32) t_.Tempo = p;
        break;
      default:
        break;
    }
    return;
  }
  switch (ch.Command) {
    case s3m::SPEED:
      if (p != 0) t_.Speed = p;
      break;
    case s3m::JUMP:
      t_.JumpPending = true;
      t_.JumpOrder = p;
      break;
    case s3m::BREAK: {
      const uint32_t row = High(p) * 10 + Low(p);
      t_.BreakPending = true;
      t_.BreakRow = row < ROWS ? row : 0;
      break;
    }
    case s3m::VOLUME_SLIDE:
    case s3m::VIBRATO_SLIDE:
    case s3m::TONE_PORTA_SLIDE:
      S3mVolumeSlide(ch, Memory(ch, p), true);
      break;
    case s3m::PORTA_DOWN:
      S3mPorta(ch, Memory(ch, p), false, true);
      break;
    case s3m::PORTA_UP:
      S3mPorta(ch, Memory(ch, p), true, true);
      break;
    case s3m::TONE_PORTA:
      if (p != 0) ch.PortaSpeed = p;
      break;
    case s3m::VIBRATO:
    case s3m::FINE_VIBRATO:
      if (High(p) != 0) ch.Vibrato.Speed = static_cast<uint8_t>(High(p));
      if (Low(p) != 0) ch.Vibrato.Depth = static_cast<uint8_t>(Low(p));
      break;
    case s3m::TREMOLO:
      Memory(ch, p);
      if (High(ch.LastParam) != 0) ch.Tremolo.Speed = static_cast<uint8_t>(High(ch.LastParam));
      if (Low(ch.LastParam) != 0) ch.Tremolo.Depth = static_cast<uint8_t>(Low(ch.LastParam));
      break;
    case s3m::TREMOR:
    case s3m::ARPEGGIO:
    case s3m::RETRIGGER:
      Memory(ch, p);
      if (ch.Command == s3m::TREMOR) LaterTickEffect(ch);  // tremor counts the first tick too
      break;
    case s3m::SPECIAL:
      S3mSpecial(ch, true);
      break;
    case s3m::TEMPO:
      if (p >= 32) t_.Tempo = p;
      break;
    case s3m::GLOBAL_VOLUME:
      t_.GlobalVolume = std::min<uint32_t>(p, 64);
      break;
    case s3m::PANNING:
      ch.Pan = p == 0xA4 ? CENTRE : static_cast<int32_t>(std::min<uint32_t>(p, 0x80) * 255 / 128);
      break;
    default:
      break;
  }
}

void Player::LaterTickEffect(TrackerChannel& ch) {
  if (ch.DelayTick != 0 && t_.Tick == ch.DelayTick && !t_.Repeating) {
    ChannelNote(ch);
    ch.DelayTick = 0;
  }
  const uint32_t p = ch.Param;
  if (!s3m_) {
    switch (ch.Command) {
      case mod::ARPEGGIO:
        if (p != 0) Arpeggio(ch);
        break;
      case mod::PORTA_UP:
        SlidePeriod(ch, -static_cast<int32_t>(p));
        break;
      case mod::PORTA_DOWN:
        SlidePeriod(ch, static_cast<int32_t>(p));
        break;
      case mod::TONE_PORTA:
        TonePorta(ch);
        break;
      case mod::VIBRATO:
        Vibrato(ch, 7);
        break;
      case mod::TONE_PORTA_SLIDE:
        TonePorta(ch);
        VolumeSlide(ch, p);
        break;
      case mod::VIBRATO_SLIDE:
        Vibrato(ch, 7);
        VolumeSlide(ch, p);
        break;
      case mod::TREMOLO:
        Tremolo(ch);
        break;
      case mod::VOLUME_SLIDE:
        VolumeSlide(ch, p);
        break;
      case mod::EXTENDED:
        ModExtended(ch, false);
        break;
      default:
        break;
    }
    return;
  }
  switch (ch.Command) {
    case s3m::VOLUME_SLIDE:
      S3mVolumeSlide(ch, ch.LastParam, false);
      break;
    case s3m::PORTA_DOWN:
      S3mPorta(ch, ch.LastParam, false, false);
      break;
    case s3m::PORTA_UP:
      S3mPorta(ch, ch.LastParam, true, false);
      break;
    case s3m::TONE_PORTA:
      TonePorta(ch);
      break;
    case s3m::VIBRATO:
      Vibrato(ch, 5);
      break;
    case s3m::FINE_VIBRATO:
      Vibrato(ch, 7);
      break;
    case s3m::TREMOR: {
      // On for x + 1 ticks, off for y + 1.
      const uint32_t on = High(ch.LastParam) + 1;
      const uint32_t off = Low(ch.LastParam) + 1;
      if (++ch.TremorCount > (ch.TremorOn ? on : off)) {
        ch.TremorOn = !ch.TremorOn;
        ch.TremorCount = 1;
      }
      if (!ch.TremorOn) ch.OutVolume = 0;
      break;
    }
    case s3m::ARPEGGIO:
      Arpeggio(ch);
      break;
    case s3m::VIBRATO_SLIDE:
      Vibrato(ch, 5);
      S3mVolumeSlide(ch, ch.LastParam, false);
      break;
    case s3m::TONE_PORTA_SLIDE:
      TonePorta(ch);
      S3mVolumeSlide(ch, ch.LastParam, false);
      break;
    case s3m::RETRIGGER:
      Retrigger(ch, ch.LastParam);
      break;
    case s3m::TREMOLO:
      Tremolo(ch);
      break;
    case s3m::SPECIAL:
      S3mSpecial(ch, false);
      break;
    default:
      break;
  }
}

void Player::ModExtended(TrackerChannel& ch, bool first) {
  const uint32_t y = Low(ch.Param);
  switch (High(ch.Param)) {
    case 0x1:  // fine porta up
      if (first) SlidePeriod(ch, -static_cast<int32_t>(y));
      break;
    case 0x2:  // fine porta down
      if (first) SlidePeriod(ch, static_cast<int32_t>(y));
      break;
    case 0x4:
      if (first) ch.Vibrato.Waveform = static_cast<uint8_t>(y);
      break;
    case 0x5:  // finetune for the row's note
      if (first) {
        ch.Finetune = y < 8 ? static_cast<int32_t>(y) : static_cast<int32_t>(y) - 16;
        if (ch.Note != 0) ch.Period = ch.OutPeriod = NotePeriod(ch, ch.Note);
      }
      break;
    case 0x6:
      if (first) PatternLoop(ch, y);
      break;
    case 0x7:
      if (first) ch.Tremolo.Waveform = static_cast<uint8_t>(y);
      break;
    case 0x8:
      if (first) ch.Pan = static_cast<int32_t>(y * 17);
      break;
    case 0x9:  // retrigger every y ticks
      if (!first && y != 0 && t_.Tick % y == 0) ch.Position = 0;
      break;
    case 0xA:
      if (first)
        ch.Volume = ch.OutVolume = std::min<int32_t>(ch.Volume + static_cast<int32_t>(y), 64);
      break;
    case 0xB:
      if (first)
        ch.Volume = ch.OutVolume = std::max<int32_t>(ch.Volume - static_cast<int32_t>(y), 0);
      break;
    case 0xC:  // note cut at tick y
      if (t_.Tick == y && !t_.Repeating) ch.Volume = ch.OutVolume = 0;
      break;
    case 0xE:  // pattern delay: the row plays y more times
      if (first && t_.DelayRows == 0) t_.DelayRows = y;
      break;
    default:  // filter, glissando, funk repeat: nothing to hear
      break;
  }
}

void Player::S3mSpecial(TrackerChannel& ch, bool first) {
  const uint32_t p = first ? Memory(ch, ch.Param) : ch.LastParam;
  const uint32_t x = Low(p);
  switch (High(p)) {
    case 0x2:  // finetune: the instrument's rate in eighths of a semitone
      if (first) {
        // x = 8 is the rate itself; each step is an eighth of a semitone.
        const size_t index = UNITY_RATIO - 8 + x;
        ch.C2spd = static_cast<uint32_t>(
            uint64_t{8363} * static_cast<uint32_t>(Tables.PitchRatioTable[index]) >> 16);
      }
      break;
    case 0x3:
      if (first) ch.Vibrato.Waveform = static_cast<uint8_t>(x);
      break;
    case 0x4:
      if (first) ch.Tremolo.Waveform = static_cast<uint8_t>(x);
      break;
    case 0x8:
      if (first && song_.StereoSong) ch.Pan = static_cast<int32_t>(x * 17);
      break;
    case 0xB:
      if (first) PatternLoop(ch, x);
      break;
    case 0xC:  // note cut at tick x
      if (t_.Tick == x && !t_.Repeating && x != 0) ch.Volume = ch.OutVolume = 0;
      break;
    case 0xE:
      if (first && t_.DelayRows == 0) t_.DelayRows = x;
      break;
    default:
      break;
  }
}

// E60 / SB0 marks the loop's start; E6x / SBx plays from there x more times.
void Player::PatternLoop(TrackerChannel& ch, uint32_t count) {
  if (count == 0) {
    ch.LoopRow = t_.Row;
    return;
  }
  if (ch.LoopCount == 0) {
    ch.LoopCount = count;
  } else if (--ch.LoopCount == 0) {
    if (s3m_) ch.LoopRow = t_.Row + 1;  // Scream Tracker starts a later loop after this one
    return;
  }
  t_.LoopPending = true;
  t_.LoopRow = ch.LoopRow;
}

void Player::SlidePeriod(TrackerChannel& ch, int32_t delta) {
  const int32_t lo = s3m_ ? S3M_MIN_PERIOD : MOD_MIN_PERIOD;
  const int32_t hi = s3m_ ? S3M_MAX_PERIOD : MOD_MAX_PERIOD;
  // MTM counts like MOD: a larger period is a lower note.
  ch.Period = ch.OutPeriod = Clamp(int64_t{ch.Period} + delta, lo, hi);
}

void Player::TonePorta(TrackerChannel& ch) {
  const int32_t speed = static_cast<int32_t>(ch.PortaSpeed) * (s3m_ ? 4 * S3M_FINE : 1);
  if (ch.Period < ch.PortaTarget) {
    ch.Period = std::min(ch.Period + speed, ch.PortaTarget);
  } else if (ch.Period > ch.PortaTarget) {
    ch.Period = std::max(ch.Period - speed, ch.PortaTarget);
  }
  ch.OutPeriod = ch.Period;
}

// The period moves by the waveform times the depth, shifted down by `shift`; the row's period
// itself stays.
void Player::Vibrato(TrackerChannel& ch, int shift) {
  const int32_t w = Wave(ch.Vibrato.Waveform, ch.Vibrato.Position, noise_);
  const int32_t scale = s3m_ ? S3M_FINE : 1;
  ch.OutPeriod = std::max(ch.Period + w * ch.Vibrato.Depth * scale / (1 << shift), 1);
  ch.Vibrato.Position = static_cast<uint8_t>((ch.Vibrato.Position + ch.Vibrato.Speed) & 63);
}

void Player::Tremolo(TrackerChannel& ch) {
  const int32_t w = Wave(ch.Tremolo.Waveform, ch.Tremolo.Position, noise_);
  ch.OutVolume = Clamp(ch.Volume + w * ch.Tremolo.Depth / 64, 0, 64);
  ch.Tremolo.Position = static_cast<uint8_t>((ch.Tremolo.Position + ch.Tremolo.Speed) & 63);
}

// The note, x and y semitones above it, in turn tick by tick.
void Player::Arpeggio(TrackerChannel& ch) {
  const uint32_t p = s3m_ ? ch.LastParam : ch.Param;
  const uint32_t k = t_.Tick % 3;
  const uint32_t semitones = k == 0 ? 0 : k == 1 ? High(p) : Low(p);
  const auto ratio =
      static_cast<uint64_t>(Tables.PitchRatioTable[UNITY_RATIO + 8 * size_t{semitones}]);
  ch.OutPeriod = static_cast<int32_t>((uint64_t{static_cast<uint32_t>(ch.Period)} << 16) / ratio);
}

// ProTracker's slide: up by x, else down by y, on every tick after the first.
void Player::VolumeSlide(TrackerChannel& ch, uint32_t param) {
  const int32_t change =
      High(param) != 0 ? static_cast<int32_t>(High(param)) : -static_cast<int32_t>(Low(param));
  ch.Volume = ch.OutVolume = Clamp(ch.Volume + change, 0, 64);
}

// Scream Tracker's D: DxF fine up and DFy fine down on the first tick, Dx0 up and D0y down on
// the others (on the first too in songs that ask for fast slides).
void Player::S3mVolumeSlide(TrackerChannel& ch, uint32_t param, bool first) {
  const uint32_t x = High(param);
  const uint32_t y = Low(param);
  int32_t change = 0;
  if (y == 0x0F && x != 0) {
    change = first ? static_cast<int32_t>(x) : 0;
  } else if (x == 0x0F && y != 0) {
    change = first ? -static_cast<int32_t>(y) : 0;
  } else if (!first || song_.FastVolumeSlides) {
    if (y == 0) {
      change = static_cast<int32_t>(x);
    } else if (x == 0) {
      change = -static_cast<int32_t>(y);
    }
  }
  ch.Volume = ch.OutVolume = Clamp(ch.Volume + change, 0, 64);
}

// Scream Tracker's E (down) and F (up): xx four period units a tick after the first; Fy and Ey
// (x of F: fine, four units; x of E: extra fine, one unit) once on the first tick.
void Player::S3mPorta(TrackerChannel& ch, uint32_t param, bool up, bool first) {
  const uint32_t x = High(param);
  int32_t amount = 0;
  if (x == 0x0F) {
    amount = first ? static_cast<int32_t>(Low(param)) * 4 * S3M_FINE : 0;
  } else if (x == 0x0E) {
    amount = first ? static_cast<int32_t>(Low(param)) * S3M_FINE : 0;
  } else if (!first) {
    amount = static_cast<int32_t>(param) * 4 * S3M_FINE;
  }
  if (amount != 0) SlidePeriod(ch, up ? -amount : amount);
}

// Scream Tracker's Q: the note again every y ticks, its volume changed as x says.
void Player::Retrigger(TrackerChannel& ch, uint32_t param) {
  const uint32_t every = Low(param);
  if (every == 0 || ++ch.RetriggerCount < every) return;
  ch.RetriggerCount = 0;
  ch.Position = 0;
  int32_t v = ch.Volume;
  switch (High(param)) {
    case 0x1:
      v -= 1;
      break;
    case 0x2:
      v -= 2;
      break;
    case 0x3:
      v -= 4;
      break;
    case 0x4:
      v -= 8;
      break;
    case 0x5:
      v -= 16;
      break;
    case 0x6:
      v = v * 2 / 3;
      break;
    case 0x7:
      v /= 2;
      break;
    case 0x9:
      v += 1;
      break;
    case 0xA:
      v += 2;
      break;
    case 0xB:
      v += 4;
      break;
    case 0xC:
      v += 8;
      break;
    case 0xD:
      v += 16;
      break;
    case 0xE:
      v = v * 3 / 2;
      break;
    case 0xF:
      v *= 2;
      break;
    default:
      break;
  }
  ch.Volume = ch.OutVolume = Clamp(v, 0, 64);
}

// This tick's step and the gains of each side.
void Player::UpdateOutput(TrackerChannel& ch) {
  ch.Step = StepOf(ch.OutPeriod, ch.Finetune);
  const int64_t volume = int64_t{ch.Enabled ? ch.OutVolume : 0} * t_.GlobalVolume;  // 0..4096
  const int64_t gain = volume * t_.MixGain / 4096;
  if (!stereo_) {
    ch.GainLeft = ch.GainRight = static_cast<int32_t>(gain);
    return;
  }
  // A linear law: what a channel adds to both sides together does not depend on where it
  // stands, so moving a channel does not make it louder; in the centre each side gets `gain`.
  const int64_t pan = ch.Pan <= CENTRE ? ch.Pan : ch.Pan + 1;  // 0..256, the centre at 128
  ch.GainLeft = static_cast<int32_t>(gain * (256 - pan) / 128);
  ch.GainRight = static_cast<int32_t>(gain * pan / 128);
}

// --- Mixing ----------------------------------------------------------------------------------

void Player::MixTick(int32_t* mix, uint32_t frames) {
  using tracker::MixVoice;
  for (TrackerChannel& ch : t_.Channels) {
    if (!ch.Playing || ch.Sample == TRACKER_NO_SAMPLE) continue;
    const TrackerSample& s = t_.Samples[static_cast<size_t>(ch.Sample)];
    const int16_t* data = t_.SampleData.data() + s.Offset;
    if (ch.GainLeft == 0 && ch.GainRight == 0) {
      ch.Playing = tracker::SkipVoice(ch, s, frames);  // silent: only time passes
    } else if (stereo_) {
      ch.Playing = s.Stereo ? MixVoice<true, true>(ch, s, data, mix, frames)
                            : MixVoice<true, false>(ch, s, data, mix, frames);
    } else {
      ch.Playing = s.Stereo ? MixVoice<false, true>(ch, s, data, mix, frames)
                            : MixVoice<false, false>(ch, s, data, mix, frames);
    }
  }
}

int Player::Render(uint8_t* buffer, bool wide) {
  wide_ = wide;
  const uint32_t outChannels = stereo_ ? 2 : 1;
  const uint32_t capacity = wide ? AUDIO_BUFFER_SIZE / 2 : AUDIO_BUFFER_SIZE;
  const uint32_t frames = capacity / outChannels;
  st_.SongLength.store(song_.SongLength, std::memory_order_relaxed);
  if (t_.Ended || t_.Mix.size() < size_t{frames} * outChannels) {
    std::memset(buffer, wide ? 0 : 0x80, AUDIO_BUFFER_SIZE);
    return 1;
  }
  int32_t* mix = t_.Mix.data();
  std::fill_n(mix, size_t{frames} * outChannels, 0);
  uint32_t done = 0;
  while (done < frames) {
    if (t_.FramesLeftInTick == 0 && !NextTick()) {
      t_.Ended = true;
      break;
    }
    const uint32_t n = std::min(t_.FramesLeftInTick, frames - done);
    MixTick(mix + size_t{done} * outChannels, n);
    done += n;
    t_.FramesLeftInTick -= n;
    t_.FramesRendered += n;
  }
  if (done == 0) {
    std::memset(buffer, wide ? 0 : 0x80, AUDIO_BUFFER_SIZE);
    return 1;
  }
  if (stereo_) {
    tracker::Saturate<true>(mix, frames, buffer, wide, GAIN_SHIFT);
  } else {
    tracker::Saturate<false>(mix, frames, buffer, wide, GAIN_SHIFT);
  }
  return 0;
}

}  // namespace

bool AllocTrackerTables(const EngineContext& context) {
  return Player(context).Alloc();
}

void ResetTracker(const EngineContext& context) {
  Player(context).Reset();
}

int RenderTracker(const EngineContext& context, uint8_t* buffer) {
  return Player(context).Render(buffer, context.format.Output16Bit);
}

}  // namespace corvina
