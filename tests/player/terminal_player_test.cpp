// corvina-cli play run as a script would: standard input not a terminal, SDL's dummy driver.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

// Runs corvina-cli in `dir` with its settings under dir/config and SDL's dummy driver;
// `environment` adds variables or overrides the driver.
CliRun RunCli(const std::string& dir, const std::string& args,
              const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  std::string assignments = "XDG_CONFIG_HOME='" + dir + "/config' SDL_AUDIODRIVER=dummy ";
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

// Without a terminal the list plays once through, each song announced with its title in UTF-8,
// and the program exits 0; --rate, --bits and --mode are stored in the settings file (in the
// user's configuration folder) as the window's controls would store them. No debug line shows.
TEST(TerminalPlayerTest, PlaysTheListOnceAndExits) {
  TempDir dir;
  const std::string a = ShortSong(dir.path(), "a.mod", "first");
  const std::string b = ShortSong(dir.path(), "b.mod", "s\x82\x82");  // code page 437 é
  const CliRun run = RunCli(dir.path(), "play a.mod b.mod --rate 11025 --bits 8 --mode exact");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const size_t first = run.output.find("playing " + a + " \"first\"");
  const size_t second = run.output.find("playing " + b + " \"séé\"");
  EXPECT_NE(first, std::string::npos) << run.output;
  EXPECT_NE(second, std::string::npos) << run.output;
  EXPECT_LT(first, second);
  EXPECT_EQ(run.output.find("object window"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("CORVINA.CFG")));
  const std::vector<uint8_t> settings = ReadFile(dir.File("config/corvina/CORVINA.CFG"));
  ASSERT_EQ(settings.size(), 1580u);
  EXPECT_EQ(U32le(settings, 1040), 11025u);
  EXPECT_EQ(U32le(settings, 1080), 0u);
  EXPECT_EQ(settings[1088], 1);

  // A settings file in the current directory is used as before; --mode tracker stores 0.
  WriteFile(dir.File("CORVINA.CFG"), settings);
  const CliRun again = RunCli(dir.path(), "play a.mod --mode tracker", {{"CORVINA_DEBUG", "1"}});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("*******object window"), std::string::npos) << again.output;
  EXPECT_EQ(ReadFile(dir.File("CORVINA.CFG"))[1088], 0);
  EXPECT_EQ(U32le(ReadFile(dir.File("CORVINA.CFG")), 1040), 11025u);
  EXPECT_EQ(ReadFile(dir.File("config/corvina/CORVINA.CFG"))[1088], 1);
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

// Bad command lines and lists without a song give clear messages and non-zero exits.
TEST(TerminalPlayerTest, BadInput) {
  TempDir dir;
  const CliRun noSong = RunCli(dir.path(), "play");
  EXPECT_EQ(noSong.exitCode, 2);
  EXPECT_NE(noSong.output.find("no song given"), std::string::npos) << noSong.output;
  const CliRun badRate = RunCli(dir.path(), "play x.mod --rate 48000");
  EXPECT_EQ(badRate.exitCode, 2);
  EXPECT_NE(badRate.output.find("bad value for --rate: 48000"), std::string::npos);
  const CliRun badMode = RunCli(dir.path(), "play x.mod --mode fast");
  EXPECT_EQ(badMode.exitCode, 2);
  EXPECT_NE(badMode.output.find("bad value for --mode: fast"), std::string::npos);
  // A list with no song in it: each file named with the reason, exit 1.
  test::WriteFile(dir.File("text.mod"), std::vector<uint8_t>(300, 'x'));
  const CliRun none = RunCli(dir.path(), "play missing.mod text.mod");
  EXPECT_EQ(none.exitCode, 1) << none.output;
  for (const char* line : {"corvina-cli: skipping missing.mod: no such file\n",
                           "corvina-cli: skipping text.mod: not a MOD song, or a damaged file\n",
                           "corvina-cli: nothing to play"}) {
    EXPECT_NE(none.output.find(line), std::string::npos) << line << "\n" << none.output;
  }
}

// The songs of a list play, the other files are named and left out; a song cut short by the
// end of its file plays, after one warning line.
TEST(TerminalPlayerTest, SkipsWhatIsNotASong) {
  TempDir dir;
  const std::string a = ShortSong(dir.path(), "a.mod", "first");
  const std::string cut = ShortSong(dir.path(), "cut.mod", "cut");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 10);
  test::WriteFile(dir.File("text.mod"), std::vector<uint8_t>(300, 'x'));
  const CliRun run = RunCli(dir.path(), "play text.mod a.mod cut.mod --rate 11025");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& line :
       {std::string("corvina-cli: skipping text.mod: not a MOD song, or a damaged file\n"),
        std::string("corvina-cli: cut.mod: 1 of 31 samples is cut short: the file ends early\n"),
        "playing " + a + " \"first\"\n", "playing " + cut + " \"cut\"\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  EXPECT_EQ(run.output.find("playing " + dir.File("text.mod")), std::string::npos) << run.output;
}

// On a terminal the status line says why songs are left out and shows the time heard with the
// song's total (four rows: under a second); with nothing to play it says so until q, and the
// exit status is 1.
TEST(TerminalPlayerTest, StatusLineSaysWhy) {
  TempDir dir;
  ShortSong(dir.path(), "a.mod", "first");
  test::WriteFile(dir.File("text.mod"), std::vector<uint8_t>(300, 'x'));
  const std::string why = "skipped text.mod: not a MOD song, or a damaged file";
  // script(1) gives the player a terminal, wide enough for the whole line; q arrives after a
  // second.
  auto onTerminal = [&](const std::string& args) {
    const std::string command = "cd '" + dir.path() + "' && (sleep 1; printf q) | " +
                                "SDL_AUDIODRIVER=dummy script -qec \"stty cols 200; '" CORVINA_CLI
                                "' " +
                                args + "\" /dev/null 2>&1";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  };
  const CliRun nothing = onTerminal("play text.mod");
  EXPECT_EQ(nothing.exitCode, 1) << nothing.output;
  EXPECT_NE(nothing.output.find("nothing to play (" + why + ")  q quits"), std::string::npos)
      << nothing.output;
  const CliRun some = onTerminal("play a.mod text.mod");
  EXPECT_EQ(some.exitCode, 0) << some.output;
  EXPECT_NE(some.output.find("a.mod \"first\"  order"), std::string::npos) << some.output;
  EXPECT_NE(some.output.find("[" + why + "]"), std::string::npos) << some.output;
  EXPECT_NE(some.output.find("  0:00 / 0:00  ["), std::string::npos) << some.output;
}

}  // namespace
}  // namespace corvina::test
