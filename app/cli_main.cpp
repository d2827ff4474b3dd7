// corvina-cli's command table and the pieces its commands share.
#include <cstdio>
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
     "SONG [-o OUT.wav] [--rate 44100|22050|11025] [--bits 16|8] [--mono] "
     "[--tempo-scale PERCENT] [--seconds N] [--mode exact]",
     "render SONG into a WAV file as the player plays it (default 44100 Hz, 16-bit, stereo; "
     "OUT.wav from the song's name; at most N seconds, in whole buffers)",
     RunRender},
    {"info", "SONG...",
     "show each song's kind, title, channels, orders, patterns, samples and "
     "playing time",
     RunInfo},
    {"play", "SONG... [--rate 44100|22050|11025] [--bits 16|8] [--mode exact|tracker]",
     "play the songs in turn, over and over, with the threaded player (keys: space "
     "pause/resume, f forward, r reverse, s scan, q quit; without a terminal on standard "
     "input the list plays once)",
     RunPlay},
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const Command& c : COMMANDS) std::fprintf(to, "  corvina-cli %s %s\n", c.name, c.usage);
  std::fprintf(to, "\n");
  for (const Command& c : COMMANDS) std::fprintf(to, "  %-7s %s\n", c.name, c.summary);
  std::fprintf(to, "\nSongs: MOD, S3M and MTM files, chosen by their extension.\n");
}

}  // namespace

void PrintError(const std::string& text) {
  std::fprintf(stderr, "corvina-cli: %s\n", text.c_str());
}

void PrintCommandUsage(const std::string& name) {
  for (const Command& c : COMMANDS) {
    if (name == c.name) std::fprintf(stderr, "usage: corvina-cli %s %s\n", c.name, c.usage);
  }
}

void ApplyOutputFormat(const OutputFormat& f) {
  Playback.SampleRate = f.rate;
  Playback.Output16Bit = f.bits == 16 ? 1 : 0;
  Playback.OutputChannels = f.channels;
  Playback.TempoScale = f.tempoScale;
}

bool LoadSongForCli(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    PrintError("no such file: " + path);
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    PrintError("not a file: " + path);
    return false;
  }
  const std::string ext = SongExtension(path);
  std::string upper;
  for (char c : ext) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != "MOD" && upper != "S3M" && upper != "MTM") {
    PrintError("unknown kind of song (the name must end in .mod, .s3m or .mtm): " + path);
    return false;
  }
  if (LoadSong(path) != 0) {
    UnloadSong();
    PrintError("cannot load " + path + ": not a song of its kind, or a damaged file");
    return false;
  }
  return true;
}

int CliMain(int argc, char** argv) {
  BuildPitchTables();
  if (argc < 2) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  const std::string_view name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    PrintUsage(stdout);
    return EXIT_OK;
  }
  for (const Command& c : COMMANDS) {
    if (name == c.name) {
      std::vector<std::string> args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  PrintError("unknown command: " + std::string(name));
  PrintUsage(stderr);
  return EXIT_USAGE;
}

}  // namespace corvina::cli
