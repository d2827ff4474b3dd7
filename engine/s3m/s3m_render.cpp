// The S3M format on the shared frame: sixteen channels placed left or right by the song's
// channel settings, periods from the instruments' C2SPD, the global volume, and S3M's
// commands decoded into the shared effects.
#include <algorithm>
#include <cstddef>

#include "core/pitch_tables.h"
#include "engine/frame.h"
#include "engine/s3m/s3m_engine.h"

namespace corvina {
namespace {

constexpr uint32_t kChannels = 16;
constexpr uint32_t kDefaultC2spd = 8363;
constexpr uint8_t kSkipOrder = 254;
constexpr uint8_t kEndOrder = 255;
constexpr uint8_t kNoteCut = 0xEF;
constexpr uint8_t kNoNote = 0xFF;

bool CellHasNote(uint32_t note) {
  return note != 0 && note != kNoteCut && note != kNoNote;
}

class S3mFormat {
 public:
  static constexpr int32_t kMaxPitch = MAX_PERIOD;  // slides keep periods below this
  static constexpr int32_t kPitchUp = -1;           // a smaller period is a higher note
  static constexpr mix::StopAt kStop = mix::StopAt::UnloopedEnd;
  static constexpr uint32_t kMinRowLength = 2;
  static constexpr bool kClampPitchAtRowStart = false;    // periods beyond the table stay
  static constexpr bool kSlidesKeepPitchInTable = false;  // only the step lookup clamps
  static constexpr bool kTicksFromPassStart = true;
  static constexpr bool kRestPlaysWhenSilent = true;
  static constexpr bool kStateEffectsOnFreshRows = true;
  static constexpr bool kStoreRowAtSongEnd = false;
  static constexpr bool kRetriggerEndedSamples = true;
  static constexpr bool kSlideMemory = true;  // D, E and F with info 0 repeat the last one
  static constexpr bool kFineSlides = true;   // DxF, DFy, EEx, EFx, FEx, FFx act once
  using Sample = mix::UnsignedSamples;

  explicit S3mFormat(const EngineContext& c)
      : song_(c.song),
        rate_(std::max<uint32_t>(c.format.SampleRate, 1)),
        outputChannels_(c.format.OutputChannels == 2 ? 2 : 1) {}

  uint32_t SongLength() const { return song_.SongLength; }
  bool Playable(const EngineState& st) const {
    return song_.S3mHeader.size() >= S3M_HEADER_SIZE && st.Voices.size() >= kChannels;
  }
  static uint32_t Channels() { return kChannels; }

  // Orders of 254 are skipped; play ends past the last order and at a pattern the song does
  // not have (255 among them).
  bool NextPattern(uint32_t& order, uint32_t& pattern) const {
    if (order >= song_.SongLength) return false;
    while (OrderAt(order) == kSkipOrder) {
      if (++order >= song_.SongLength) return false;
    }
    pattern = OrderAt(order);
    return pattern < song_.PatternCount;
  }
  static uint32_t Rows() { return S3M_ROWS; }

  // A pattern without a grid plays as an empty one.
  bool ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, uint8_t* cell) const {
    const Block* grid = pattern < song_.S3mPatterns.size() ? &song_.S3mPatterns[pattern] : nullptr;
    if (grid == nullptr || grid->size() != S3M_GRID_SIZE) {
      std::fill_n(cell, S3M_CELL_SIZE, uint8_t{0});
    } else {
      std::copy_n(grid->data() + (size_t{row} * S3M_GRID_CHANNELS + channel) * S3M_CELL_SIZE,
                  S3M_CELL_SIZE, cell);
    }
    return true;
  }

  static DecodedCell Decode(const uint8_t* c) {
    DecodedCell d;
    d.note = c[0];
    d.sample = c[1];
    d.volume = c[2];
    d.param = c[4];
    d.present = c[3] != 0;
    d.effect = CommandEffect(c[3], c[4]);
    return d;
  }

  // A cell whose instrument number is in range restarts that instrument.
  bool NoteStarts(const DecodedCell& c) const {
    return c.sample >= 1 && c.sample <= song_.InstrumentCount;
  }
  // A note cut silences the channel until something makes it sound again.
  static bool CutsNote(const DecodedCell& c) { return c.note == kNoteCut; }

  // An instrument without sample data (or without a record) starts nothing.
  bool SamplePresent(const EngineState& st, uint32_t n) const {
    const size_t i = size_t{n} - 1;
    return i < song_.S3mSamples.size() && !song_.S3mSamples[i].empty() && i < st.Instruments.size();
  }

  // The cell's volume: the one it gives, else the instrument's default.
  static int32_t StartVolume(const ChannelVoice&, const DecodedCell& c) {
    return static_cast<int32_t>(c.volume);
  }

  // Without a note (0xFF) the sample restarts at the channel's current period.
  void StartPitch(ChannelVoice& v, const DecodedCell& c) const {
    if (CellHasNote(c.note)) {
      v.Period = static_cast<int32_t>(S3mNotePeriod(song_, static_cast<uint8_t>(c.note), v.Index));
    }
  }

