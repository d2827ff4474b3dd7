// corvina-bench: how fast the render routines are. Renders a set of songs (built-in
// fixtures, the demo song and every .mod, .s3m and .mtm file under the folders given) at
// 44 100 Hz 16-bit stereo and 22 050 Hz 8-bit mono, and prints per song the seconds of music
// rendered per second of CPU and the process's peak memory.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/pitch_tables.h"
#include "core/playback.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/fixtures/fixture_songs.h"

namespace {

using namespace corvina;
namespace fs = std::filesystem;

struct Format {
  const char* name;
  uint32_t rate, channels, bits;
};
constexpr Format FORMATS[] = {{"44100/16/st", 44100, 2, 16}, {"22050/8/mono", 22050, 1, 8}};

// Each song is rendered again until this much CPU time has been spent on it.
constexpr double MIN_CPU_SECONDS = 0.25;
// Songs are cut after this much music.
constexpr double MAX_MUSIC_SECONDS = 600;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long PeakMemoryKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Result {
  double music = 0, cpu = 0;
  bool loaded = false;  // loaded, with an engine for its kind
};

Result RenderSong(const std::string& path, const Format& f) {
  Result r;
  UnloadSong();
  if (LoadSong(path) != 0 || !CanRender(Song)) return r;
  r.loaded = true;
  const EngineContext context{Song, Engine,
                              OutputFormat{.SampleRate = f.rate,
                                           .Output16Bit = f.bits == 16,
                                           .OutputChannels = f.channels,
                                           .Mode = PlaybackMode::Exact}};
  const double bytesPerSecond = f.rate * f.channels * (f.bits / 8.0);
  const auto maxBuffers =
      static_cast<uint64_t>(MAX_MUSIC_SECONDS * bytesPerSecond / AUDIO_BUFFER_SIZE);
  auto buffers = std::make_unique<std::array<std::array<uint8_t, AUDIO_BUFFER_SIZE>, 16>>();
  while (r.cpu < MIN_CPU_SECONDS) {
    if (!PrepareSongForRendering(context)) return r;
    uint64_t n = 0;
    const double start = CpuSeconds();
    while (n < maxBuffers && RenderSong(context, (*buffers)[n % 16].data()) == 0) ++n;
    r.cpu += CpuSeconds() - start;
    r.music += static_cast<double>(n) * AUDIO_BUFFER_SIZE / bytesPerSecond;
    if (n == 0) break;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  BuildPitchTables();
  // Loaders' messages (for files that are not songs) go to the console front end.
  std::vector<std::string> songs;
  const fs::path scratch =
      fs::temp_directory_path() / ("corvina-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  for (const auto& [name, sig, ch] :
       {std::tuple{"busy4.mod", "M.K.", 4u}, std::tuple{"busy8.mod", "8CHN", 8u}}) {
    const std::vector<uint8_t> bytes = test::BusyMod(sig, ch);
    const fs::path p = scratch / name;
    if (std::FILE* out = std::fopen(p.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
      songs.push_back(p.string());
    }
  }
  const fs::path demo = fs::path(CORVINA_SOURCE_DIR) / "res" / "demo.mod";
  if (fs::exists(demo)) songs.push_back(demo.string());
  for (int a = 1; a < argc; ++a) {
    if (!fs::is_directory(argv[a])) {
      std::fprintf(stderr, "corvina-bench: not a folder: %s\n", argv[a]);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(argv[a])) {
      const std::string ext = Lower(e.path().extension().string());
      if (e.is_regular_file() && (ext == ".mod" || ext == ".s3m" || ext == ".mtm")) {
        found.push_back(e.path().string());
      }
    }
    std::sort(found.begin(), found.end());
    songs.insert(songs.end(), found.begin(), found.end());
  }

  std::printf("%-40s %-4s %3s  %-12s %9s %9s %10s %8s\n", "song", "kind", "ch", "format", "music s",
              "cpu ms", "x realtime", "peak MiB");
  double worst4 = 0;
  for (const std::string& path : songs) {
    const std::string name = fs::path(path).filename().string();
    for (const Format& f : FORMATS) {
      const Result r = RenderSong(path, f);
      if (!r.loaded) {
        std::printf("%-40s  (not rendered: not loaded, or no engine for its kind)\n", name.c_str());
        break;
      }
      if (r.music == 0) {
        std::printf("%-40s %-12s (the song ends within its first buffer)\n", name.c_str(), f.name);
        continue;
      }
      const char* kinds[] = {"-", "MOD", "S3M", "MTM"};
      const double speed = r.music / r.cpu;
      std::printf("%-40s %-4s %3u  %-12s %9.1f %9.1f %10.0f %8.1f\n", name.substr(0, 40).c_str(),
                  kinds[Song.SongKind < 4 ? Song.SongKind : 0], Song.ChannelCount, f.name, r.music,
                  r.cpu * 1000, speed, static_cast<double>(PeakMemoryKiB()) / 1024);
      if (Song.SongKind == SONG_MOD && Song.ChannelCount == 4 && f.bits == 16 && f.channels == 2) {
        worst4 = worst4 == 0 ? speed : std::min(worst4, speed);
      }
    }
  }
  UnloadSong();
  fs::remove_all(scratch);
  if (worst4 > 0) {
    std::printf(
        "\nslowest 4-channel MOD at 44100 Hz 16-bit stereo: %.0f x real time (goal 1000): %s\n",
        worst4, worst4 >= 1000 ? "met" : "NOT met");
  }
  return 0;
}
