// libFuzzer target: songs of all three kinds, told apart by their signatures, each loaded and
// rendered far (kLongBuffers per mode, in both modes): song ends, jumps back, pattern loops
// and delays that the one-buffer targets seldom reach.
#include <string>

#include "fuzz/fuzz_song.h"
#include "fuzz/song_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  const std::string kind = corvina::fuzz::SongKindOfBytes(data, size);
  const corvina::fuzz::SongFormat format = kind == "s3m"   ? corvina::fuzz::SongFormat::S3m
                                           : kind == "mtm" ? corvina::fuzz::SongFormat::Mtm
                                                           : corvina::fuzz::SongFormat::Mod;
  return corvina::fuzz::MutateSong(format, data, size, maxSize, seed, LLVMFuzzerMutate);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvina::fuzz::PlaySongBytesBothModes(data, size, corvina::fuzz::SongKindOfBytes(data, size));
  return 0;
}
