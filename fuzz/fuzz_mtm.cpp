// libFuzzer target: arbitrary bytes as a MTM file, loaded and rendered.
#include "fuzz/fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvina::fuzz::PlaySongBytes(data, size, "mtm");
  return 0;
}
