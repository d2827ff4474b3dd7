// What the song fuzz targets (and the replay of the hostile inputs in the test suite) do with
// one input: load it from memory as a file of the given kind, for a playback mode, and render
// a bounded number of buffers in an output format the input chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/playback.h"

namespace corvina::fuzz {

// Buffers the reader targets render per input, in one mode: mixing is nearly all of an
// execution's time, and a thousand inputs a second need it kept to one buffer. The formats
// with raised tempo scales carry that buffer through up to 31 rows.
inline constexpr int kFastBuffers = 1;
// Buffers per mode of the long-render target and of the replay: hundreds of rows, song ends,
// jumps back and loops.
inline constexpr int kLongBuffers = 16;

// Sample data the reader targets render a song with, at most. Beyond what the file holds a
// song's samples are silent tails and copies of data that several samples share (up to 16 MiB,
// which tracker playback converts once more): the same code at a hundred times the cost of an
// execution. The long-render target and the replay of the hostile inputs render them whatever
// they hold.
inline constexpr size_t kFastSampleBytes = size_t{1} << 20;
inline constexpr size_t kAnySampleBytes = SIZE_MAX;

// The output format (rate, width, channels, tempo scale) and the playback mode of an input,
// taken from its size and last byte: every input always renders the same way, a corpus covers
// all formats and both modes, and one changed byte moves an input to another.
OutputFormat FormatForInput(const uint8_t* data, size_t size);
PlaybackMode ModeForInput(const uint8_t* data, size_t size);

// `extension` is "mod", "s3m" or "mtm". Loads the bytes for `mode` and, when its samples hold
// at most `sampleBytes`, renders up to `buffers` buffers in the input's format; when the song
// ends within the budget one call more follows (a call after the end renders again from where
// the song stood). Returns the buffers rendered.
int PlaySongBytes(const uint8_t* data, size_t size, const std::string& extension, PlaybackMode mode,
                  int buffers, size_t sampleBytes = kAnySampleBytes);
// The same in both modes, exact first; returns the buffers rendered in both.
int PlaySongBytesBothModes(const uint8_t* data, size_t size, const std::string& extension,
                           int buffersPerMode = kLongBuffers);

// The kind of song the bytes are by their signature: "s3m" ("SCRM" at 44), "mtm" ("MTM" at 0),
// else "mod".
std::string SongKindOfBytes(const uint8_t* data, size_t size);

// Reads the settings file from the given bytes, applies it and writes it back.
void ReadSettingsBytes(const uint8_t* data, size_t size);

}  // namespace corvina::fuzz
