// corvina-bench: how fast Corvina renders beside two other players, and what playing costs.
//
// Every song is rendered at 44 100 Hz, 16-bit stereo, as raw PCM into a pipe, by Corvina (both
// playback modes), openmpt123 and xmp (nearest-neighbour resampling for both), each as a
// process of its own, the players taking turns, several runs each. A run's speed is the audio
// written per CPU second of its process (user and system); the table gives medians. Then
// `corvina-cli play` plays a song on SDL's dummy driver: its share of one core in steady play
// and its peak resident memory.
//
//   corvina-bench [--runs N] [--play-seconds S] [FOLDER...]
//
// The peers are looked up on PATH (scripts/install-deps.sh installs them for measuring only).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// 44 100 frames of two channels of two bytes, so 1 764 000 bytes read is 10 s of audio.
constexpr double BYTES_PER_SECOND = 44100.0 * 2 * 2;
// Songs whose speed the issue of record names, compared first.
const char* const NAMED_SONGS[] = {"tecnoballz-data/in-game-music-1_reg.mod",
                                   "ironseed-data/INTRO1.MOD", "bb/bb.s3m"};

struct Player {
  std::string name;
  std::vector<std::string> command;  // the song's path is appended
};

// One spawned render: the audio written, the child's CPU time, and whether it exited with status 0
// after writing anything.
struct Run {
  double audioSeconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

// Runs `argv` with standard output into a pipe this process reads and throws away; the child's
// CPU time from wait4.
Run Measure(const std::vector<std::string>& argv) {
  Run run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child drops the read end it
  // inherited.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, or read never sees end of file and the drain loop
  // hangs after the child exits.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return run;
  }
  std::vector<char> buffer(1 << 16);
  uint64_t bytes = 0;
  // Reads until end of file, counting bytes and keeping none, so the child never blocks on a full
  // pipe.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    bytes += static_cast<uint64_t>(n);
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  // Reaps the child and gets the resource usage of that child alone.
  wait4(pid, &status, 0, &usage);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && bytes > 0;
  run.audioSeconds = static_cast<double>(bytes) / BYTES_PER_SECOND;
  // Seconds and microseconds are summed separately, and a microsecond sum above one million still
  // converts correctly here.
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return run;
}

// Takes a copy to sort. Empty gives 0, and {3, 1, 2, 4} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Searches PATH the way posix_spawnp will, skipping empty entries, so a peer only gets a column
// when an executable file of that name exists.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// CPU ticks (user + system) of a process from /proc, or -1.
long ProcessTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or parentheses, so fields are counted from the
  // last ')'. Two characters on, the text starts at field 3, the state.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::stringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Fields 14 and 15 are utime and stime in clock ticks. A missing or vanished /proc entry gives
  // -1.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      return utime + stime;
    }
  }
  return -1;
}

