// Pitch and step tables: every pitch computation of the engines is a lookup in these.
#pragma once

#include <array>
#include <cstdint>

namespace corvina {

inline constexpr int32_t MAX_PERIOD = 3416;      // last StepTable index
inline constexpr int32_t PERIOD_NOTES = 132;     // PeriodTable entries
inline constexpr int32_t FINE_PERIODS = 1056;    // FinePeriodTable entries
inline constexpr int32_t MAX_PITCH_INDEX = 960;  // last PitchRatioTable index

struct PitchTables {
  // 16.16 sample step at 22 050 Hz for a period: 3579545 / i / 22050 * 65536; 0 for i = 0.
  std::array<int32_t, MAX_PERIOD + 1> StepTable{};
  // Periods of the 132 notes, falling: 8135 / 2^(i/12).
  std::array<int32_t, PERIOD_NOTES> PeriodTable{};
  // Eight steps per semitone: 8135 / 2^(i/96).
  std::array<int32_t, FINE_PERIODS> FinePeriodTable{};
  // Rising pitch ratio, 1.0 (65536) at index 480: 65536 * 2^((i - 480)/96).
  std::array<int32_t, MAX_PITCH_INDEX + 1> PitchRatioTable{};
};

// Built once at start-up; read-only afterwards, read without locks by every thread.
extern PitchTables Tables;

// Fills the four computed tables of `Tables`.
void BuildPitchTables();

// One sine cycle for vibrato and tremolo.
extern const std::array<int16_t, 64> VibratoTable;

}  // namespace corvina
