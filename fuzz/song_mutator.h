// A structure-aware mutator for the song fuzz targets. Random bytes seldom survive a reader's
// checks (a MOD whose order table names a pattern the file lacks is refused, an S3M without its
// signature too), so most inputs would never reach the effects. This mutator changes songs the
// way their formats are built: pattern cells with every effect and extreme parameters, sample
// records, header counts and fields, order tables, cuts at section boundaries. After each change
// it repairs the signature and keeps counts, orders and offsets inside the file, except now and
// then, so that broken headers are still tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvina::fuzz {

enum class SongFormat { Mod, S3m, Mtm };

// A byte-level mutation of data[0, size) in place, within maxSize; returns the new size.
// The fuzz targets pass libFuzzer's LLVMFuzzerMutate.
using ByteMutator = size_t (*)(uint8_t* data, size_t size, size_t maxSize);

// One mutation of the song in data[0, size); the result fits maxSize. The same seed gives the
// same result. `bytes` may be null (no byte-level mutations then).
size_t MutateSong(SongFormat format, uint8_t* data, size_t size, size_t maxSize, uint32_t seed,
                  ByteMutator bytes);

// The repair alone: signature, counts, order entries and offsets made plausible.
void RepairSong(SongFormat format, std::vector<uint8_t>& song, size_t maxSize, uint32_t seed);

}  // namespace corvina::fuzz
