// What every song fuzz target (and the replay of the inputs they once crashed on) does with
// one input: load it as a file of the given kind, build the play-time tables, and render a
// bounded number of buffers in 8-bit mono and 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvina::fuzz {

inline constexpr int kBuffersPerFormat = 16;

// `extension` is "mod", "s3m" or "mtm". Returns the number of buffers rendered.
int PlaySongBytes(const uint8_t* data, size_t size, const std::string& extension);

// Reads the settings file from the given bytes, applies it and writes it back.
void ReadSettingsBytes(const uint8_t* data, size_t size);

}  // namespace corvina::fuzz
