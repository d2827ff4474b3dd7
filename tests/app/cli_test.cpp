#include "app/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/output_file.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;
using test::ModWriter;

struct CliRun {
  int exit;
  std::string out, err;
};

// Runs a shell command line; its standard error goes with its standard output.
CliRun Shell(const std::string& command) {
  CliRun run{-1, {}, {}};
  FILE* pipe = popen(("{ " + command + " ; } 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The frames of an audio file as libsndfile decodes them, with its rate and channels.
struct Decoded {
  int rate = 0, channels = 0, format = 0;
  std::vector<int> samples;
};
Decoded Decode(const std::string& path) {
  Decoded d;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return d;
  d.rate = info.samplerate;
  d.channels = info.channels;
  d.format = info.format & SF_FORMAT_TYPEMASK;
  std::vector<int> block(4096 * static_cast<size_t>(info.channels));
  sf_count_t frames;
  while ((frames = sf_readf_int(f, block.data(), 4096)) > 0) {
    d.samples.insert(d.samples.end(), block.begin(),
                     block.begin() + frames * static_cast<sf_count_t>(info.channels));
  }
  sf_close(f);
  return d;
}

class CliTest : public test::CorvinaTest {
 protected:
  CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "corvina-cli");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exit = cli::CliMain(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    CliRun r{exit, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
  }

  // Runs the command in `dir` (the test's folder by default) and comes back.
  CliRun CliIn(const std::string& dir, std::vector<std::string> args) {
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    CliRun r = Cli(std::move(args));
    fs::current_path(before);
    return r;
  }

  // A song of one pattern and one sample that sounds: 64 rows at speed 6, tempo 125.
  std::string EmptySong(const std::string& name = "tune.mod", const std::string& dir = "") {
    ModWriter w;
    w.Title("Test tune");
    w.Sample(1, {.name = "square", .data = std::vector<int8_t>(64, 50), .loopLengthWords = 32});
    w.Cell(0, 0, 0, {.sample = 1, .period = 428});
    return w.Write(dir.empty() ? dir_.path() : dir, name);
  }

  // The same song with the last 20 bytes of its sample missing.
  std::string CutShortSong(const std::string& name = "cut.mod") {
    const std::string path = EmptySong(name);
    fs::resize_file(path, fs::file_size(path) - 20);
    return path;
  }

  std::vector<std::string> Files(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path() + "/" + sub)) {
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
    const CliRun r = Cli(args);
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

// Where a rendering goes and in which format: the song's name in the current folder or in the
// folder -o names, the format from --format or the extension of -o.
TEST_F(CliTest, OutputNamesAndFormats) {
  const std::string song = EmptySong("My.Song.mod");
  fs::create_directory(dir_.File("out"));
  struct Case {
    std::vector<std::string> options;
    std::string file;
    std::string magic;
  };
  const Case cases[] = {
      {{}, "My.Song.wav", "RIFF"},
      {{"--format", "flac"}, "My.Song.flac", "fLaC"},
      {{"-o", "out/"}, "out/My.Song.wav", "RIFF"},
      {{"-o", "out", "--format", "ogg"}, "out/My.Song.ogg", "OggS"},
      {{"-o", "x.FLAC"}, "x.FLAC", "fLaC"},
      {{"-o", "x.oga"}, "x.oga", "OggS"},
      {{"-o", "noextension"}, "noextension", "RIFF"},
      {{"-o", "x.wav", "--format", "flac"}, "x.wav", "fLaC"},  // --format wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"render", song};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = CliIn(dir_.path(), args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::vector<uint8_t> bytes = test::ReadFile(dir_.File(c.file));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic);
    fs::remove(dir_.File(c.file));
  }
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
      {{"render", song, "--format", "mp3", "-o", out}, 2, "--format must be wav, flac, ogg or raw"},
      {{"render", song, "-o", dir_.File("out.mp3")}, 2, "cannot tell the format of"},
      {{"render", song, "-o"}, 2, "needs a value"},
      {{"render", song, "--loud", "-o", out}, 2, "unknown option --loud"},
      {{"render", song, song, "-o", out}, 2, "with several songs, -o names a folder"},
      {{"render", song, song, "-o", "-"}, 2, "standard output takes one song"},
      {{"render", dir_.File("missing.mod"), "-o", out}, 1, "missing.mod: no such file"},
      {{"render", dir_.File("tune.xm"), "-o", out}, 1, "unknown kind of song"},
      {{"render", dir_.File("short.mod"), "-o", out}, 1, "short.mod: not a MOD song"},
      // The reader's message, with a space before the file name it carries.
      {{"render", dir_.File("short.mod"), "-o", out},
       1,
       "Corvina: Error reading file. " + dir_.File("short.mod")},
      {{"render", dir_.path(), "-o", out}, 1, "not a file but a folder"},
      {{"render", song, "-o", dir_.File("no/such/dir/out.wav")}, 1, "cannot create"},
      {{"render", song, "-o", dir_.File("no/such/dir/")}, 1, "cannot create"},
      {{"info"}, 2, "no song given"},
      {{"info", song, dir_.File("missing.mod")}, 1, "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"short.mod", "tune.mod", "tune.xm"}));
}

// info, render and play refuse the same files with the same reason, each on one line naming
// the file.
TEST_F(CliTest, CommandsAgreeOnWhatIsNotASong) {
  test::WriteFile(dir_.File("text.mod"), std::vector<uint8_t>(300, 'x'));
  test::WriteFile(dir_.File("empty.s3m"), {});
  test::WriteFile(dir_.File("tune.xm"), std::vector<uint8_t>(2000, 0));
  fs::create_directory(dir_.File("folder.mod"));
  ASSERT_EQ(mkfifo(dir_.File("fifo.mod").c_str(), 0600), 0);
  // play without a terminal on standard input plays the list once.
  const int savedStdin = dup(STDIN_FILENO);
  const int devNull = open("/dev/null", O_RDONLY);
  ASSERT_GE(dup2(devNull, STDIN_FILENO), 0);
  close(devNull);
  const std::pair<std::string, std::string> cases[] = {
      {"missing.mod", "no such file"},
      {"text.mod", "not a MOD song, or a damaged file"},
      {"empty.s3m", "not an S3M song, or a damaged file"},
      {"tune.xm", "unknown kind of song (the name must end in .mod, .s3m or .mtm)"},
      {"folder.mod", "not a file but a folder"},
      {"fifo.mod", "not a regular file"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir_.File(name);
    const CliRun info = Cli({"info", path});
    const CliRun render = Cli({"render", path, "-o", dir_.File("out.wav")});
    const CliRun play = Cli({"play", path});
    EXPECT_EQ(info.exit, 1);
    EXPECT_EQ(render.exit, 1);
    EXPECT_EQ(play.exit, 1);
    EXPECT_NE(info.err.find("corvina-cli: cannot load " + path + ": " + reason + "\n"),
              std::string::npos)
        << info.err;
    EXPECT_NE(render.err.find("corvina-cli: cannot load " + path + ": " + reason + "\n"),
              std::string::npos)
        << render.err;
    EXPECT_NE(play.err.find("corvina-cli: skipping " + path + ": " + reason + "\n"),
              std::string::npos)
        << play.err;
    EXPECT_NE(play.err.find("nothing to play"), std::string::npos) << play.err;
  }
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
}

// A song whose file ends early still renders and is described, each time with one warning
// line saying what is missing.
TEST_F(CliTest, SongCutShortIsNamedOnce) {
  const std::string song = CutShortSong();
  const std::string warning =
      "corvina-cli: " + song + ": 1 of 31 samples is cut short: the file ends early\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", song}, {"render", song, "-o", dir_.File("cut.wav")}}) {
    SCOPED_TRACE(args[0]);
    const CliRun r = Cli(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    const size_t at = r.err.find(warning);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
  }
  EXPECT_EQ(test::ReadFile(dir_.File("cut.wav")).size(), 44 + 83 * AUDIO_BUFFER_SIZE);
  const CliRun whole = Cli({"info", EmptySong()});
  EXPECT_EQ(whole.err, "");
}

// Several songs: each to its own file with a progress line, the ones that fail listed at the
// end, and exit status 1; two songs of one name do not overwrite each other.
TEST_F(CliTest, RendersABatch) {
  fs::create_directories(dir_.File("a"));
  fs::create_directories(dir_.File("b"));
  const std::string one = EmptySong("one.mod", dir_.File("a"));
  const std::string two = EmptySong("two.mod", dir_.File("a"));
  const std::string again = EmptySong("one.mod", dir_.File("b"));
  const std::string missing = dir_.File("gone.mod");
  fs::create_directory(dir_.File("out"));

  const CliRun r = Cli({"render", one, missing, two, again, "-o", dir_.File("out/"), "--seconds",
                        "1", "--format", "flac"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"one.flac", "two.flac"}));
  EXPECT_NE(r.err.find("[1/4] " + dir_.File("out/one.flac") + ": 10 buffers, 0.9 s\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[3/4] " + dir_.File("out/two.flac") + ": 10 buffers"), std::string::npos)
      << r.err;
  const std::string summary = "corvina-cli: 2 of 4 songs failed:\n  " + missing +
                              ": no such file\n  " + again + ": " + dir_.File("out/one.flac") +
                              " is already the rendering of " + one + "\n";
  ASSERT_GE(r.err.size(), summary.size());
  EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary) << r.err;

  // Without -o every file lands in the current folder; all well, exit 0.
  const CliRun here = CliIn(dir_.File("out"), {"render", one, two, "--seconds", "1"});
  EXPECT_EQ(here.exit, 0) << here.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"one.flac", "one.wav", "two.flac", "two.wav"}));
}

