#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loader/bytes.h"
#include "tests/audio/audio_fixture.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using namespace std::chrono_literals;

// Starts the corvina program in `dir` with `env` added to this process's environment, its
// settings under dir/config and its single-instance socket under dir/runtime, and `args`.
pid_t StartCorvina(const std::string& dir, std::vector<std::string> env,
                   const std::vector<std::string>& args = {}) {
  std::filesystem::create_directories(dir + "/runtime");
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
  env.push_back("XDG_RUNTIME_DIR=" + dir + "/runtime");
  std::vector<char*> argv{const_cast<char*>("corvina")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execv(CORVINA_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

// Kills a program a failed check left running.
struct KillOnExit {
  pid_t pid;
  ~KillOnExit() {
    if (pid > 0 && kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The directory-and-mask field of a settings file, or "" when it cannot be read.
std::string StoredMask(const std::string& cfg) {
  if (!std::filesystem::exists(cfg)) return {};
  const auto bytes = test::ReadFile(cfg);
  if (bytes.size() < 260) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// The exit status once the program has ended, or -1 when it has not within `limit`
// (it is then killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Without a window system the program ends at once with exit code 1.
TEST(StartupTest, NoWindowSystemExitsWithOne) {
  test::TempDir dir;
  const pid_t pid = StartCorvina(dir.path(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97",
                                              "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid, 30s), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("config/corvina/CORVINA.CFG")));
}

// A started program creates its settings file in the user's configuration folder; a close
// request from the system (SIGTERM) closes the window in order: the settings are written back
// and the program ends with exit code 0.
TEST(StartupTest, StartsAndClosesCleanly) {
  test::TempDir dir;
  const pid_t pid =
      StartCorvina(dir.path(), {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"});
  ASSERT_GT(pid, 0);
  const KillOnExit guard{pid};
  const std::string cfg = dir.File("config/corvina/CORVINA.CFG");
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(cfg) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::filesystem::exists(cfg));
  std::this_thread::sleep_for(200ms);
  auto bytes = test::ReadFile(cfg);
  bytes[1076] = 0;  // SavedMark: the close writes 1 back
  test::WriteFile(cfg, bytes);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 30s), 0);
  const auto after = test::ReadFile(cfg);
  ASSERT_EQ(after.size(), 1580u);
  EXPECT_EQ(after[1076], 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("CORVINA.CFG")));
}

// `corvina FILE...` plays the files, the mask from the first as the file dialog stores it; a
// second `corvina FILE...` hands its files to the running window and ends with 0 at once, and
// the window takes them as its new list.
TEST(StartupTest, CommandLineFilesAndSecondLaunch) {
  test::TempDir dir;
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"};
  std::filesystem::create_directories(dir.File("first"));
  std::filesystem::create_directories(dir.File("second"));
  const std::string a = test::WriteSongOfRows(dir.File("first"), 64);
  const std::string b = dir.File("second/b.s3m");
  std::filesystem::copy_file(a, b);  // its kind does not matter here: only the list is checked
  const std::string cfg = dir.File("config/corvina/CORVINA.CFG");

  const pid_t first = StartCorvina(dir.path(), env, {"first/" + a.substr(a.rfind('/') + 1)});
  ASSERT_GT(first, 0);
  const KillOnExit guard{first};
  EXPECT_TRUE(WaitFor([&] { return StoredMask(cfg) == dir.File("first/*.mod"); }, 30s))
      << StoredMask(cfg);

  const pid_t second = StartCorvina(dir.path(), env, {b});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForExit(second, 30s), 0);
  EXPECT_TRUE(WaitFor([&] { return StoredMask(cfg) == dir.File("second/*.s3m"); }, 30s))
      << StoredMask(cfg);

  EXPECT_EQ(kill(first, 0), 0) << "the first window still runs";
  kill(first, SIGTERM);
  EXPECT_EQ(WaitForExit(first, 30s), 0);

  // A Corvina that crashed leaves its lock and socket behind: the next one is the first again.
  const pid_t crashed = StartCorvina(dir.path(), env, {a});
  ASSERT_GT(crashed, 0);
  EXPECT_TRUE(WaitFor([&] { return StoredMask(cfg) == dir.File("first/*.mod"); }, 30s));
  kill(crashed, SIGKILL);
  EXPECT_EQ(WaitForExit(crashed, 30s), 128 + SIGKILL);
  const pid_t next = StartCorvina(dir.path(), env, {b});
  ASSERT_GT(next, 0);
  const KillOnExit nextGuard{next};
  EXPECT_TRUE(WaitFor([&] { return StoredMask(cfg) == dir.File("second/*.s3m"); }, 30s))
      << StoredMask(cfg);
  EXPECT_EQ(kill(next, 0), 0) << "it runs as the first window";
  kill(next, SIGTERM);
  EXPECT_EQ(WaitForExit(next, 30s), 0);
}

}  // namespace
}  // namespace corvina
