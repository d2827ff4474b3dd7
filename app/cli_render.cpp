// corvina-cli render: a song into a WAV file, buffer by buffer as the player renders it.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cli.h"
#include "app/wav_file.h"

namespace corvina::cli {
namespace {

// Renders stop here at the latest (a WAV file cannot describe more than 4 GiB anyway).
constexpr uint64_t MAX_RENDER_SECONDS = 6 * 3600;

std::optional<uint32_t> ParseNumber(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// The default output name: the song's file name with .wav for its extension, in the
// current folder.
std::string DefaultOutputName(const std::string& song) {
  std::filesystem::path name = std::filesystem::path(song).filename();
  name.replace_extension(".wav");
  return name.string();
}

struct RenderArgs {
  std::string song;
  std::string output;
  OutputFormat format;
  uint64_t maxSeconds = MAX_RENDER_SECONDS;
};

// Parses the arguments of `render`; prints what is wrong and returns nullopt on a bad one.
std::optional<RenderArgs> ParseRenderArgs(const std::vector<std::string>& args) {
  RenderArgs r;
  auto bad = [](const std::string& why) {
    PrintError(why);
    PrintCommandUsage("render");
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "-o" || a == "--rate" || a == "--bits" || a == "--tempo-scale" ||
                            a == "--seconds" || a == "--mode";
    if (takesValue && i + 1 >= args.size()) return bad("option " + a + " needs a value");
    if (a == "-o") {
      r.output = args[++i];
      if (r.output.empty()) return bad("option -o needs a file name");
    } else if (a == "--rate") {
      const auto v = ParseNumber(args[++i]);
      if (!v || (*v != 44100 && *v != 22050 && *v != 11025)) {
        return bad("--rate must be 44100, 22050 or 11025, not " + args[i]);
      }
      r.format.rate = *v;
    } else if (a == "--bits") {
      const auto v = ParseNumber(args[++i]);
      if (!v || (*v != 16 && *v != 8)) return bad("--bits must be 16 or 8, not " + args[i]);
      r.format.bits = *v;
    } else if (a == "--mono") {
      r.format.channels = 1;
    } else if (a == "--tempo-scale") {
      const auto v = ParseNumber(args[++i]);
      if (!v || *v < 1 || *v > 1000) {
        return bad("--tempo-scale must be a percentage from 1 to 1000, not " + args[i]);
      }
      r.format.tempoScale = *v;
    } else if (a == "--seconds") {
      const auto v = ParseNumber(args[++i]);
      if (!v || *v < 1 || *v > MAX_RENDER_SECONDS) {
        return bad("--seconds must be a number of seconds from 1 to " +
                   std::to_string(MAX_RENDER_SECONDS) + ", not " + args[i]);
      }
      r.maxSeconds = *v;
    } else if (a == "--mode") {
      if (!ParseMode(args[++i], r.format.mode)) {
        return bad("--mode must be tracker or exact, not " + args[i]);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return bad("unknown option " + a);
    } else if (r.song.empty()) {
      r.song = a;
    } else {
      return bad("render takes one song, not also " + a);
    }
  }
  if (r.song.empty()) return bad("no song given");
  if (r.output.empty()) r.output = DefaultOutputName(r.song);
  return r;
}

// A one-line bar on a terminal: the order reached of the song's orders, and the time.
class Progress {
 public:
  explicit Progress(uint64_t bytesPerSecond)
      : on_(isatty(STDERR_FILENO) != 0), bytesPerSecond_(bytesPerSecond) {}
  void Update(uint64_t bytes) {
    if (!on_ || ++calls_ % 16 != 0) return;
    const uint32_t length = Engine.SongLength.load();
    const uint32_t order = std::min(Engine.PlayOrder, length);
    const int width = 30;
    const int done = length != 0 ? static_cast<int>(order * width / length) : 0;
    const uint64_t seconds = bytes / bytesPerSecond_;
    std::fprintf(stderr, "\r[%-*.*s] order %u/%u  %llu:%02llu", width, done,
                 "##############################", order, length,
                 static_cast<unsigned long long>(seconds / 60),
                 static_cast<unsigned long long>(seconds % 60));
    std::fflush(stderr);
  }
  ~Progress() {
    if (on_ && calls_ >= 16) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool on_;
  uint64_t bytesPerSecond_;
  uint64_t calls_ = 0;
};

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  const std::optional<RenderArgs> r = ParseRenderArgs(args);
  if (!r) return EXIT_USAGE;
  ApplyOutputFormat(r->format);
  if (!LoadSongForCli(r->song)) return EXIT_FAILED;

  WavFile wav;
  std::string error;
  if (!wav.Open(r->output, r->format.rate, static_cast<uint16_t>(r->format.channels),
                static_cast<uint16_t>(r->format.bits), &error)) {
    PrintError(error);
    UnloadSong();
    return EXIT_FAILED;
  }
  RemoveOnSignal(wav.TempPath());
  const uint64_t bytesPerSecond = BytesPerSecond(r->format);
  const uint64_t maxBuffers =
      std::max<uint64_t>(1, r->maxSeconds * bytesPerSecond / AUDIO_BUFFER_SIZE);
  bool writeFailed = false;
  long buffers = 0;
  {
    Progress progress(bytesPerSecond);
    buffers = RenderLoadedSong(r->format, maxBuffers, [&](const uint8_t* data, size_t size) {
      if (!wav.Append(data, size, &error)) {
        writeFailed = true;
        return false;
      }
      progress.Update(wav.DataBytes());
      return true;
    });
  }
  int result = EXIT_OK;
  if (buffers < 0) {
    PrintError("cannot render " + r->song + ": not enough memory or no engine for its kind");
    result = EXIT_FAILED;
  } else if (writeFailed || !wav.Commit(&error)) {
    PrintError(error);
    result = EXIT_FAILED;
  }
  RemoveOnSignal("");
  wav.Abort();
  UnloadSong();
  if (result == EXIT_OK) {
    const double seconds =
        static_cast<double>(wav.DataBytes()) / static_cast<double>(bytesPerSecond);
    std::fprintf(stderr, "%s: %ld buffers, %.1f s\n", r->output.c_str(), buffers, seconds);
  }
  return result;
}

}  // namespace corvina::cli