  // The target is the cell's note, also when no instrument starts it.
  bool TonePortaTarget(const ChannelVoice& v, const DecodedCell& c, int32_t& target) const {
    if (!CellHasNote(c.note)) return false;
    target = static_cast<int32_t>(S3mNotePeriod(song_, static_cast<uint8_t>(c.note), v.Index));
    return true;
  }

  // Channels set to 8 or more sound on the right.
  bool IsRight(uint32_t channel) const {
    return channel < song_.ChannelSettings.size() && song_.ChannelSettings[channel] >= 8;
  }
  // A sample without a loop that has played to its end.
  static bool Ended(const ChannelVoice& v, uint32_t position) {
    return v.Looped == 0 && mix::PastEnd(v, position);
  }

  uint32_t PlainStep(int32_t p) const { return S3mStep(p, rate_); }
  uint32_t EffectStep(int32_t p) const { return S3mStep(p, rate_); }
  // The period's step times 2^(n/12), from PitchRatioTable's eight steps per semitone.
  uint32_t ArpeggioStep(int32_t period, uint32_t semitones) const {
    const auto ratio = static_cast<uint64_t>(
        Tables.PitchRatioTable[static_cast<size_t>(kUnityRatio) + 8 * size_t{semitones}]);
    return static_cast<uint32_t>((uint64_t{S3mStep(period, rate_)} * ratio) >> 16);
  }

  template <class Out>
  int32_t Amplitude(const EngineState& st, int32_t volume) const {
    return static_cast<int32_t>(S3mAmplitude(st.GlobalVolume, volume, outputChannels_));
  }
  // 8-bit output keeps the high byte of each product.
  static int32_t Divisor8() { return 256; }

 private:
  // PitchRatioTable is 1.0 at this index.
  static constexpr int32_t kUnityRatio = 480;

  // S3M's commands by letter (A is 1). SC and SD are note cut and delay.
  static Effect CommandEffect(uint8_t command, uint8_t info) {
    switch (command) {
      case 1:  // A
        return info >= 1 && info <= 31 ? Effect::SetSpeed : Effect::None;
      case 2:  // B
        return Effect::PositionJump;
      case 3:  // C
        return Effect::PatternBreak;
      case 4:  // D
        return Effect::VolumeSlide;
      case 5:  // E
        return Effect::PortaDown;
      case 6:  // F
        return Effect::PortaUp;
      case 7:  // G
        return Effect::TonePorta;
      case 8:  // H
        return Effect::Vibrato;
      case 9:  // I
        return Effect::Tremor;
      case 10:  // J
        return Effect::Arpeggio;
      case 11:  // K
        return Effect::VibratoVolumeSlide;
      case 12:  // L
        return Effect::TonePortaVolumeSlide;
      case 15:  // O
        return Effect::SampleOffset;
      case 17:  // Q
        return Effect::Retrigger;
      case 18:  // R
        return Effect::Tremolo;
      case 19:  // S
        return (info >> 4) == 12   ? Effect::NoteCut
               : (info >> 4) == 13 ? Effect::NoteDelay
                                   : Effect::None;
      case 20:  // T
        return info >= 32 ? Effect::SetTempo : Effect::None;
      case 22:  // V
        return Effect::GlobalVolume;
      default:
        return Effect::None;
    }
  }

  // Order entry p; entries the file did not hold end the song.
  uint8_t OrderAt(uint32_t p) const {
    return p < song_.Orders.size() ? song_.Orders[p] : kEndOrder;
  }

  const LoadedSong& song_;
  uint32_t rate_;
  uint32_t outputChannels_;
};

}  // namespace

uint32_t S3mNotePeriod(const LoadedSong& song, uint8_t note, int32_t instrument) {
  const uint32_t n = (note & 0x0Fu) * 12 + (note >> 4);
  const uint32_t index = std::min<uint32_t>(n + 3, PERIOD_NOTES - 1);
  uint32_t c2spd = 0;
  if (instrument >= 0 && static_cast<size_t>(instrument) < song.Samples.size()) {
    c2spd = song.Samples[static_cast<size_t>(instrument)].C2spd;
  }
  if (c2spd == 0) c2spd = kDefaultC2spd;
  return static_cast<uint32_t>(Tables.PeriodTable[index]) / 4 * 16 * kDefaultC2spd / c2spd;
}

uint32_t S3mStep(int32_t period, uint32_t sampleRate) {
  const int32_t quarter = std::min(std::max(period, 0) / 4, MAX_PERIOD);
  const uint64_t rate = std::max<uint32_t>(sampleRate, 1);
  return static_cast<uint32_t>(
      static_cast<uint64_t>(Tables.StepTable[static_cast<size_t>(quarter)]) * 22050 / rate);
}

uint32_t S3mAmplitude(uint32_t globalVolume, int32_t volume, uint32_t outputChannels) {
  const uint32_t v = volume > 0 ? static_cast<uint32_t>(volume) : 0;
  return (globalVolume * ((v * outputChannels) >> 1)) >> 6;
}

int RenderS3m8(const EngineContext& context, uint8_t* buffer) {
  return RenderWith<S3mFormat, false>(context, buffer);
}

int RenderS3m16(const EngineContext& context, uint8_t* buffer) {
  return RenderWith<S3mFormat, true>(context, buffer);
}

}  // namespace corvina
