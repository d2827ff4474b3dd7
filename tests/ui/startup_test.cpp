#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using namespace std::chrono_literals;

// Starts the corvina program in `dir` with `env` added to this process's environment.
pid_t StartCorvina(const std::string& dir, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl(CORVINA_EXE, "corvina", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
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
  EXPECT_FALSE(std::filesystem::exists(dir.File("CORVINA.CFG")));
}

// A started program creates its settings file in the current directory; a close request from
// the system (SIGTERM) closes the window in order: the settings are written back and the program
// ends with exit code 0.
TEST(StartupTest, StartsAndClosesCleanly) {
  test::TempDir dir;
  const pid_t pid =
      StartCorvina(dir.path(), {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"});
  ASSERT_GT(pid, 0);
  const std::string cfg = dir.File("CORVINA.CFG");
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
}

}  // namespace
}  // namespace corvina
