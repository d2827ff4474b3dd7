// The MOD format on the shared frame: the MOD song layout, periods from FinePeriodTable and
// StepTable, signed sample bytes. The MTM format is this one with its differences.
// Internal to the engine.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/pitch_tables.h"
#include "engine/frame.h"

namespace corvina {

inline constexpr size_t MOD_ROWS = 64;
inline constexpr size_t MOD_CELL_SIZE = 4;

class ModFormat {
 public:
  static constexpr int32_t kMaxPitch = MAX_PERIOD;
  static constexpr int32_t kPitchUp = -1;  // a smaller period is a higher note
  static constexpr mix::StopAt kStop = mix::StopAt::SampleEnd;
  static constexpr uint32_t kMinRowLength = 0;
  static constexpr bool kClampPitchAtRowStart = true;
  static constexpr bool kSlidesKeepPitchInTable = true;
  static constexpr bool kTicksFromPassStart = false;
  static constexpr bool kRestPlaysWhenSilent = false;
  static constexpr bool kStateEffectsOnFreshRows = false;
  static constexpr bool kStoreRowAtSongEnd = true;
  static constexpr bool kRetriggerEndedSamples = false;
  static constexpr bool kSlideMemory = false;
  static constexpr bool kFineSlides = false;
  using Sample = mix::SignedSamples;

  explicit ModFormat(const EngineContext& c)
      : song_(c.song),
        channels_(c.song.ChannelCount),
        rate_(std::max<uint32_t>(c.format.SampleRate, 1)),
        rateTenth_(std::max<uint32_t>(rate_ / 10, 1)),
        outputChannels_(c.format.OutputChannels == 2 ? 2 : 1) {}

  uint32_t SongLength() const { return song_.SongLength; }
  static bool Playable(const EngineState&) { return true; }
  uint32_t Channels() const { return channels_; }

  // The pattern at `order`; false when play has passed the song's end or reached an end
  // marker (254, 255).
  bool NextPattern(uint32_t& order, uint32_t& pattern) const {
    if (order >= song_.SongLength || order >= MAX_ORDERS) return false;
    pattern = order < song_.Orders.size() ? song_.Orders[order] : 255;
    return pattern != 254 && pattern != 255;
  }
  static uint32_t Rows() { return MOD_ROWS; }

  bool ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, uint8_t* cell) const {
    const size_t at = ((size_t{pattern} * MOD_ROWS + row) * channels_ + channel) * MOD_CELL_SIZE;
    for (size_t k = 0; k < MOD_CELL_SIZE; ++k) {
      cell[k] = at + k < song_.ModPatterns.size() ? song_.ModPatterns[at + k] : 0;
    }
    return true;
  }

  static DecodedCell Decode(const uint8_t* c) {
    DecodedCell d;
    d.sample = (c[0] & 0xF0u) + (c[2] >> 4u);
    d.note = (c[0] & 0x0Fu) * 256u + c[1];
    const uint32_t command = c[2] & 0x0Fu;
    d.param = c[3];
    d.present = command != 0 || d.param != 0;
    d.effect = ProtrackerEffect(command, d.param);
    return d;
  }

  static bool NoteStarts(const DecodedCell& c) { return c.sample >= 1; }
  static bool CutsNote(const DecodedCell&) { return false; }

  // Sample numbers beyond the 31 slots count as absent.
  bool SamplePresent(const EngineState& st, uint32_t n) const {
    return n >= 1 && n <= MOD_SAMPLE_SLOTS && !song_.ModSamples[n - 1].empty() &&
           n - 1 < st.Instruments.size();
  }

  static int32_t StartVolume(const ChannelVoice& v, const DecodedCell&) { return v.Volume; }

