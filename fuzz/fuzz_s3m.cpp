// libFuzzer target: arbitrary bytes as a S3M file, loaded and rendered.
#include "fuzz/fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvina::fuzz::PlaySongBytes(data, size, "s3m");
  return 0;
}
