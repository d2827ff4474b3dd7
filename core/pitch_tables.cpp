/*
 * Fills the global pitch tables once from fixed formulas, so the engines get every pitch by
 * indexing instead of computing it. BuildPitchTables must run before anything reads Tables.
 * VibratoTable is a constant 64-entry sine cycle that peaks at 255 and -255.
 */
#include "core/pitch_tables.h"

#include <cmath>

namespace corvina {

PitchTables Tables;

const std::array<int16_t, 64> VibratoTable = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24};

void BuildPitchTables() {
  // Each entry is computed in double precision and truncated toward zero; the order of the
  // operations is part of the result.
  Tables.StepTable[0] = 0;
  // Index 0 is skipped to avoid a division by zero. Period 428, for example, gives 3579545 / 428 /
  // 22050 * 65536 ≈ 24857.4, stored as 24857.
  for (int i = 1; i <= MAX_PERIOD; ++i) {
    Tables.StepTable[static_cast<size_t>(i)] =
        static_cast<int32_t>(3579545.0 / i / 22050.0 * 65536.0);
  }
  // Twelve entries halve the period: index 12 gives 8135 / 2 = 4067.5, stored as 4067.
  for (int i = 0; i < PERIOD_NOTES; ++i) {
    Tables.PeriodTable[static_cast<size_t>(i)] =
        static_cast<int32_t>(8135.0 / std::pow(2.0, i / 12.0));
  }
  for (int i = 0; i < FINE_PERIODS; ++i) {
    Tables.FinePeriodTable[static_cast<size_t>(i)] =
        static_cast<int32_t>(8135.0 / std::pow(2.0, i / 96.0));
  }
  // Index 480 gives exactly 65536 and index 576 gives 131072, one octave up.
  for (int i = 0; i <= MAX_PITCH_INDEX; ++i) {
    Tables.PitchRatioTable[static_cast<size_t>(i)] =
        static_cast<int32_t>(65536.0 * std::pow(2.0, (i - 480) / 96.0));
  }
}

}  // namespace corvina
