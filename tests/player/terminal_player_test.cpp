// corvina-cli play run as a script would: standard input not a terminal, SDL's dummy driver.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loader/bytes.h"
#include "tests/fixtures/fixture_songs.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/sound_server.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {
namespace {

struct CliRun {
  int exitCode = -1;
  std::string output;
};

// corvina-cli with `args` in `dir`, with SDL's dummy driver unless `environment` says otherwise.
CliRun RunCli(const std::string& dir, const std::string& args,
              const std::vector<std::pair<std::string, std::string>>& environment = {
                  {"SDL_AUDIODRIVER", "dummy"}}) {
  std::string assignments;
  for (const auto& [name, value] : environment) assignments += name + "='" + value + "' ";
  const std::string command =
      "cd '" + dir + "' && " + assignments + "'" CORVINA_CLI "' " + args + " </dev/null 2>&1";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ShortSong(const std::string& dir, const std::string& name, const std::string& title) {
  ModWriter w;
  w.Title(title).Sample(1, {.data = std::vector<int8_t>(64, 40), .loopLengthWords = 32});
  w.Cell(0, 0, 0, {.sample = 1, .period = PERIOD_C2});
  w.Cell(0, 3, 0, {.effect = 0xD});  // four rows, then the song ends
  return w.Write(dir, name);
}

// Without a terminal the list plays once through, each song announced, and the program exits 0;
// --rate is stored in the settings file as the speed buttons would store it.
TEST(TerminalPlayerTest, PlaysTheListOnceAndExits) {
  TempDir dir;
  const std::string a = ShortSong(dir.path(), "a.mod", "first");
  const std::string b = ShortSong(dir.path(), "b.mod", "second");
  const CliRun run = RunCli(dir.path(), "play a.mod b.mod --rate 11025 --bits 8");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const size_t first = run.output.find("playing " + a + " \"first\"");
  const size_t second = run.output.find("playing " + b + " \"second\"");
  EXPECT_NE(first, std::string::npos) << run.output;
  EXPECT_NE(second, std::string::npos) << run.output;
  EXPECT_LT(first, second);
  const std::vector<uint8_t> settings = ReadFile(dir.File("CORVINA.CFG"));
  ASSERT_EQ(settings.size(), 1580u);
  EXPECT_EQ(U32le(settings, 1040), 11025u);
  EXPECT_EQ(U32le(settings, 1080), 0u);
}

// Through a real sound server (a PulseAudio daemon of the test's own, SDL's pulseaudio driver),
// the terminal player's sound is corvina-cli render's output bit for bit.
TEST(TerminalPlayerTest, PlaysThroughARealSoundServer) {
  ASSERT_TRUE(OnPath("pulseaudio") && OnPath("parec"))
      << "pulseaudio or parec is missing: scripts/install-deps.sh installs them";
  SoundServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "NOTICE: no PulseAudio daemon can run here, the test is skipped: %s\n",
                 server.Problem().c_str());
    GTEST_SKIP() << "no PulseAudio daemon can run here: " << server.Problem();
  }
  TempDir dir;
  WriteFile(dir.File("busy.mod"), ShortBusyMod(32));
  const CliRun render = RunCli(dir.path(), "render busy.mod -o render.wav --rate 44100 --bits 16");
  ASSERT_EQ(render.exitCode, 0) << render.output;
  const std::vector<uint8_t> rendered = WavData(dir.File("render.wav"));

  MonitorRecorder recorder(server);
  ASSERT_TRUE(recorder.WaitForData(std::chrono::seconds(5)));
  const CliRun play =
      RunCli(dir.path(), "play busy.mod --rate 44100 --bits 16", server.ClientEnvironment());
  EXPECT_EQ(play.exitCode, 0) << play.output;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  recorder.Stop();
  const Placement placed =
      PlaceRendering(rendered, recorder.Bytes(), 0, kServerFrameBytes, kServerBytesPerSecond);
  ASSERT_TRUE(placed.found) << placed.problem;
  EXPECT_FALSE(placed.soundAfter);
}

// Bad command lines and songs that cannot be played give clear messages and non-zero exits.
TEST(TerminalPlayerTest, BadInput) {
  TempDir dir;
  const CliRun noSong = RunCli(dir.path(), "play");
  EXPECT_EQ(noSong.exitCode, 2);
  EXPECT_NE(noSong.output.find("no song given"), std::string::npos) << noSong.output;
  const CliRun badRate = RunCli(dir.path(), "play x.mod --rate 48000");
  EXPECT_EQ(badRate.exitCode, 2);
  EXPECT_NE(badRate.output.find("bad value for --rate: 48000"), std::string::npos);
  // A missing file shows the loader's message and the player goes on to the end of the list.
  const CliRun missing = RunCli(dir.path(), "play missing.mod");
  EXPECT_EQ(missing.exitCode, 0) << missing.output;
  EXPECT_NE(missing.output.find("Corvina: Cannot open input file." + dir.File("missing.mod")),
            std::string::npos)
      << missing.output;
}

}  // namespace
}  // namespace corvina::test