long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The VmHWM value is in kB. stol skips the leading blanks and stops at " kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// `corvina-cli play` on the dummy driver: its share of one core between the 2nd and the
// (2 + seconds)th second, and its peak resident memory.
void MeasurePlay(const std::string& cli, const std::string& song, int seconds) {
  // A folder per bench process, made the player's XDG_CONFIG_HOME, so it reads and writes settings
  // in an empty place that is removed afterwards.
  const fs::path config = fs::temp_directory_path() / ("corvina-bench-" + std::to_string(getpid()));
  fs::create_directories(config);
  const std::string configVar = "XDG_CONFIG_HOME=" + config.string();
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", configVar};
  // Copies the environment without the two overridden variables, so each appears once, with the
  // bench's value.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("SDL_AUDIODRIVER=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  // data() on the non-const strings gives the mutable pointers posix_spawn wants. `env` must
  // outlive the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv = {cli, "play", song, "--rate", "44100", "--bits", "16"};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: `cli` is a path, not looked up on PATH.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::printf("play: cannot start %s\n", cli.c_str());
    return;
  }
  // The first two seconds are skipped, so loading and opening the driver do not count as steady
  // play.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long before = ProcessTicks(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = ProcessTicks(pid);
  // Wall time is measured instead of assuming `seconds`, since the sleep and the /proc reads can
  // overrun.
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read while the process still runs, before it is killed and reaped.
  const long peak = PeakResidentKiB(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(config);
  // The child is still killed, reaped and its folder removed before this check, so nothing is left
  // behind.
  if (before < 0 || after < 0) {
    std::printf("play: the player ended before it was measured\n");
    return;
  }
  // Ticks over ticks per second give CPU seconds. 12 ticks at 100 per second over 10.0 s of wall
  // time is 0.12 s, printed as 1.20 %.
  const double cpu =
      static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("play %s at 44100 Hz 16-bit stereo, dummy driver, %d s of steady play:\n",
              fs::path(song).filename().c_str(), seconds);
  // Peak KiB over 1024: 20480 KiB prints as 20.0 MB.
  std::printf("  %.2f %% of one core (goal under 1 %%), peak resident %.1f MB (goal under 30 MB)\n",
              100 * cpu / wall, static_cast<double>(peak) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int playSeconds = 10;
  std::vector<std::string> folders;
  // A --runs or --play-seconds with no value after it is taken as a folder. A value atoi cannot
  // read becomes 0 and then 1.
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--runs" && a + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--play-seconds" && a + 1 < argc) {
      playSeconds = std::max(1, std::atoi(argv[++a]));
    } else {
      folders.push_back(arg);
    }
  }
  // A macro that is not defined in this file, so it must come from the build.
  const std::string cli = CORVINA_CLI_PATH;
  // Both Corvina modes are always measured. "-o -" writes the raw PCM to standard output, into
  // Measure's pipe.
  std::vector<Player> players = {
      {"exact", {cli, "render", "--mode", "exact", "--format", "raw", "-o", "-"}},
      {"tracker", {cli, "render", "--mode", "tracker", "--format", "raw", "-o", "-"}},
  };
  std::vector<std::string> peers;
  if (OnPath("openmpt123")) {
    players.push_back({"openmpt123",
                       {"openmpt123", "-q", "--batch", "--stdout", "--samplerate", "44100",
                        "--channels", "2", "--no-float", "--filter", "1", "--subsong", "0"}});
    peers.push_back("openmpt123");
  } else {
    std::printf("openmpt123 is not installed: compared without it\n");
  }
  if (OnPath("xmp")) {
    players.push_back(
        {"xmp", {"xmp", "-q", "--nocmd", "--norc", "-i", "nearest", "-f", "44100", "-c"}});
    peers.push_back("xmp");
  } else {
    std::printf("xmp is not installed: compared without it\n");
  }

  // The named songs first, then every other song of the folders.
  std::vector<std::pair<std::string, std::string>> songs;  // (shown name, path)
  // Each entry is "relative path\nfull path", so sorting orders songs by their name inside the
  // folder.
  std::vector<std::string> corpus;
  for (const std::string& folder : folders) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string ext = Lower(e.path().extension().string());
      if (e.is_regular_file() && (ext == ".mod" || ext == ".s3m" || ext == ".mtm")) {
        corpus.push_back(fs::relative(e.path(), folder).string() + "\n" + e.path().string());
      }
    }
  }
  std::sort(corpus.begin(), corpus.end());
  // A named song found under several folders is listed once per folder. It also appears again
  // among the corpus rows.
  for (const char* named : NAMED_SONGS) {
    for (const std::string& c : corpus) {
      if (c.substr(0, c.find('\n')) == named) songs.push_back({named, c.substr(c.find('\n') + 1)});
    }
  }
  // Rows before this index are the named songs. They are left out of the corpus medians and
  // ratios.
  const size_t namedCount = songs.size();
  for (const std::string& c : corpus) {
    songs.push_back({c.substr(0, c.find('\n')), c.substr(c.find('\n') + 1)});
  }

  std::printf(
      "%d runs each; x real time = seconds of 44.1 kHz 16-bit stereo audio per CPU second\n", runs);
  std::printf("%-44s", "song");
  for (const Player& p : players) std::printf(" %10s", p.name.c_str());
  if (!peers.empty()) std::printf(" %8s %8s", "exact/pr", "trkr/pr");
  std::printf("\n");
  std::map<std::string, std::vector<double>> corpusSpeeds;
  std::vector<double> exactRatios;
  std::vector<double> trackerRatios;
  for (size_t s = 0; s < songs.size(); ++s) {
    const auto& [name, path] = songs[s];
    std::map<std::string, std::vector<double>> speeds;
    bool failed = false;
    // Within each run every player takes its turn, so a slow spell of the machine spreads over all
    // players, not one.
    for (int r = 0; r < runs; ++r) {
      for (const Player& p : players) {
        std::vector<std::string> command = p.command;
        command.push_back(path);
        const Run run = Measure(command);
        // A failed peer run is dropped quietly. A failed Corvina run marks the whole song, and the
        // row is skipped. The cpuSeconds check also keeps the division below from dividing by
        // zero.
        if (!run.ok || run.cpuSeconds <= 0) {
          failed = failed || p.name == "exact" || p.name == "tracker";
          continue;
        }
        speeds[p.name].push_back(run.audioSeconds / run.cpuSeconds);
      }
    }
    if (failed) {
      std::printf("%-44s  (Corvina does not play it)\n", name.substr(0, 44).c_str());
      continue;
    }
    std::printf("%-44s", name.substr(0, 44).c_str());
    // Stays 0 when no peer succeeded on this song, and then the ratio columns are left out.
    double fastestPeer = 0;
    for (const Player& p : players) {
      const double m = Median(speeds[p.name]);
      std::printf(" %9.0fx", m);
      if (p.name != "exact" && p.name != "tracker") fastestPeer = std::max(fastestPeer, m);
      if (s >= namedCount) corpusSpeeds[p.name].push_back(m);
    }
    if (fastestPeer > 0) {
      // Exact at 900x against a fastest peer at 450x prints 2.00.
      const double e = Median(speeds["exact"]) / fastestPeer;
      const double t = Median(speeds["tracker"]) / fastestPeer;
      std::printf(" %8.2f %8.2f", e, t);
      if (s >= namedCount) {
        exactRatios.push_back(e);
        trackerRatios.push_back(t);
      }
    }
    // The extra newline after the last named song separates it from the corpus rows.
    std::printf("%s\n", s + 1 == namedCount ? "\n" : "");
  }
  // Empty when no corpus song rendered in Corvina, e.g. when only named songs were found.
  if (!corpusSpeeds.empty()) {
    std::printf("\n%-44s", "corpus median");
    for (const Player& p : players) std::printf(" %9.0fx", Median(corpusSpeeds[p.name]));
    if (!exactRatios.empty()) {
      std::printf(" %8.2f %8.2f", Median(exactRatios), Median(trackerRatios));
    }
    std::printf(
        "\n(exact/pr, trkr/pr: Corvina's speed over the faster peer's; goal 2 or more)\n\n");
  }
  // A long 16-channel song for the steady-play measurement.
  std::string playSong;
  // The last match wins. Without bb/bb.s3m, the first listed song is played.
  for (const auto& [name, path] : songs) {
    if (name == "bb/bb.s3m") playSong = path;
  }
  if (playSong.empty() && !songs.empty()) playSong = songs.front().second;
  // With no songs found, the play measurement is skipped.
  if (!playSong.empty()) MeasurePlay(cli, playSong, playSeconds);
  return 0;
}
