// corvina-cli render: songs into WAV, FLAC or Ogg Vorbis files, buffer by buffer as the player
// renders them.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_file.h"
#include "app/cli.h"
#include "app/output_file.h"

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

struct RenderArgs {
  std::vector<std::string> songs;
  std::string output;                     // -o as given; empty: named after each song
  std::optional<AudioFileType> fileType;  // --format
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
                            a == "--seconds" || a == "--mode" || a == "--format";
    if (takesValue && i + 1 >= args.size()) return bad("option " + a + " needs a value");
    if (a == "-o") {
      r.output = args[++i];
      if (r.output.empty()) return bad("option -o needs a file name");
    } else if (a == "--format") {
      r.fileType = AudioFileTypeNamed(args[++i]);
      if (!r.fileType) return bad("--format must be wav, flac, ogg or raw, not " + args[i]);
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
    } else {
      r.songs.push_back(a);
    }
  }
  if (r.songs.empty()) return bad("no song given");
  return r;
}

// One song to render and where its rendering goes.
struct RenderJob {
  std::string song;
  std::string output;
  AudioFileType fileType = AudioFileType::Wav;
};

// The output of every song: -o as a file for one song, -o DIR/ (or an existing folder) for any
// number, otherwise the song's name with the format's extension in the current folder. Prints
// what is wrong and returns nullopt when the command line cannot work.
std::optional<std::vector<RenderJob>> PlanRenderJobs(const RenderArgs& r) {
  namespace fs = std::filesystem;
  auto bad = [](const std::string& why) {
    PrintError(why);
    PrintCommandUsage("render");
    return std::nullopt;
  };
  const std::string& o = r.output;
  std::error_code ec;
  const bool toFolder = !o.empty() && o != "-" && (o.back() == '/' || fs::is_directory(o, ec));
  if (r.songs.size() > 1 && !o.empty() && !toFolder) {
    return bad(o == "-" ? "standard output takes one song"
                        : "with several songs, -o names a folder (end it with /): " + o);
  }
  if (o == "-" && isatty(STDOUT_FILENO) != 0) {
    return bad("standard output is a terminal: redirect it, or name a file with -o");
  }
  std::vector<RenderJob> jobs;
  for (const std::string& song : r.songs) {
    RenderJob job;
    job.song = song;
    if (o.empty() || toFolder) {
      job.fileType = r.fileType.value_or(AudioFileType::Wav);
      fs::path name = fs::path(song).filename();
      name.replace_extension(AudioFileExtension(job.fileType));
      job.output = o.empty() ? name.string() : (fs::path(o) / name).string();
    } else {
      job.output = o;
      const std::optional<AudioFileType> byName =
          o == "-" ? AudioFileType::Wav : AudioFileTypeOfPath(o);
      if (!r.fileType && !byName) {
        return bad("cannot tell the format of " + o +
                   " from its extension (.wav, .flac or .ogg): give --format");
      }
      job.fileType = r.fileType ? *r.fileType : *byName;
    }
    jobs.push_back(job);
  }
  return jobs;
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

// Renders one song into its output. Returns "" on success, otherwise why it failed, which it
// has also printed.
std::string RenderOne(const RenderJob& job, const RenderArgs& r, const std::string& counter) {
  auto fail = [](const std::string& why) {
    PrintError(why);
    return why;
  };
  std::string reason;
  ApplyOutputFormat(r.format);  // the song is read for the mode it renders in
  if (!LoadSongForCli(job.song, &reason)) {
    PrintError("cannot load " + job.song + ": " + reason);
    return reason;
  }
  WarnIfCutShort(job.song);

  const PcmFormat pcm{r.format.rate, static_cast<uint16_t>(r.format.channels),
                      static_cast<uint16_t>(r.format.bits)};
  const uint64_t bytesPerSecond = BytesPerSecond(r.format);
  const uint64_t maxBuffers =
      std::max<uint64_t>(1, r.maxSeconds * bytesPerSecond / AUDIO_BUFFER_SIZE);
  std::string error;
  OutputFile out;
  AudioFileWriter writer;
  std::optional<uint64_t> dataBytes;
  long buffers = 0;
  bool ok = out.Open(job.output, &error);
  if (ok) {
    RemoveOnSignal(out.TempPath());
    if (AudioFileWriter::NeedsDataSize(job.fileType, out)) {
      // A WAV header on a stream comes before the data: a first pass measures the rendering,
      // which comes out the same every time.
      buffers = RenderLoadedSong(r.format, maxBuffers, [](const uint8_t*, size_t) { return true; });
      if (buffers >= 0) dataBytes = static_cast<uint64_t>(buffers) * AUDIO_BUFFER_SIZE;
    }
  }
  if (ok && buffers >= 0) {
    if (out.InPlace()) std::fflush(stdout);
    ok = writer.Open(out, job.fileType, pcm, dataBytes, &error);
  }
  bool writeFailed = false;
  if (ok && buffers >= 0) {
    Progress progress(bytesPerSecond);
    buffers = RenderLoadedSong(r.format, maxBuffers, [&](const uint8_t* data, size_t size) {
      if (!writer.Append(data, size, &error)) {
        writeFailed = true;
        return false;
      }
      progress.Update(writer.DataBytes());
      return true;
    });
  }
  std::string failure;
  if (!ok || writeFailed) {
    failure = fail(error);
  } else if (buffers < 0) {
    failure = fail("cannot render " + job.song + ": not enough memory or no engine for its kind");
  } else if (!writer.Finish(&error) || !out.Commit(&error)) {
    failure = fail(error);
  }
  RemoveOnSignal("");
  out.Abort();
  UnloadSong();
  if (failure.empty()) {
    const double seconds =
        static_cast<double>(writer.DataBytes()) / static_cast<double>(bytesPerSecond);
    std::fprintf(stderr, "%s%s: %ld buffers, %.1f s\n", counter.c_str(), out.Name().c_str(),
                 buffers, seconds);
  }
  return failure;
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  const std::optional<RenderArgs> r = ParseRenderArgs(args);
  if (!r) return EXIT_USAGE;
  const std::optional<std::vector<RenderJob>> jobs = PlanRenderJobs(*r);
  if (!jobs) return EXIT_USAGE;

  std::vector<std::string> failures;
  std::map<std::string, std::string> outputs;  // output path -> the song written there
  for (size_t i = 0; i < jobs->size(); ++i) {
    const RenderJob& job = (*jobs)[i];
    std::string counter;  // "[2/5] " in a batch
    if (jobs->size() > 1) {
      counter.append("[").append(std::to_string(i + 1)).append("/");
      counter.append(std::to_string(jobs->size())).append("] ");
    }
    // Two songs of the same name would write the same file: the first one rendered keeps it.
    std::error_code ec;
    const std::string key = std::filesystem::absolute(job.output, ec).lexically_normal().string();
    std::string failure;
    if (const auto same = outputs.find(key); same != outputs.end() && job.output != "-") {
      failure = job.output + " is already the rendering of " + same->second;
      PrintError(failure);
    } else {
      failure = RenderOne(job, *r, counter);
      if (failure.empty()) outputs.emplace(key, job.song);
    }
    if (!failure.empty()) failures.push_back(job.song + ": " + failure);
  }
  if (failures.empty()) return EXIT_OK;
  if (jobs->size() > 1) {
    PrintError(std::to_string(failures.size()) + " of " + std::to_string(jobs->size()) +
               " songs failed:");
    for (const std::string& f : failures) std::fprintf(stderr, "  %s\n", f.c_str());
  }
  return EXIT_FAILED;
}

}  // namespace corvina::cli
