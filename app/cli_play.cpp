// corvina-cli play: the whole threaded player without a window. The terminal stands in for the
// main window: it shows the file, the song title, the order and the channel display on one
// status line, and its keys are the window's buttons.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "audio/sound_probe.h"
#include "core/main_dialog.h"
#include "core/message_box.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "player/player.h"
#include "player/session.h"
#include "res/corvina.h"

namespace corvina::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> gInterrupted{false};

void OnSignal(int) {
  gInterrupted = true;
}

// The main dialog of the terminal player: posted and sent messages are queued for the main
// loop; a sender waits until the loop has handled its message, or until the player closes.
class TerminalDialog final : public MainDialogSink {
 public:
  struct Message {
    uint32_t id, param1, param2;
  };

  void Post(uint32_t message, uint32_t param1, uint32_t param2) override {
    std::lock_guard lock(mutex_);
    if (!closing_) queue_.push_back({message, param1, param2});
  }
  void Send(uint32_t message, uint32_t param1, uint32_t param2) override {
    std::unique_lock lock(mutex_);
    if (closing_) return;
    queue_.push_back({message, param1, param2});
    const uint64_t ticket = ++queued_;
    cv_.wait(lock, [&] { return handled_ >= ticket || closing_; });
  }
  void StartTimer(uint32_t id, uint32_t milliseconds) override {
    std::lock_guard lock(mutex_);
    timers_[id] = {std::chrono::milliseconds(milliseconds),
                   Clock::now() + std::chrono::milliseconds(milliseconds)};
  }
  void StopTimer(uint32_t id) override {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
  }

  // Handles every queued message and every timer tick that is due, on the calling thread.
  template <typename Handler, typename TimerHandler>
  void Dispatch(Handler&& handle, TimerHandler&& tick) {
    std::deque<Message> batch;
    std::vector<uint32_t> due;
    uint64_t sent;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
      sent = queued_;
      const auto now = Clock::now();
      for (auto& [id, timer] : timers_) {
        if (now >= timer.next) {
          due.push_back(id);
          timer.next = now + timer.period;
        }
      }
    }
    for (const Message& m : batch) handle(m);
    for (uint32_t id : due) tick(id);
    {
      std::lock_guard lock(mutex_);
      handled_ = sent;
    }
    cv_.notify_all();
  }

  // From now on nothing waits on the main loop: senders return at once.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      queue_.clear();
    }
    cv_.notify_all();
  }

 private:
  struct Timer {
    std::chrono::milliseconds period;
    Clock::time_point next;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  std::map<uint32_t, Timer> timers_;
  uint64_t queued_ = 0;   // sent messages queued so far
  uint64_t handled_ = 0;  // sent messages handled so far
  bool closing_ = false;
};

// Raw keys from a terminal, restored on every way out.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

struct PlayOptions {
  std::vector<std::string> songs;
  uint32_t rate = 0;  // 0: as the settings say
  uint32_t bits = 0;
  std::optional<PlaybackMode> mode;
};

bool ParsePlayOptions(const std::vector<std::string>& args, PlayOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](uint32_t& out, std::initializer_list<uint32_t> allowed) {
      if (i + 1 >= args.size()) {
        PrintError(a + " needs a value");
        return false;
      }
      const std::string v = args[++i];
      for (uint32_t ok : allowed) {
        if (v == std::to_string(ok)) {
          out = ok;
          return true;
        }
      }
      PrintError("bad value for " + a + ": " + v);
      return false;
    };
    if (a == "--rate") {
      if (!value(options.rate, {44100, 22050, 11025})) return false;
    } else if (a == "--bits") {
      if (!value(options.bits, {16, 8})) return false;
    } else if (a == "--mode") {
      const std::string v = i + 1 < args.size() ? args[++i] : std::string();
      if (v != "exact" && v != "tracker") {
        PrintError(v.empty() ? a + " needs a value" : "bad value for " + a + ": " + v);
        return false;
      }
      options.mode = v == "exact" ? PlaybackMode::Exact : PlaybackMode::Tracker;
    } else if (a.size() > 1 && a[0] == '-') {
      PrintError("unknown option: " + a);
      return false;
    } else {
      options.songs.push_back(a);
    }
  }
  if (options.songs.empty()) {
    PrintError("no song given");
    return false;
  }
  return true;
}

