#include "fuzz/fuzz_song.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "audio/buffer_pool.h"
#include "core/message_box.h"
#include "core/pitch_tables.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "player/settings.h"

namespace corvina::fuzz {
namespace {

// Every width and channel count at every rate, and tempo scales up to the extremes the
// settings file allows (1 and 1000). Most formats fill a buffer with 4096 frames, the fewest
// there are; the raised scales carry those frames through many rows.
constexpr std::array<OutputFormat, 16> kFormats = {{
    {.SampleRate = 11025, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 1000},
    {.SampleRate = 22050, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 1000},
    {.SampleRate = 44100, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 100},
    {.SampleRate = 11025, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 400},
    {.SampleRate = 22050, .Output16Bit = false, .OutputChannels = 2, .TempoScale = 1000},
    {.SampleRate = 11025, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 100},
    {.SampleRate = 44100, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 1000},
    {.SampleRate = 11025, .Output16Bit = true, .OutputChannels = 1, .TempoScale = 700},
    {.SampleRate = 11025, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 1000},
    {.SampleRate = 22050, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 250},
    {.SampleRate = 11025, .Output16Bit = false, .OutputChannels = 1, .TempoScale = 1000},
    {.SampleRate = 44100, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 37},
    {.SampleRate = 11025, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 1000},
    {.SampleRate = 22050, .Output16Bit = true, .OutputChannels = 1, .TempoScale = 1000},
    {.SampleRate = 44100, .Output16Bit = false, .OutputChannels = 1, .TempoScale = 1},
    {.SampleRate = 22050, .Output16Bit = true, .OutputChannels = 2, .TempoScale = 1000},
}};

size_t Selector(const uint8_t* data, size_t size) {
  return size + (size != 0 ? data[size - 1] : 0);
}

void BuildTablesOnce() {
  static const bool built = [] {
    BuildPitchTables();
    return true;
  }();
  (void)built;
}

// Renders up to `budget` buffers, and one call more after the song's end when the budget
// allows (a call after the end renders again from the stored position).
int RenderBuffers(const LoadedSong& song, const OutputFormat& format, int budget) {
  // One state for every song, as the player keeps one: its tables keep their memory from song
  // to song, so no execution pays for fresh pages.
  static EngineState state;
  const EngineContext context{song, state, format};
  if (!CanRender(song) || !PrepareSongForRendering(context)) return 0;
  static std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  int rendered = 0;
  bool ended = false;
  while (rendered < budget) {
    ++rendered;
    if (RenderSong(context, buffer.data()) != 0) {
      if (ended) break;
      ended = true;
    }
  }
  return rendered;
}

// A private folder for the settings files the inputs are written to.
const std::string& WorkDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/corvina-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

size_t HeldSampleBytes(const LoadedSong& song) {
  size_t held = 0;
  for (const Block& b : song.ModSamples) held += b.size();
  for (const Block& b : song.S3mSamples) held += b.size();
  for (const Block& b : song.MtmSamples) held += b.size();
  return held;
}

}  // namespace

OutputFormat FormatForInput(const uint8_t* data, size_t size) {
  return kFormats[Selector(data, size) % kFormats.size()];
}

PlaybackMode ModeForInput(const uint8_t* data, size_t size) {
  return (Selector(data, size) / kFormats.size()) % 2 == 0 ? PlaybackMode::Tracker
                                                           : PlaybackMode::Exact;
}

int PlaySongBytes(const uint8_t* data, size_t size, const std::string& extension, PlaybackMode mode,
                  int buffers, size_t sampleBytes) {
  BuildTablesOnce();
  static SilentMessageFrontEnd silent;
  LoadedSong song;
  int rendered = 0;
  if (LoadSongFromMemory(song, "input." + extension, std::span<const uint8_t>(data, size), silent,
                         LoadOptions{.Mode = mode}) == 0 &&
      HeldSampleBytes(song) <= sampleBytes) {
    OutputFormat format = FormatForInput(data, size);
    format.Mode = mode;
    rendered = RenderBuffers(song, format, buffers);
  }
  song.Unload();
  return rendered;
}

int PlaySongBytesBothModes(const uint8_t* data, size_t size, const std::string& extension,
                           int buffersPerMode) {
  return PlaySongBytes(data, size, extension, PlaybackMode::Exact, buffersPerMode) +
         PlaySongBytes(data, size, extension, PlaybackMode::Tracker, buffersPerMode);
}

std::string SongKindOfBytes(const uint8_t* data, size_t size) {
  if (size >= 48 && std::memcmp(data + 44, "SCRM", 4) == 0) return "s3m";
  if (size >= 3 && std::memcmp(data, "MTM", 3) == 0) return "mtm";
  return "mod";
}

void ReadSettingsBytes(const uint8_t* data, size_t size) {
  BuildTablesOnce();
  static SilentMessageFrontEnd silent;
  MessageFrontEnd& previous = CurrentMessageFrontEnd();
  InstallMessageFrontEnd(&silent);
  Settings.FileName = WorkDir() + "/CORVINA.CFG";
  if (WriteInput(Settings.FileName, data, size)) {
    Settings.Record.reset();
    ReadSettings();
    ApplySettings();
    ComputeRowLength();
    WriteSettings();
    Settings.Record.reset();
    std::remove(Settings.FileName.c_str());
  }
  InstallMessageFrontEnd(&previous);
}

}  // namespace corvina::fuzz