// A regular file is replaced whole, keeping its permissions, and only when the rendering
// succeeded; through a link the file it names is replaced and the link stays.
TEST_F(CliTest, ReplacesRegularFilesSafely) {
  const std::string song = EmptySong();
  const std::string out = dir_.File("old.wav");
  test::WriteFile(out, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  EXPECT_EQ(Cli({"render", dir_.File("missing.mod"), "-o", out}).exit, 1);
  EXPECT_EQ(test::ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));

  ASSERT_EQ(Cli({"render", song, "-o", out}).exit, 0);
  EXPECT_EQ(test::ReadFile(out).size(), 44 + 83 * AUDIO_BUFFER_SIZE);
  EXPECT_EQ(fs::status(out).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_symlink("old.wav", dir_.File("link.wav"));
  ASSERT_EQ(Cli({"render", song, "-o", dir_.File("link.wav"), "--seconds", "1"}).exit, 0);
  EXPECT_TRUE(fs::is_symlink(dir_.File("link.wav")));
  EXPECT_EQ(test::ReadFile(out).size(), 44 + 10 * AUDIO_BUFFER_SIZE);
  EXPECT_EQ(Files(), (std::vector<std::string>{"link.wav", "old.wav", "tune.mod"}));
}

// Standard output, a FIFO and a character device are written in place: the same WAV bytes as
// a file gets, and afterwards each is still what it was. None is renamed over or removed.
TEST_F(CliTest, WritesInPlaceWhatIsNotARegularFile) {
  const std::string song = EmptySong();
  ASSERT_EQ(Cli({"render", song, "-o", dir_.File("file.wav")}).exit, 0);
  const std::vector<uint8_t> file = test::ReadFile(dir_.File("file.wav"));

  const CliRun toStdout = Cli({"render", song, "-o", "-"});
  ASSERT_EQ(toStdout.exit, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, std::string(file.begin(), file.end()));
  EXPECT_NE(toStdout.err.find("standard output: 83 buffers"), std::string::npos);
  // Standard output redirected to a file: the header is written last, the song rendered once.
  const CliRun redirected =
      Shell("cd '" + dir_.path() + "' && '" CORVINA_CLI "' render tune.mod -o - > redirected.wav");
  ASSERT_EQ(redirected.exit, 0) << redirected.out;
  EXPECT_EQ(test::ReadFile(dir_.File("redirected.wav")), file);
  fs::remove(dir_.File("redirected.wav"));
  // Raw PCM is the WAV's data alone, written once.
  const CliRun raw = Cli({"render", song, "-o", "-", "--format", "raw"});
  ASSERT_EQ(raw.exit, 0) << raw.err;
  EXPECT_EQ(raw.out, std::string(file.begin() + 44, file.end()));

  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> fromFifo;
  std::atomic<bool> readerDone{false};
  std::thread reader([&] {
    fromFifo = test::ReadFile(fifo);
    readerDone = true;
  });
  const CliRun toFifo = Cli({"render", song, "-o", fifo});
  // Should the render not have opened the FIFO, the reader is released.
  while (!readerDone) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    std::this_thread::yield();
  }
  reader.join();
  EXPECT_EQ(toFifo.exit, 0) << toFifo.err;
  EXPECT_EQ(fromFifo, file);
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A device node of our own where we may create one (as root), /dev/null otherwise (where
  // nobody but root could rename over it).
  std::string device = dir_.File("null");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    if (geteuid() == 0) GTEST_SKIP() << "cannot create a device node as root";
    device = "/dev/null";
  }
  const CliRun toDevice = Cli({"render", song, "-o", device, "--format", "flac"});
  EXPECT_EQ(toDevice.exit, 0) << toDevice.err;
  ASSERT_EQ(stat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  if (device != "/dev/null") {
    EXPECT_EQ(Files(), (std::vector<std::string>{"fifo", "file.wav", "null", "tune.mod"}));
  }
}

// The WAV on standard output is one sox reads whole, through a pipe.
TEST_F(CliTest, StandardOutputIntoSox) {
  EmptySong();
  const CliRun r =
      Shell("cd '" + dir_.path() +
            "' && '" CORVINA_CLI "' render tune.mod -o - 2>/dev/null | sox -t wav - -n stat");
  ASSERT_EQ(r.exit, 0) << r.out;
  // 83 buffers of 16-bit values: 679 936 samples, 7.709 s at 44 100 Hz stereo.
  EXPECT_NE(r.out.find("Samples read:            679936"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Length (seconds):      7.709025"), std::string::npos) << r.out;
}

// FLAC holds exactly the samples of the WAV, written to a file or to a stream (whose header
// cannot be completed afterwards, and must not be appended to it); Ogg Vorbis has the rate,
// channels and length.
TEST_F(CliTest, FlacAndOggHoldTheRendering) {
  const std::string song = EmptySong();
  const std::vector<std::string> formats[] = {
      {},
      {"--rate", "22050", "--bits", "8", "--mono"},
  };
  for (const auto& options : formats) {
    SCOPED_TRACE(options.size());
    auto render = [&](const std::string& out, std::vector<std::string> more = {}) {
      std::vector<std::string> args = {"render", song, "-o", out};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), more.begin(), more.end());
      return Cli(args);
    };
    ASSERT_EQ(render(dir_.File("x.wav")).exit, 0);
    ASSERT_EQ(render(dir_.File("x.flac")).exit, 0);
    ASSERT_EQ(render(dir_.File("x.ogg")).exit, 0);
    const CliRun streamed = render("-", {"--format", "flac"});
    ASSERT_EQ(streamed.exit, 0) << streamed.err;
    test::WriteFile(dir_.File("streamed.flac"),
                    std::vector<uint8_t>(streamed.out.begin(), streamed.out.end()));

    const Decoded wav = Decode(dir_.File("x.wav"));
    const Decoded flac = Decode(dir_.File("x.flac"));
    const Decoded stream = Decode(dir_.File("streamed.flac"));
    const Decoded ogg = Decode(dir_.File("x.ogg"));
    ASSERT_FALSE(wav.samples.empty());
    EXPECT_NE(std::count(wav.samples.begin(), wav.samples.end(), 0),
              static_cast<long>(wav.samples.size()));  // the song sounds
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC);
    EXPECT_EQ(flac.rate, wav.rate);
    EXPECT_EQ(flac.channels, wav.channels);
    EXPECT_TRUE(flac.samples == wav.samples);
    EXPECT_TRUE(stream.samples == wav.samples);
    // The stream differs from the file only in the sizes and checksum its header leaves
    // unknown (the 34-byte STREAMINFO block after "fLaC" and the block header).
    const std::vector<uint8_t> file = test::ReadFile(dir_.File("x.flac"));
    const std::vector<uint8_t> streamBytes(streamed.out.begin(), streamed.out.end());
    ASSERT_EQ(streamBytes.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + 42, file.end(), streamBytes.begin() + 42));
    EXPECT_EQ(ogg.format, SF_FORMAT_OGG);
    EXPECT_EQ(ogg.rate, wav.rate);
    EXPECT_EQ(ogg.channels, wav.channels);
    EXPECT_EQ(ogg.samples.size(), wav.samples.size());
  }
}

