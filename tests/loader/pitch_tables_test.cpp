/*
 * Checks the pitch tables that BuildPitchTables fills. The fixture rebuilds them before each test,
 * and the tests then compare fixed reference entries and the exact relations between the tables:
 * octave doubling, coarse and fine period agreement, monotonic order and vibrato symmetry.
 */
#include "core/pitch_tables.h"

#include <gtest/gtest.h>

namespace corvina {
namespace {

class PitchTablesTest : public ::testing::Test {
 protected:
  // Every test reads Tables only after this call has filled them.
  void SetUp() override { BuildPitchTables(); }
};

// Every reference value of the four computed tables is reproduced exactly.
TEST_F(PitchTablesTest, ReferenceValues) {
  // The got values are read when the array is built, which is after SetUp. The label names the
  // entry in a failure message.
  struct Case {
    const char* table;
    int32_t got;
    int32_t want;
  };
  const Case cases[] = {
      {"Step[1]", Tables.StepTable[1], 10638959},
      {"Step[113]", Tables.StepTable[113], 94150},
      {"Step[428]", Tables.StepTable[428], 24857},
      {"Step[856]", Tables.StepTable[856], 12428},
      {"Step[3416]", Tables.StepTable[3416], 3114},
      {"Period[0]", Tables.PeriodTable[0], 8135},
      {"Period[1]", Tables.PeriodTable[1], 7678},
      {"Period[27]", Tables.PeriodTable[27], 1710},
      {"Period[39]", Tables.PeriodTable[39], 855},
      {"Period[51]", Tables.PeriodTable[51], 427},
      {"Period[74]", Tables.PeriodTable[74], 113},
      {"Period[131]", Tables.PeriodTable[131], 4},
      {"Fine[0]", Tables.FinePeriodTable[0], 8135},
      {"Fine[1]", Tables.FinePeriodTable[1], 8076},
      {"Fine[312]", Tables.FinePeriodTable[312], 855},
      {"Fine[1055]", Tables.FinePeriodTable[1055], 4},
      {"Ratio[0]", Tables.PitchRatioTable[0], 2048},
      {"Ratio[479]", Tables.PitchRatioTable[479], 65064},
      {"Ratio[480]", Tables.PitchRatioTable[480], 65536},
      {"Ratio[481]", Tables.PitchRatioTable[481], 66010},
      {"Ratio[960]", Tables.PitchRatioTable[960], 2097152},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.table;
}

// Period 0 does not advance through a sample; the pitch ratio doubles every 96 steps exactly.
TEST_F(PitchTablesTest, ZeroStepAndExactOctaves) {
  EXPECT_EQ(Tables.StepTable[0], 0);
  // i takes the values 0, 96, …, 864, so the last check pairs entry 960 with 864. Ten doublings
  // take Ratio[0] = 2048 to 2048 × 1024 = 2097152, which is Ratio[960].
  for (size_t i = 0; i + 96 <= 960; i += 96) {
    EXPECT_EQ(Tables.PitchRatioTable[i + 96], 2 * Tables.PitchRatioTable[i]) << i;
  }
  // The fine table has eight entries per coarse entry. For example, Fine[8 × 39 = 312] is 855, the
  // same as Period[39].
  for (size_t i = 0; i < 132; ++i) {
    EXPECT_EQ(Tables.FinePeriodTable[8 * i], Tables.PeriodTable[i]) << i;
  }
}

// The tables fall (periods) or rise (ratios) monotonically, as the note search relies on.
TEST_F(PitchTablesTest, Monotonic) {
  // The check is non-strict because periods may repeat (Period[131] is 4). Ratios must rise
  // strictly.
  for (size_t i = 1; i < Tables.PeriodTable.size(); ++i) {
    EXPECT_LE(Tables.PeriodTable[i], Tables.PeriodTable[i - 1]) << i;
  }
  for (size_t i = 1; i < Tables.PitchRatioTable.size(); ++i) {
    EXPECT_GT(Tables.PitchRatioTable[i], Tables.PitchRatioTable[i - 1]) << i;
  }
  EXPECT_EQ(VibratoTable[16], 255);
  EXPECT_EQ(VibratoTable[48], -255);
  // Each entry of the second half negates its counterpart, so [16] = 255 gives [48] = -255.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(VibratoTable[i + 32], -VibratoTable[i]) << i;
}

}  // namespace
}  // namespace corvina
