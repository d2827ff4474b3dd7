// MTM render routines: the shared pattern renderer with patterns built from tracks, notes as
// rising pitch indexes into PitchRatioTable, and unsigned sample bytes.
#include <algorithm>
#include <cstddef>

#include "engine/pattern_renderer.h"
#include "engine/render.h"
#include "loader/bytes.h"

namespace corvina {
namespace {

inline constexpr size_t MTM_MAX_ROWS = 64;
inline constexpr size_t MTM_CELL_SIZE = 3;
inline constexpr size_t MTM_SEQUENCE_ENTRIES = 32;  // track numbers per pattern
inline constexpr size_t MTM_LAST_ORDER = 27;
inline constexpr size_t MTM_ROWS_PER_TRACK = 32;

class MtmFormat {
 public:
  static constexpr int32_t kMaxPitch = MAX_PITCH_INDEX;
  static constexpr int32_t kPitchUp = 1;  // a larger pitch index is a higher note
  using Sample = mix::UnsignedSamples;

  explicit MtmFormat(const RenderSettings& s)
      : header_(Song.MtmHeader),
        tracks_(Song.MtmTracks),
        sequence_(Song.MtmSequence),
        trackStride_(size_t{U8(header_, MTM_ROWS_PER_TRACK)} * MTM_CELL_SIZE),
        rows_(std::min<uint32_t>(U8(header_, MTM_ROWS_PER_TRACK), MTM_MAX_ROWS)),
        rate_(s.sampleRate),
        rateTenth_(s.rateTenth) {}

  uint32_t SongLength() const { return uint32_t{U8(header_, MTM_LAST_ORDER)} + 1; }
  static uint32_t PatternAt(uint32_t order) {
    return order < Song.MtmOrders.size() ? Song.MtmOrders[order] : 255;
  }
  uint32_t Rows() const { return rows_; }

  // The cell of the channel's track in this pattern. A channel without a track (number 0, a
  // sequencing entry or track row that was never stored) has no cell.
  bool ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, uint8_t* cell) const {
    if (channel >= MTM_SEQUENCE_ENTRIES) return false;
    const size_t entry = (size_t{pattern} * MTM_SEQUENCE_ENTRIES + channel) * 2;
    if (entry + 2 > sequence_.size()) return false;
    const uint32_t track = U16le(sequence_, entry);
    if (track == 0) return false;
    const size_t at = (track - 1) * trackStride_ + size_t{row} * MTM_CELL_SIZE;
    if (at + MTM_CELL_SIZE > tracks_.size()) return false;
    for (size_t k = 0; k < MTM_CELL_SIZE; ++k) cell[k] = tracks_[at + k];
    return true;
  }

  static DecodedCell Decode(const uint8_t* c) {
    return {.sample = (c[0] & 3u) * 16u + (c[1] >> 4u),
            .note = static_cast<uint32_t>(c[0] >> 2u),
            .effect = c[1] & 0x0Fu,
            .param = c[2]};
  }

  static bool SamplePresent(uint32_t n) {
    return n >= 1 && n - 1 < Song.MtmSamples.size() && !Song.MtmSamples[n - 1].empty() &&
           n - 1 < Song.InstrumentTable.size();
  }

  static int32_t NotePitch(uint32_t note, int32_t finetune) {
    return static_cast<int32_t>(note + 20) * 8 + finetune;
  }

  // Index 480 is a step of one byte per frame at 22 050 Hz; the products wrap in 32 bits
  // from index 631 up, as the format's arithmetic does.
  uint32_t PlainStep(int32_t p) const { return Ratio(p) * 22050u / rate_; }
  uint32_t EffectStep(int32_t p) const { return PlainStep(p); }
  uint32_t ArpeggioStep(int32_t p) const { return Ratio(p) * 2205u / rateTenth_; }
  static int32_t Divisor8() { return 128; }

 private:
  // Indexes outside the table (arpeggio near the top, fine slides past the ends) take
  // its nearest entry.
  static uint32_t Ratio(int32_t p) {
    return static_cast<uint32_t>(
        Tables.PitchRatioTable[static_cast<size_t>(std::clamp(p, 0, MAX_PITCH_INDEX))]);
  }

  Bytes header_;
  Bytes tracks_;
  Bytes sequence_;
  size_t trackStride_;
  uint32_t rows_;
  uint32_t rate_;
  uint32_t rateTenth_;
};

template <class Out>
int RenderMtmWith(uint8_t* buffer) {
  const RenderSettings settings = RenderSettings::Load();
  const MtmFormat format(settings);
  return PatternRenderer<MtmFormat, Out>(format, settings, buffer).Render();
}

}  // namespace

int RenderMtm8(uint8_t* buffer) {
  return RenderMtmWith<mix::Out8>(buffer);
}
int RenderMtm16(uint8_t* buffer) {
  return RenderMtmWith<mix::Out16>(buffer);
}

}  // namespace corvina