// info names the song's kind, title, channels, orders, patterns and samples, and its
// playing time in the mode asked for (tracker by default) agrees with the length render writes.
TEST_F(CliTest, InfoDescribesTheSong) {
  const std::string song = EmptySong();
  const CliRun r = Cli({"info", song});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* line :
       {"kind:     MOD (M.K.)", "title:    \"Test tune\"", "channels: 4", "orders:   1",
        "patterns: 1", "1  \"square\"", "64 bytes  vol  64  loop 0-64",
        "playing time: 0:07.7 in tracker mode (83 buffers at 44100 Hz, 16-bit, stereo)"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  const CliRun exact = Cli({"info", "--mode", "exact", song});
  ASSERT_EQ(exact.exit, 0) << exact.err;
  EXPECT_NE(exact.out.find("playing time: 0:07.6 in exact mode (82 buffers"), std::string::npos)
      << exact.out;
}

// Both programs tell their version, the window program without opening a window (no display
// is there to open one on).
TEST_F(CliTest, Version) {
  const CliRun cli = Cli({"--version"});
  EXPECT_EQ(cli.exit, 0);
  EXPECT_EQ(cli.out, "corvina-cli " CORVINA_VERSION "\n");
#ifdef CORVINA_EXE
  const CliRun window =
      Shell("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" CORVINA_EXE "' --version");
  EXPECT_EQ(window.exit, 0);
  EXPECT_EQ(window.out, "corvina " CORVINA_VERSION "\n");
#endif
}

// The temporary file is removed when the output is abandoned, and takes the real name once
// committed.
TEST_F(CliTest, OutputFileCommitsOrLeavesNothing) {
  const std::string path = dir_.File("a.wav");
  std::string error;
  const uint8_t data[3] = {1, 2, 3};
  {
    cli::OutputFile out;
    ASSERT_TRUE(out.Open(path, &error)) << error;
    EXPECT_FALSE(out.InPlace());
    ASSERT_TRUE(out.Write(data, 3, &error));
    EXPECT_TRUE(fs::exists(out.TempPath()));
  }
  EXPECT_TRUE(Files().empty());
  cli::OutputFile out;
  ASSERT_TRUE(out.Open(path, &error));
  ASSERT_TRUE(out.Write(data, 3, &error));
  ASSERT_TRUE(out.WriteAt(1, data, 1, &error));
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_EQ(test::ReadFile(path), (std::vector<uint8_t>{1, 1, 3}));
  EXPECT_EQ(Files(), std::vector<std::string>{"a.wav"});
}

}  // namespace
}  // namespace corvina
