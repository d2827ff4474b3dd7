// MOD render routines: the shared pattern renderer with the MOD song layout, periods from
// FinePeriodTable and StepTable, and signed sample bytes.
#include <algorithm>
#include <cstddef>

#include "engine/pattern_renderer.h"
#include "engine/render.h"
#include "loader/bytes.h"

namespace corvina {
namespace {

inline constexpr size_t MOD_ROWS = 64;
inline constexpr size_t MOD_CELL_SIZE = 4;
inline constexpr size_t MOD_SONG_LENGTH = 950;
inline constexpr size_t MOD_ORDER_TABLE = 952;

class ModFormat {
 public:
  static constexpr int32_t kMaxPitch = MAX_PERIOD;
  static constexpr int32_t kPitchUp = -1;  // a smaller period is a higher note
  using Sample = mix::SignedSamples;

  explicit ModFormat(const RenderSettings& s)
      : header_(Song.ModHeader),
        patterns_(Song.ModPatterns),
        channels_(s.channelCount),
        rate_(s.sampleRate),
        rateTenth_(s.rateTenth) {}

  uint32_t SongLength() const { return U8(header_, MOD_SONG_LENGTH); }
  uint32_t PatternAt(uint32_t order) const { return U8(header_, MOD_ORDER_TABLE + order); }
  static uint32_t Rows() { return MOD_ROWS; }

  bool ReadCell(uint32_t pattern, uint32_t row, uint32_t channel, uint8_t* cell) const {
    const size_t at = ((size_t{pattern} * MOD_ROWS + row) * channels_ + channel) * MOD_CELL_SIZE;
    for (size_t k = 0; k < MOD_CELL_SIZE; ++k) cell[k] = U8(patterns_, at + k);
    return true;
  }

  static DecodedCell Decode(const uint8_t* c) {
    return {.sample = (c[0] & 0xF0u) + (c[2] >> 4u),
            .note = (c[0] & 0x0Fu) * 256u + c[1],
            .effect = c[2] & 0x0Fu,
            .param = c[3]};
  }

  // Sample numbers beyond the 31 slots count as absent.
  static bool SamplePresent(uint32_t n) {
    return n >= 1 && n <= MOD_SAMPLE_SLOTS && !Song.ModSamples[n - 1].empty() &&
           n - 1 < Song.InstrumentTable.size();
  }

  // A note index with no table entry (255, or note 0 with a negative finetune) takes the
  // nearest entry.
  static int32_t NotePitch(uint32_t note, int32_t finetune) {
    const int64_t i = std::clamp<int64_t>(int64_t{note} * 8 + finetune, 0, FINE_PERIODS - 1);
    return Tables.FinePeriodTable[static_cast<size_t>(i)];
  }

  uint32_t PlainStep(int32_t p) const { return Step(p) * 2205u / rateTenth_; }
  uint32_t EffectStep(int32_t p) const { return Step(p) * 22050u / rate_; }
  // Arpeggio periods run up to 120 past the table's end; they take its last entry.
  uint32_t ArpeggioStep(int32_t p) const { return PlainStep(p); }
  int32_t Divisor8() const { return static_cast<int32_t>(std::max<uint32_t>(channels_ * 32, 1)); }

 private:
  static uint32_t Step(int32_t p) {
    return static_cast<uint32_t>(
        Tables.StepTable[static_cast<size_t>(std::clamp(p, 0, MAX_PERIOD))]);
  }

  Bytes header_;
  Bytes patterns_;
  uint32_t channels_;
  uint32_t rate_;
  uint32_t rateTenth_;
};

template <class Out>
int RenderModWith(uint8_t* buffer) {
  const RenderSettings settings = RenderSettings::Load();
  const ModFormat format(settings);
  return PatternRenderer<ModFormat, Out>(format, settings, buffer).Render();
}

}  // namespace

int RenderMod8(uint8_t* buffer) {
  return RenderModWith<mix::Out8>(buffer);
}
int RenderMod16(uint8_t* buffer) {
  return RenderModWith<mix::Out16>(buffer);
}

}  // namespace corvina
