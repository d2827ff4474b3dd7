// The MTM format: MOD's rules with patterns built from tracks, notes as rising pitch indexes
// into PitchRatioTable, and unsigned sample bytes. Internal to the engine.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/pitch_tables.h"
#include "engine/mod_format.h"

namespace corvina {

inline constexpr size_t MTM_MAX_ROWS = 64;
inline constexpr size_t MTM_CELL_SIZE = 3;
inline constexpr size_t MTM_SEQUENCE_ENTRIES = 32;  // track numbers per pattern

class MtmFormat : public ModFormat {
 public:
  static constexpr int32_t kMaxPitch = MAX_PITCH_INDEX;
  static constexpr int32_t kPitchUp = 1;  // a larger pitch index is a higher note
  using Sample = mix::UnsignedSamples;

  explicit MtmFormat(const EngineContext& c)
      : ModFormat(c),
        trackStride_(size_t{c.song.TrackRows} * MTM_CELL_SIZE),
        rows_(std::min<uint32_t>(c.song.TrackRows, MTM_MAX_ROWS)) {}

  uint32_t Rows() const { return rows_; }

  // The cell of the channel's track in this pattern. A channel without a track (number 0, a
  // sequencing entry or track row that was never stored) has no cell.
  bool ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, uint8_t* cell) const {
    if (channel >= MTM_SEQUENCE_ENTRIES) return false;
    const Block& sequence = song_.MtmSequence;
    const size_t entry = (size_t{pattern} * MTM_SEQUENCE_ENTRIES + channel) * 2;
    if (entry + 2 > sequence.size()) return false;
    const uint32_t track = sequence[entry] | (uint32_t{sequence[entry + 1]} << 8);
    if (track == 0) return false;
    const size_t at = (track - 1) * trackStride_ + size_t{row} * MTM_CELL_SIZE;
    if (at + MTM_CELL_SIZE > song_.MtmTracks.size()) return false;
    for (size_t k = 0; k < MTM_CELL_SIZE; ++k) cell[k] = song_.MtmTracks[at + k];
    return true;
  }

  static DecodedCell Decode(const uint8_t* c) {
    DecodedCell d;
    d.sample = (c[0] & 3u) * 16u + (c[1] >> 4u);
    d.note = static_cast<uint32_t>(c[0] >> 2u);
    const uint32_t command = c[1] & 0x0Fu;
    d.param = c[2];
    d.present = command != 0 || d.param != 0;
    d.effect = ProtrackerEffect(command, d.param);
    return d;
  }

  bool SamplePresent(const EngineState& st, uint32_t n) const {
    return n >= 1 && n - 1 < song_.MtmSamples.size() && !song_.MtmSamples[n - 1].empty() &&
           n - 1 < st.Instruments.size();
  }

  // A sample number without a note plays at pitch index 160 + finetune.
  static void StartPitch(ChannelVoice& v, const DecodedCell& c) {
    v.Period = static_cast<int32_t>(c.note + 20) * 8 + v.Finetune;
  }

  // Index 480 is a step of one byte per frame at 22 050 Hz; the products wrap in 32 bits
  // from index 631 up, as the format's arithmetic does.
  uint32_t PlainStep(int32_t p) const { return Ratio(p) * 22050u / rate_; }
  uint32_t EffectStep(int32_t p) const { return PlainStep(p); }
  uint32_t ArpeggioStep(int32_t period, uint32_t semitones) const {
    return Ratio(period + 8 * static_cast<int32_t>(semitones)) * 2205u / rateTenth_;
  }
  // 8-bit products are divided by 128 whatever the channel count.
  static int32_t Divisor8() { return 128; }

 private:
  // Indexes outside the table (arpeggio near the top, fine slides past the ends) take
  // its nearest entry.
  static uint32_t Ratio(int32_t p) {
    return static_cast<uint32_t>(
        Tables.PitchRatioTable[static_cast<size_t>(std::clamp(p, 0, MAX_PITCH_INDEX))]);
  }

  size_t trackStride_;
  uint32_t rows_;
};

}  // namespace corvina
