// libFuzzer target: arbitrary bytes as the settings file.
#include "fuzz/fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvina::fuzz::ReadSettingsBytes(data, size);
  return 0;
}