// What the window would show, kept by the main loop.
struct StatusLine {
  std::string file;
  std::string title;
  uint32_t order = 0;
  uint32_t lastOrder = 0;
  std::string channels = std::string(16, '.');
  std::string time;  // "1:23 / 4:56" while a song plays ("1:23" until its total is known)
  bool paused = false;
  bool scan = false;
  std::string skipped;  // why songs of the list are not played, when some are not

  std::string Text() const {
    std::string name =
        file.empty() ? std::string("-") : std::filesystem::path(file).filename().string();
    std::string s = name;
    if (!title.empty()) s += " \"" + title + "\"";
    s += "  order " + std::to_string(static_cast<int32_t>(order)) + " of " +
         std::to_string(static_cast<int32_t>(lastOrder)) + "  " + channels;
    if (!time.empty()) s += "  " + time;
    if (paused) s += "  [paused]";
    if (scan) s += "  [scan]";
    if (!skipped.empty()) s += "  [" + skipped + "]";
    return s;
  }
};

// The songs of the list that load, as info and render would decide; each other file is named
// with the reason on standard error and left out, so the player never walks into it. `skipped`
// says why for the status line.
std::vector<std::string> PlayableSongs(const std::vector<std::string>& songs,
                                       std::string* skipped) {
  std::vector<std::string> playable;
  std::string lastSkip;
  for (const std::string& song : songs) {
    std::string reason;
    if (!LoadSongForCli(song, &reason)) {
      PrintError("skipping " + song + ": " + reason);
      lastSkip = std::filesystem::path(song).filename().string() + ": " + reason;
      continue;
    }
    WarnIfCutShort(song);
    UnloadSong();
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(song, ec);
    playable.push_back(ec ? song : absolute.string());
  }
  const size_t count = songs.size() - playable.size();
  if (count == 1) *skipped = "skipped " + lastSkip;
  if (count > 1) *skipped = std::string("skipped ") + std::to_string(count) + " files, see above";
  return playable;
}

// An interactive play with nothing it can play stays, as the window would, showing why on its
// status line until q or an interrupt.
int ShowNothingToPlay(const std::string& why) {
  RawTerminal raw;
  const std::string line = "nothing to play (" + why + ")  q quits";
  std::printf("%s", line.c_str());
  std::fflush(stdout);
  while (!gInterrupted) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 200) <= 0 || (pfd.revents & POLLIN) == 0) continue;
    char keys[16];
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0) break;
    if (std::string_view(keys, static_cast<size_t>(n)).find_first_of("qQ") != std::string::npos) {
      break;
    }
  }
  std::printf("\n");
  return EXIT_FAILED;
}

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