  // A note index with no table entry (255, or note 0 with a negative finetune) takes the
  // nearest entry. A sample number without a note plays note 0.
  static void StartPitch(ChannelVoice& v, const DecodedCell& c) {
    const int64_t i = std::clamp<int64_t>(int64_t{c.note} * 8 + v.Finetune, 0, FINE_PERIODS - 1);
    v.Period = Tables.FinePeriodTable[static_cast<size_t>(i)];
  }

  // The target is the period the channel has now: the new note's on a row that starts one.
  static bool TonePortaTarget(const ChannelVoice& v, const DecodedCell&, int32_t& target) {
    target = v.Period;
    return v.Period != 0;
  }

  // Channels 1 and 2 of every four (counting from 0) sound on the right.
  static bool IsRight(uint32_t channel) { return ((channel + 1) & 2) != 0; }
  static bool Ended(const ChannelVoice& v, uint32_t position) { return mix::PastEnd(v, position); }

  uint32_t PlainStep(int32_t p) const { return Step(p) * 2205u / rateTenth_; }
  uint32_t EffectStep(int32_t p) const { return Step(p) * 22050u / rate_; }
  // Arpeggio periods run up to 120 past the table's end; they take its last entry.
  uint32_t ArpeggioStep(int32_t period, uint32_t semitones) const {
    return PlainStep(period + 8 * static_cast<int32_t>(semitones));
  }

  template <class Out>
  int32_t Amplitude(const EngineState&, int32_t volume) const {
    if (channels_ == 0) return 0;
    const int32_t perChannel = Out::kWide ? 4 : 2;
    return static_cast<int32_t>(outputChannels_) * perChannel * volume /
           static_cast<int32_t>(channels_);
  }
  int32_t Divisor8() const { return static_cast<int32_t>(std::max<uint32_t>(channels_ * 32, 1)); }

  // MOD's effect numbers and the E commands by their high nibble.
  static Effect ProtrackerEffect(uint32_t command, uint32_t param) {
    switch (command) {
      case 0x0:
        return param != 0 ? Effect::Arpeggio : Effect::None;
      case 0x1:
        return Effect::PortaUp;
      case 0x2:
        return Effect::PortaDown;
      case 0x3:
        return Effect::TonePorta;
      case 0x4:
        return Effect::Vibrato;
      case 0x5:
        return Effect::TonePortaVolumeSlide;
      case 0x6:
        return Effect::VibratoVolumeSlide;
      case 0x7:
        return Effect::Tremolo;
      case 0x9:
        return Effect::SampleOffset;
      case 0xA:
        return Effect::VolumeSlide;
      case 0xB:
        return Effect::PositionJump;
      case 0xC:
        return Effect::SetVolume;
      case 0xD:
        return Effect::PatternBreak;
      case 0xE:
        return ExtendedEffect(param >> 4);
      case 0xF:
        return param == 0 ? Effect::None : param < 32 ? Effect::SetSpeed : Effect::SetTempo;
      default:  // 8: no effect
        return Effect::None;
    }
  }

 protected:
  static Effect ExtendedEffect(uint32_t x) {
    switch (x) {
      case 0x1:
        return Effect::FinePortaUp;
      case 0x2:
        return Effect::FinePortaDown;
      case 0x5:
        return Effect::SetFinetune;
      case 0x9:
        return Effect::Retrigger;
      case 0xA:
        return Effect::FineVolumeUp;
      case 0xB:
        return Effect::FineVolumeDown;
      case 0xC:
        return Effect::NoteCut;
      case 0xD:
        return Effect::NoteDelay;
      default:  // E0, E3, E4, E6, E7, E8, EE, EF: no effect
        return Effect::None;
    }
  }

  static uint32_t Step(int32_t p) {
    return static_cast<uint32_t>(
        Tables.StepTable[static_cast<size_t>(std::clamp(p, 0, MAX_PERIOD))]);
  }

  const LoadedSong& song_;
  uint32_t channels_;
  uint32_t rate_;
  uint32_t rateTenth_;
  uint32_t outputChannels_;
};

}  // namespace corvina
