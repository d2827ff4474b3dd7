#include "app/cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/wav_file.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

using test::ModWriter;

class CliTest : public test::CorvinaTest {
 protected:
  struct Run {
    int exit;
    std::string out, err;
  };

  Run Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "corvina-cli");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exit = cli::CliMain(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    Run r{exit, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
  }

  // A song of one empty pattern and one sample: 64 rows at speed 6, tempo 125.
  std::string EmptySong(const std::string& name = "tune.mod") {
    ModWriter w;
    w.Title("Test tune");
    w.Sample(1, {.name = "square", .data = std::vector<int8_t>(64, 50), .loopLengthWords = 32});
    w.Cell(0, 0, 0, {.sample = 1, .period = 428});
    return w.Write(dir_.path(), name);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// render writes a WAVE file of whole 16 384-byte buffers in the format asked for: the 64 rows
// of the song hold 82.7 buffers at 44 100 Hz 16-bit stereo and 10.3 at 22 050 Hz 8-bit mono.
// In exact mode only buffers rendered in full are kept; in tracker mode the song's tail is kept
// in a last buffer filled up with silence.
TEST_F(CliTest, RenderWritesWholeBuffers) {
  struct Case {
    std::vector<std::string> options;
    uint32_t rate;
    uint16_t channels, bits;
    uint32_t buffers;
  };
  const Case cases[] = {
      {{"--mode", "exact"}, 44100, 2, 16, 82},
      {{"--mode", "exact", "--rate", "22050", "--bits", "8", "--mono"}, 22050, 1, 8, 10},
      {{"--mode", "exact", "--rate", "11025", "--tempo-scale", "50"}, 11025, 2, 16, 41},
      {{}, 44100, 2, 16, 83},
      {{"--rate", "22050", "--bits", "8", "--mono"}, 22050, 1, 8, 11},
  };
  const std::string song = EmptySong();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string out = dir_.File("out.wav");
    std::vector<std::string> args = {"render", song, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Run r = Cli(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::vector<uint8_t> wav = test::ReadFile(out);
    ASSERT_EQ(wav.size(), 44 + c.buffers * AUDIO_BUFFER_SIZE);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le16(wav, 20), 1);
    EXPECT_EQ(Le16(wav, 22), c.channels);
    EXPECT_EQ(Le32(wav, 24), c.rate);
    EXPECT_EQ(Le32(wav, 28), c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(Le16(wav, 32), c.channels * c.bits / 8);
    EXPECT_EQ(Le16(wav, 34), c.bits);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), c.buffers * AUDIO_BUFFER_SIZE);
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.wav", "tune.mod"}));  // no temp file
  }
}

// Without -o the file is named after the song, in the current folder.
TEST_F(CliTest, DefaultOutputName) {
  const std::string song = EmptySong("My.Song.mod");
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_.path());
  const Run r = Cli({"render", song});
  std::filesystem::current_path(before);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_.File("My.Song.wav")));
}

// Bad command lines and bad songs: a message, a non-zero exit and no output file.
TEST_F(CliTest, Failures) {
  const std::string song = EmptySong();
  test::WriteFile(dir_.File("short.mod"), std::vector<uint8_t>(100, 0));
  test::WriteFile(dir_.File("tune.xm"), std::vector<uint8_t>(2000, 0));
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string message;
  };
  const std::string out = dir_.File("out.wav");
  const Case cases[] = {
      {{}, 2, "usage:"},
      {{"play-backwards"}, 2, "unknown command"},
      {{"render"}, 2, "no song given"},
      {{"render", song, "--rate", "48000", "-o", out}, 2, "--rate must be"},
      {{"render", song, "--bits", "12", "-o", out}, 2, "--bits must be"},
      {{"render", song, "--tempo-scale", "0", "-o", out}, 2, "--tempo-scale must be"},
      {{"render", song, "-o"}, 2, "needs a value"},
      {{"render", song, "--loud", "-o", out}, 2, "unknown option --loud"},
      {{"render", song, song, "-o", out}, 2, "one song"},
      {{"render", dir_.File("missing.mod"), "-o", out}, 1, "no such file"},
      {{"render", dir_.File("tune.xm"), "-o", out}, 1, "unknown kind of song"},
      {{"render", dir_.File("short.mod"), "-o", out}, 1, "cannot load"},
      {{"render", dir_.path(), "-o", out}, 1, "not a file"},
      {{"render", song, "-o", dir_.File("no/such/dir/out.wav")}, 1, "cannot create"},
      {{"info"}, 2, "no song given"},
      {{"info", song, dir_.File("missing.mod")}, 1, "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Run r = Cli(c.args);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"short.mod", "tune.mod", "tune.xm"}));
}

// info names the song's kind, title, channels, orders, patterns and samples, and its
// playing time agrees with the length render writes.
TEST_F(CliTest, InfoDescribesTheSong) {
  const std::string song = EmptySong();
  const Run r = Cli({"info", song});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* line :
       {"kind:     MOD (M.K.)", "title:    \"Test tune\"", "channels: 4", "orders:   1",
        "patterns: 1", "1  \"square\"", "64 bytes  vol  64  loop 0-64",
        "playing time: 0:07.6 (82 buffers at 44100 Hz, 16-bit, stereo)"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// The temporary file is removed when the writer is abandoned, and the header describes
// the data once committed.
TEST_F(CliTest, WavFileCommitsOrLeavesNothing) {
  const std::string path = dir_.File("a.wav");
  std::string error;
  {
    cli::WavFile wav;
    ASSERT_TRUE(wav.Open(path, 22050, 1, 8, &error)) << error;
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_TRUE(wav.Append(data, 3, &error));
    EXPECT_TRUE(std::filesystem::exists(wav.TempPath()));
  }
  EXPECT_TRUE(Files().empty());
  cli::WavFile wav;
  ASSERT_TRUE(wav.Open(path, 22050, 1, 8, &error));
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_TRUE(wav.Append(data, 3, &error));
  ASSERT_TRUE(wav.Commit(&error)) << error;
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  ASSERT_EQ(bytes.size(), 47u);
  EXPECT_EQ(Le32(bytes, 40), 3u);
  EXPECT_EQ(Le32(bytes, 4), 39u);
  EXPECT_EQ(Files(), std::vector<std::string>{"a.wav"});
}

}  // namespace
}  // namespace corvina
