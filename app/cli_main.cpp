// corvina-cli's command table and the pieces its commands share.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "app/cli.h"
#include "core/pitch_tables.h"
#include "core/playback.h"
#include "loader/song.h"

namespace corvina::cli {
namespace {

// Every subcommand. To add one, declare its function in cli.h, define it in a file of its
// own and add a line here.
const Command COMMANDS[] = {
    {"render",
     "SONG... [-o OUT|DIR/|-] [--format wav|flac|ogg|raw] [--rate 44100|22050|11025] "
     "[--bits 16|8] [--mono] [--tempo-scale PERCENT] [--seconds N] [--mode tracker|exact]",
     "render each song into an audio file as the player plays it (default 44100 Hz, 16-bit, "
     "stereo, tracker mode; NAME.wav from the song's name, in DIR/ or here; - for standard "
     "output; the format from --format or OUT's extension; at most N seconds, in whole buffers)",
     RunRender},
    {"info", "SONG... [--mode tracker|exact]",
     "show each song's kind, title, channels, orders, patterns, samples and "
     "playing time (in tracker mode unless --mode says otherwise)",
     RunInfo},
    {"play", "SONG... [--rate 44100|22050|11025] [--bits 16|8] [--mode exact|tracker]",
     "play the songs in turn, over and over, with the threaded player (keys: space "
     "pause/resume, f forward, r reverse, s scan, q quit; without a terminal on standard "
     "input the list plays once)",
     RunPlay},
};

// Prints every usage line, then every summary padded to 7 columns. CliMain sends it to stdout when
// help is asked for and to stderr on a bad command line.
void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const Command& c : COMMANDS) std::fprintf(to, "  corvina-cli %s %s\n", c.name, c.usage);
  std::fprintf(to, "\n");
  for (const Command& c : COMMANDS) std::fprintf(to, "  %-7s %s\n", c.name, c.summary);
  std::fprintf(to, "\nSongs: MOD, S3M and MTM files, chosen by their extension.\n");
  std::fprintf(to, "corvina-cli --version prints the version.\n");
}

}  // namespace

void PrintError(const std::string& text) {
  std::fprintf(stderr, "corvina-cli: %s\n", text.c_str());
}

// A name that is not in COMMANDS prints nothing.
void PrintCommandUsage(const std::string& name) {
  for (const Command& c : COMMANDS) {
    if (name == c.name) std::fprintf(stderr, "usage: corvina-cli %s %s\n", c.name, c.usage);
  }
}

// Sets the global Playback settings. Any bits value other than 16 selects 8-bit output. Info calls
// this before loading, since the song is read for the mode it is measured in.
void ApplyOutputFormat(const OutputFormat& f) {
  Playback.SampleRate = f.rate;
  Playback.Output16Bit = f.bits == 16 ? 1 : 0;
  Playback.OutputChannels = f.channels;
  Playback.TempoScale = f.tempoScale;
  Playback.Mode = f.mode;
}

// On false, mode is left as it was.
bool ParseMode(const std::string& text, PlaybackMode& mode) {
  if (text == "exact") {
    mode = PlaybackMode::Exact;
  } else if (text == "tracker") {
    mode = PlaybackMode::Tracker;
  } else {
    return false;
  }
  return true;
}

const char* Version() {
  return CORVINA_VERSION;
}

// Each check gives its own reason, in this order: existence, folder, other non-regular file,
// extension, open, load. status() takes an error_code so it cannot throw. A status that fails
// reports itself as not existing, so that case reads "no such file".
bool LoadSongForCli(const std::string& path, std::string* reason) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    *reason = "no such file";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    *reason = "not a file but a folder";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *reason = "not a regular file";
    return false;
  }
  std::string kind;
  for (char c : SongExtension(path)) {
    kind += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (kind != "MOD" && kind != "S3M" && kind != "MTM") {
    *reason = "unknown kind of song (the name must end in .mod, .s3m or .mtm)";
    return false;
  }
  // The file is opened and closed only to report the fopen errno, such as a permission error,
  // before the loader tries it.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    *reason = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  // UnloadSong releases whatever a failed LoadSong left behind. The article follows the kind: "not
  // a MOD" but "not an S3M" or "not an MTM".
  if (LoadSong(path) != 0) {
    UnloadSong();
    *reason = std::string(kind == "MOD" ? "not a " : "not an ") + kind + " song, or a damaged file";
    return false;
  }
  return true;
}

void WarnIfCutShort(const std::string& path) {
  // An empty description means the file held all its data, and nothing is printed.
  const std::string line = DescribeShortfall(Song.Shortfall);
  if (!line.empty()) PrintError(path + ": " + line);
}

int CliMain(int argc, char** argv) {
  // The pitch tables are built before any dispatch, so every command, including info's render,
  // finds them ready.
  BuildPitchTables();
  if (argc < 2) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  const std::string_view name = argv[1];
  // Help and version are matched before the command table, so these names cannot be used as
  // commands.
  if (name == "-h" || name == "--help" || name == "help") {
    PrintUsage(stdout);
    return EXIT_OK;
  }
  if (name == "--version" || name == "version") {
    std::printf("corvina-cli %s\n", Version());
    return EXIT_OK;
  }
  for (const Command& c : COMMANDS) {
    if (name == c.name) {
      // The command gets only the words after its own name.
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  PrintError("unknown command: " + std::string(name));
  PrintUsage(stderr);
  return EXIT_USAGE;
}

}  // namespace corvina::cli
