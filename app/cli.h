// corvina-cli: plays songs, renders them to audio files and describes them, from the command
// line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/buffer_pool.h"
#include "engine/engine_state.h"
#include "loader/song.h"

namespace corvina::cli {

// Exit codes of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // a song or file could not be loaded, rendered or written
inline constexpr int EXIT_USAGE = 2;   // bad command line

// A subcommand: its arguments are everything after its name. Prints its own errors on
// standard error and returns an exit code.
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;    // the arguments, for the usage text
  const char* summary;  // one line
  CommandFunction run;
};

int RunRender(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);

// The whole program: dispatches argv[1] to its command. Usage text on a bad command line.
int CliMain(int argc, char** argv);

// Prints "corvina-cli: <text>" on standard error.
void PrintError(const std::string& text);

// Prints the usage line of command `name` on standard error.
void PrintCommandUsage(const std::string& name);

// The program's version, from the build.
const char* Version();

// Checks that `path` names a readable file with an extension the player knows, then loads it.
// Every command decides this way what is a song. False, with `reason` set to why the file is
// not one ("no such file", ...), otherwise; the readers' own messages go to the console front
// end first.
bool LoadSongForCli(const std::string& path, std::string* reason);

// After a load: prints "corvina-cli: PATH: <what is missing>" on standard error when the file
// ended before all its data, as the loaded song's shortfall says.
void WarnIfCutShort(const std::string& path);

// Output settings of a rendering.
struct OutputFormat {
  uint32_t rate = 44100;
  uint32_t bits = 16;
  uint32_t channels = 2;
  uint32_t tempoScale = 100;
  PlaybackMode mode = PlaybackMode::Tracker;
};

// "exact" or "tracker" as a mode; false for anything else.
bool ParseMode(const std::string& text, PlaybackMode& mode);

// Sets the playback settings the render routines read.
void ApplyOutputFormat(const OutputFormat& format);

// Renders the loaded song as the player plays it with `format`, through the player's own
// buffer pool and FillAudioBuffer: buffers 0..15 in turn, every buffer whose render returned 0
// handed to `sink` (bool sink(const uint8_t*, size_t)), stopping at the first render that
// returns 1, when `sink` returns false, or after `maxBuffers`. Returns the number of buffers
// handed over, or -1 when the song's tables or buffers cannot be allocated or its kind has no
// render routine.
template <class Sink>
long RenderLoadedSong(const OutputFormat& format, uint64_t maxBuffers, Sink&& sink) {
  ApplyOutputFormat(format);
  if (!CanRender(Song)) return -1;
  return static_cast<long>(RenderSongThroughBuffers(
      [&sink](const uint8_t* data, size_t size) { return static_cast<bool>(sink(data, size)); },
      maxBuffers));
}

// Bytes of PCM per second for `format`.
inline uint64_t BytesPerSecond(const OutputFormat& f) {
  return uint64_t{f.rate} * f.channels * (f.bits / 8);
}

}  // namespace corvina::cli
