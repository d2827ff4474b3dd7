#include "player/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/playback.h"
#include "loader/bytes.h"
#include "loader/song.h"
#include "tests/fixtures/test_support.h"

namespace corvina {
namespace {

class SettingsTest : public test::CorvinaTest {
 protected:
  void SetUp() override {
    CorvinaTest::SetUp();
    Settings.Reset();
    Settings.FileName = dir_.File("CORVINA.CFG");
  }
  void TearDown() override {
    Settings.Reset();
    CorvinaTest::TearDown();
  }
  std::vector<uint8_t> File() { return test::ReadFile(Settings.FileName); }
};

// First run: the file is created with exactly 1580 bytes holding the defaults and zeros elsewhere.
TEST_F(SettingsTest, FirstRunCreatesTheDefaults) {
  EXPECT_EQ(ReadSettings(), 0);
  const std::vector<uint8_t> f = File();
  ASSERT_EQ(f.size(), 1580u);
  auto text = [&f](size_t at) { return std::string(reinterpret_cast<const char*>(&f[at])); };
  EXPECT_EQ(text(0), "*.MOD");
  EXPECT_EQ(text(260), "*.SAM");
  EXPECT_EQ(text(520), "*.NTS");
  EXPECT_EQ(text(780), "*.TXT");
  const struct {
    size_t offset;
    uint32_t value;
  } numbers[] = {{1040, 22050}, {1044, 100}, {1048, 100}, {1052, 0}, {1056, 50}, {1060, 50},
                 {1064, 50},    {1068, 130}, {1072, 200}, {1076, 1}, {1080, 1},  {1084, 0}};
  for (const auto& n : numbers) EXPECT_EQ(U32le(f, n.offset), n.value) << n.offset;
  size_t nonZero = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    const bool inText = (i % 260) < 6 && i < 1040;
    const bool inNumbers = i >= 1040 && i < 1088;
    if (!inText && !inNumbers && f[i] != 0) ++nonZero;
  }
  EXPECT_EQ(nonZero, 0u);

  ApplySettings();
  EXPECT_EQ(Playback.SampleRate, 22050u);
  EXPECT_EQ(Playback.Output16Bit, 1u);
  EXPECT_EQ(Playback.OutputVolume, 100u);
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.InitialTempo, 125);
}

// Reserved2 or Reserved3 of 0 is repaired to 130 and 200 in memory only; the next write fixes
// the file.
TEST_F(SettingsTest, ReservedRepairInMemoryOnly) {
  ASSERT_EQ(ReadSettings(), 0);
  Settings.Record->Reserved2 = 0;
  Settings.Record->Reserved3 = 5;
  ASSERT_EQ(WriteSettings(), 0);
  Settings.Reset();
  Settings.FileName = dir_.File("CORVINA.CFG");

  EXPECT_EQ(ReadSettings(), 0);
  EXPECT_EQ(Settings.Record->Reserved2, 130u);
  EXPECT_EQ(Settings.Record->Reserved3, 200u);
  EXPECT_EQ(U32le(File(), 1068), 0u);
  EXPECT_EQ(U32le(File(), 1072), 5u);
  ASSERT_EQ(WriteSettings(), 0);
  EXPECT_EQ(U32le(File(), 1068), 130u);
  EXPECT_EQ(U32le(File(), 1072), 200u);
}

// A changed rate and a write store 44100 at offset 1040 and SavedMark 1; the write keeps the
// file's length and never creates a missing file.
TEST_F(SettingsTest, WriteRewritesInPlace) {
  ASSERT_EQ(ReadSettings(), 0);
  Settings.Record->SampleRate = 44100;
  Settings.Record->SavedMark = 0;
  std::vector<uint8_t> f = File();
  f.resize(2000, 0xAB);  // a longer file keeps its tail
  test::WriteFile(Settings.FileName, f);
  ASSERT_EQ(WriteSettings(), 0);
  f = File();
  EXPECT_EQ(f.size(), 2000u);
  EXPECT_EQ(U32le(f, 1040), 44100u);
  EXPECT_EQ(U32le(f, 1076), 1u);
  EXPECT_EQ(f[1999], 0xAB);

  Settings.FileName = dir_.File("missing.cfg");
  EXPECT_EQ(WriteSettings(), 1);
  struct stat st {};
  EXPECT_NE(stat(Settings.FileName.c_str(), &st), 0);
}

// A short or damaged file is read as far as it goes, and values that cannot be used fall back
// to the defaults for playback while the record keeps what the file said.
TEST_F(SettingsTest, ShortOrDamagedFilesFallBack) {
  std::vector<uint8_t> f(1050, 0);
  f[1040] = 0x34;  // rate 0x1234: not a rate the program plays
  f[1041] = 0x12;
  f[1048] = 0xFF;  // a volume of 255 (the rest of the field is missing)
  test::WriteFile(Settings.FileName, f);
  EXPECT_EQ(ReadSettings(), 1);
  EXPECT_EQ(Settings.Record->SampleRate, 0x1234u);
  EXPECT_EQ(Settings.Record->TempoScale, 0u);
  EXPECT_EQ(Settings.Record->OutputVolume, 0xFFu);
  EXPECT_EQ(Settings.Record->Reserved2, 130u);
  ApplySettings();
  EXPECT_EQ(Playback.SampleRate, 22050u);
  EXPECT_EQ(Playback.TempoScale, 100u);
  EXPECT_EQ(Playback.OutputVolume, 100u);
  EXPECT_EQ(Playback.Output16Bit, 0u) << "a short file's zero means 8-bit output, a usable value";
}

