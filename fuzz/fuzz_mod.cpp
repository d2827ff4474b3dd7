// libFuzzer target: bytes as a MOD file, loaded from memory and rendered for one buffer in the
// playback mode and output format the input chooses; the mutator changes them as MOD files
// are built.
#include "fuzz/fuzz_song.h"
#include "fuzz/song_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  return corvina::fuzz::MutateSong(corvina::fuzz::SongFormat::Mod, data, size, maxSize, seed,
                                   LLVMFuzzerMutate);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvina::fuzz::PlaySongBytes(data, size, "mod", corvina::fuzz::ModeForInput(data, size),
                               corvina::fuzz::kFastBuffers, corvina::fuzz::kFastSampleBytes);
  return 0;
}
