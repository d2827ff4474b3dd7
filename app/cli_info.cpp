// corvina-cli info: what a song holds and how long this engine plays it.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/cli.h"
#include "core/text.h"
#include "loader/instrument_table.h"

namespace corvina::cli {
namespace {

// Playing times are measured up to this length.
constexpr uint64_t MAX_MEASURED_SECONDS = 6 * 3600;

// A text of the song as UTF-8: control bytes shown as spaces, trailing spaces dropped.
std::string Shown(const std::string& raw) {
  std::string s = Cp437ToUtf8(raw);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Summary {
  std::string kind;
  std::string title;
  uint32_t orders = 0;
  uint32_t patterns = 0;
};

Summary Summarise() {
  Summary s;
  switch (Song.SongKind) {
    case SONG_MOD:
      if (Song.Signature.empty()) {
        s.kind = "MOD (15 samples)";
      } else {
        // A signature of spaces or control bytes says nothing: quote it as it is.
        const std::string shown = Shown(Song.Signature);
        s.kind = shown.empty() ? "MOD (signature \"" + Cp437ToUtf8(Song.Signature) + "\")"
                               : "MOD (" + shown + ")";
      }
      break;
    case SONG_S3M:
      s.kind = "S3M";
      break;
    case SONG_MTM:
      s.kind = "MTM";
      break;
    default:
      s.kind = "unknown";
      return s;
  }
  s.title = Shown(Song.Title);
  s.orders = Song.SongLength;
  s.patterns = Song.PatternCount;
  return s;
}

// The name a sample or instrument carries in its record.
std::string SampleName(size_t i) {
  return i < Song.Samples.size() ? Shown(Song.Samples[i].Name) : std::string();
}

// `text` in double quotes. Built by appending: prepending to a temporary string (as "\"" + s
// does) makes GCC 12's optimiser report a false overlap in std::string (-Wrestrict).
std::string Quoted(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string Duration(double seconds) {
  const auto tenths = static_cast<unsigned long>(std::llround(seconds * 10));
  char text[32];
  std::snprintf(text, sizeof text, "%lu:%02lu.%lu", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

int Describe(const std::string& path, PlaybackMode mode) {
  std::string reason;
  OutputFormat format;  // the defaults of `render`
  format.mode = mode;
  ApplyOutputFormat(format);  // the song is read for the mode it is measured in
  if (!LoadSongForCli(path, &reason)) {
    PrintError("cannot load " + path + ": " + reason);
    return EXIT_FAILED;
  }
  WarnIfCutShort(path);
  const Summary s = Summarise();
  std::printf("%s\n", path.c_str());
  std::printf("  kind:     %s\n", s.kind.c_str());
  std::printf("  title:    \"%s\"\n", s.title.c_str());
  std::printf("  channels: %u\n", Song.ChannelCount);
  std::printf("  orders:   %u\n", s.orders);
  std::printf("  patterns: %u\n", s.patterns);

  // The rows the player would build at play start describe every kind alike.
  InstrumentTable table;
  if (!AllocInstrumentTable(Song, table)) {
    PrintError("not enough memory for " + path);
    UnloadSong();
    return EXIT_FAILED;
  }
  BuildInstrumentTable(Song, table);
  std::printf("  samples:\n");
  int listed = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const PlaybackInstrument& row = table[i];
    if (row.Data == nullptr || row.Length == 0) continue;
    std::printf("    %2zu  %-28s %7u bytes  vol %3d", i + 1, Quoted(SampleName(i)).c_str(),
                row.Length, row.Volume);
    if (row.Looped != 0) {
      std::printf("  loop %u-%u", row.LoopStart, row.LoopEnd);
    }
    std::printf("\n");
    ++listed;
  }
  if (listed == 0) std::printf("    (none with data)\n");

  const uint64_t bytesPerSecond = BytesPerSecond(format);
  const uint64_t maxBuffers = MAX_MEASURED_SECONDS * bytesPerSecond / AUDIO_BUFFER_SIZE;
  const long buffers =
      RenderLoadedSong(format, maxBuffers, [](const uint8_t*, size_t) { return true; });
  if (buffers < 0) {
    std::printf("  playing time: unknown (no engine for this kind)\n");
  } else {
    const double seconds =
        static_cast<double>(buffers) * AUDIO_BUFFER_SIZE / static_cast<double>(bytesPerSecond);
    std::printf("  playing time: %s%s in %s mode (%ld buffers at 44100 Hz, 16-bit, stereo)\n",
                static_cast<uint64_t>(buffers) >= maxBuffers ? "over " : "",
                Duration(seconds).c_str(), mode == PlaybackMode::Exact ? "exact" : "tracker",
                buffers);
  }
  UnloadSong();
  return EXIT_OK;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintError("no song given");
    PrintCommandUsage("info");
    return EXIT_USAGE;
  }
  PlaybackMode mode = PlaybackMode::Tracker;
  std::vector<std::string> songs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--mode") {
      if (i + 1 >= args.size() || !ParseMode(args[++i], mode)) {
        PrintError("--mode must be tracker or exact");
        PrintCommandUsage("info");
        return EXIT_USAGE;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      PrintError("unknown option " + a);
      PrintCommandUsage("info");
      return EXIT_USAGE;
    } else {
      songs.push_back(a);
    }
  }
  if (songs.empty()) {
    PrintError("no song given");
    PrintCommandUsage("info");
    return EXIT_USAGE;
  }
  int result = EXIT_OK;
  for (size_t i = 0; i < songs.size(); ++i) {
    if (i > 0) std::printf("\n");
    if (Describe(songs[i], mode) != EXIT_OK) result = EXIT_FAILED;
  }
  return result;
}

}  // namespace corvina::cli