// No record at all (the file could be neither read nor created): playback uses the defaults.
TEST_F(SettingsTest, NoFileNoRecordUsesDefaults) {
  Settings.FileName = dir_.File("no-such-dir/CORVINA.CFG");
  EXPECT_EQ(ReadSettings(), 1);
  ASSERT_TRUE(Settings.Record);
  EXPECT_EQ(Settings.Record->SampleRate, 0u) << "the record stays all zero";
  Settings.Record.reset();
  Playback.SampleRate = 11025;
  ApplySettings();
  EXPECT_EQ(Playback.SampleRate, 22050u);
  EXPECT_EQ(Playback.OutputVolume, 100u);
}

// Texts stay terminated inside their field: a mask too long for it is refused and the old one
// stays; a shorter one leaves the bytes a longer one put after it.
TEST_F(SettingsTest, TextFields) {
  std::array<char, SETTINGS_TEXT_SIZE> field{};
  EXPECT_TRUE(SetSettingsText(field, "/home/user/music/*.MOD"));
  EXPECT_FALSE(SetSettingsText(field, std::string(260, 'x')));
  EXPECT_EQ(SettingsText(field), "/home/user/music/*.MOD");
  EXPECT_TRUE(SetSettingsText(field, std::string(259, 'y')));
  EXPECT_EQ(SettingsText(field), std::string(259, 'y'));
  EXPECT_TRUE(SetSettingsText(field, "*.S3M"));
  EXPECT_EQ(SettingsText(field), "*.S3M");
  EXPECT_EQ(field[6], 'y');
  field.fill('z');  // a damaged field without terminator reads as 259 characters
  EXPECT_EQ(SettingsText(field).size(), 259u);
}

// The playback mode is the first byte of the reserved area: a file written before it existed
// (zero there, or too short to hold it) opens in tracker mode; the byte and the rest of the
// reserved area are written back as they are.
TEST_F(SettingsTest, PlaybackModeByte) {
  struct Case {
    size_t fileSize;
    uint8_t byte;
    PlaybackMode mode;
  };
  for (const Case& c : {Case{1580, 0, PlaybackMode::Tracker}, Case{1580, 1, PlaybackMode::Exact},
                        Case{1580, 7, PlaybackMode::Tracker}, Case{1088, 1, PlaybackMode::Tracker},
                        Case{1089, 1, PlaybackMode::Exact}}) {
    std::vector<uint8_t> f(c.fileSize, 0);
    f[1040] = 0x22;  // 22050
    f[1041] = 0x56;
    if (c.fileSize > 1088) f[1088] = c.byte;
    if (c.fileSize > 1500) f[1500] = 0xAB;
    test::WriteFile(Settings.FileName, f);
    Settings.Record.reset();
    ReadSettings();
    Playback.Mode = PlaybackMode::Exact == c.mode ? PlaybackMode::Tracker : PlaybackMode::Exact;
    ApplySettings();
    EXPECT_EQ(Playback.Mode, c.mode) << c.fileSize << " " << int{c.byte};
    ASSERT_EQ(WriteSettings(), 0);
    const std::vector<uint8_t> back = File();
    if (c.fileSize > 1088) {
      EXPECT_EQ(back[1088], c.byte);
    }
    if (c.fileSize > 1500) {
      EXPECT_EQ(back[1500], 0xAB);
    }
  }
  Settings.Record->PlaybackModeByte = 1;  // as the window stores exact mode
  ASSERT_EQ(WriteSettings(), 0);
  EXPECT_EQ(File().size(), 1580u);
  EXPECT_EQ(File()[1088], 1);
}

// Where the file is: CORVINA.CFG in the current directory when one is there, else in
// $XDG_CONFIG_HOME/corvina/, else in $HOME/.config/corvina/; the folders are made on first use.
TEST_F(SettingsTest, FileLocation) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto savedConfig = env("XDG_CONFIG_HOME");
  const auto savedHome = env("HOME");
  const std::string work = dir_.File("work");
  fs::create_directories(work);
  fs::current_path(work);

  setenv("HOME", dir_.File("home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
  EXPECT_EQ(SettingsFileLocation(), dir_.File("config/corvina/CORVINA.CFG"));
  EXPECT_TRUE(fs::is_directory(dir_.File("config/corvina")));
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(SettingsFileLocation(), dir_.File("home/.config/corvina/CORVINA.CFG"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsFileLocation(), dir_.File("home/.config/corvina/CORVINA.CFG"));

  // ReadSettings chooses the file and creates it there.
  Settings.Reset();
  EXPECT_EQ(ReadSettings(), 0);
  EXPECT_EQ(Settings.FileName, dir_.File("home/.config/corvina/CORVINA.CFG"));
  EXPECT_EQ(test::ReadFile(Settings.FileName).size(), 1580u);
  EXPECT_FALSE(fs::exists(work + "/CORVINA.CFG"));

  // A file in the current directory wins.
  test::WriteFile(work + "/CORVINA.CFG", std::vector<uint8_t>(1580, 0));
  EXPECT_EQ(SettingsFileLocation(), work + "/CORVINA.CFG");

  fs::current_path(before);
  for (const auto& [name, value] :
       {std::pair{"XDG_CONFIG_HOME", savedConfig}, std::pair{"HOME", savedHome}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

}  // namespace
}  // namespace corvina