int RunPlay(const std::vector<std::string>& args) {
  PlayOptions options;
  if (!ParsePlayOptions(args, options)) {
    PrintCommandUsage("play");
    return EXIT_USAGE;
  }
  const bool interactive = isatty(STDIN_FILENO) != 0;
  StatusLine status;
  const std::vector<std::string> paths = PlayableSongs(options.songs, &status.skipped);
  if (paths.empty()) {
    if (!interactive) {
      PrintError("nothing to play: no file of the list is a song");
      return EXIT_FAILED;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return ShowNothingToPlay(status.skipped);
  }

  // Without a sound device the player still runs, silently, on SDL's dummy driver.
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
    std::string reason;
    if (!SoundDeviceAvailable(&reason)) {
      PrintError("no sound device (" + reason + "); playing on SDL's dummy driver");
      setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
  }

  LoadAppTitle();
  InstallMessageFrontEnd(nullptr);
  const bool statusOnTerminal = isatty(STDOUT_FILENO) != 0;
  TerminalDialog dialog;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // The options are stored as the window's controls would store them.
  SettingsOverrides overrides;
  overrides.sampleRate = options.rate;
  if (options.bits != 0) overrides.output16Bit = options.bits == 16;
  overrides.mode = options.mode;
  StartPlayerSession(&dialog, overrides);
  SetPlayList(paths);
  PlayLists.Repeat = interactive;  // scripted use plays the list once through
  std::unique_ptr<RawTerminal> raw;
  if (interactive) {
    raw = std::make_unique<RawTerminal>();
    std::printf("keys: space pause/resume, f or -> forward, r or <- reverse, s scan, q quit\n");
  }

  bool initFailed = false;
  auto draw = [&] {
    if (!statusOnTerminal) return;
    status.time = status.file.empty() ? std::string() : PlayTimeText();
    std::string text = status.Text();
    const auto width = static_cast<size_t>(TerminalColumns() - 1);
    if (text.size() > width) text.resize(width);
    std::printf("\r%s\x1b[K", text.c_str());
    std::fflush(stdout);
  };
  auto handle = [&](const TerminalDialog::Message& m) {
    switch (m.id) {
      case UM_SONGINFO: {
        status.file = CurrentFileNameText();
        status.title = SongTitleText();
        if (!statusOnTerminal && !status.file.empty()) {
          std::printf("playing %s%s\n", status.file.c_str(),
                      status.title.empty() ? "" : (" \"" + status.title + "\"").c_str());
          std::fflush(stdout);
        }
        break;
      }
      case UM_POSITION:
        status.order = m.param1;
        status.lastOrder = m.param2;
        break;
      case UM_CHANNELS:
        for (size_t j = 0; j < 16; ++j) status.channels[j] = (m.param1 >> j) & 1 ? '|' : '.';
        break;
      case UM_INITFAILED:
        ShowMessage(res::IDM_INIT_FAILED, {}, MB_OK | MB_ICONHAND, true);
        initFailed = true;
        break;
      default:
        break;
    }
  };

  bool started = Sync.AudioReadySem.WaitFor(std::chrono::seconds(5)) && PressPlay();
  bool quit = !started;
  bool everRan = started;
  while (!quit) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int ready = interactive ? poll(&pfd, 1, 50) : (usleep(50000), 0);
    if (ready > 0 && (pfd.revents & POLLIN) != 0) {
      char keys[16];
      const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
      for (ssize_t i = 0; i < n; ++i) {
        const char k = keys[i];
        if (k == 'q' || k == 'Q') quit = true;
        if (k == 'f' || k == 'F') PressForward();
        if (k == 'r' || k == 'R') PressReverse();
        if (k == 's' || k == 'S') status.scan = PressScan();
        if (k == ' ') {
          status.paused = !status.paused;
          status.paused ? PressPause() : PressResume();
        }
        // Arrow keys arrive as ESC [ C (right) and ESC [ D (left).
        if (k == '\x1b' && i + 2 < n && keys[i + 1] == '[') {
          if (keys[i + 2] == 'C') PressForward();
          if (keys[i + 2] == 'D') PressReverse();
          i += 2;
        }
      }
    }
    dialog.Dispatch(handle, [](uint32_t id) {
      if (id == SCAN_TIMER_ID) ScanTimerTick();
    });
    draw();
    if (gInterrupted || initFailed) quit = true;
    if (!PlayerThreadRunning()) quit = true;
  }

  // Nothing may wait on this loop any more once the session stops.
  dialog.Close();
  StopPlayerSession();
  raw.reset();
  if (statusOnTerminal) std::printf("\n");
  return everRan && !initFailed ? EXIT_OK : EXIT_FAILED;
}

}  // namespace corvina::cli
