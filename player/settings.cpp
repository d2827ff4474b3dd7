/*
 * Reads, writes and applies the player's settings record, a fixed 1580-byte little-endian image.
 * Encode and Decode map it field by field: four 260-byte texts, twelve 4-byte numbers from offset
 * 1040 walked by ForEachNumber, the mode byte at 1088 and 491 reserved bytes from 1089, ending
 * exactly at 1580. ReadSettings chooses the file on first use, then decodes it or creates it with
 * Defaults. WriteSettings rewrites it in place. ApplySettings turns the record into playback
 * settings, so it runs after ReadSettings.
 */
#include "player/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/pitch_tables.h"
#include "core/playback.h"
#include "loader/song.h"

namespace corvina {

SettingsState Settings;

void SettingsState::Reset() {
  Record.reset();
  FileName.clear();
}

namespace {

constexpr size_t kNumbersOffset = 4 * SETTINGS_TEXT_SIZE;  // 1040
constexpr size_t kModeOffset = 1088;
constexpr size_t kReservedOffset = 1089;

// The twelve numbers in file order, starting at offset 1040.
template <typename Record, typename Fn>
void ForEachNumber(Record& s, Fn fn) {
  size_t offset = kNumbersOffset;
  for (auto* f :
       {&s.SampleRate, &s.TempoScale, &s.OutputVolume, &s.Reserved1, &s.AmpBass, &s.AmpTreble,
        &s.AmpBalance, &s.Reserved2, &s.Reserved3, &s.SavedMark, &s.Output16Bit, &s.GraphicsOn}) {
    fn(*f, offset);
    offset += 4;
  }
}

PlayerSettings Defaults() {
  PlayerSettings d;
  SetSettingsText(d.LoadFileMask, "*.MOD");
  SetSettingsText(d.FileMask2, "*.SAM");
  SetSettingsText(d.FileMask3, "*.NTS");
  SetSettingsText(d.FileMask4, "*.TXT");
  d.SampleRate = 22050;
  d.TempoScale = 100;
  d.OutputVolume = 100;
  d.AmpBass = d.AmpTreble = d.AmpBalance = 50;
  d.Reserved2 = 130;
  d.Reserved3 = 200;
  d.SavedMark = 1;
  d.Output16Bit = 1;
  return d;
}

bool WriteRecord(std::FILE* f, const PlayerSettings& s) {
  const auto bytes = s.Encode();
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

// Texts are copied whole, bytes after the terminator included, so a record decoded from a file
// encodes back to the same bytes. Numbers go least significant byte first: 22050 is 0x5622, stored
// as 22 56 00 00.
std::array<uint8_t, SETTINGS_SIZE> PlayerSettings::Encode() const {
  std::array<uint8_t, SETTINGS_SIZE> out{};
  size_t offset = 0;
  for (const auto* text : {&LoadFileMask, &FileMask2, &FileMask3, &FileMask4}) {
    std::memcpy(&out[offset], text->data(), SETTINGS_TEXT_SIZE);
    offset += SETTINGS_TEXT_SIZE;
  }
  ForEachNumber(*this, [&out](const uint32_t& v, size_t at) {
    for (size_t b = 0; b < 4; ++b) out[at + b] = static_cast<uint8_t>(v >> (8 * b));
  });
  out[kModeOffset] = PlaybackModeByte;
  std::memcpy(&out[kReservedOffset], Reserved.data(), Reserved.size());
  return out;
}

void PlayerSettings::Decode(const uint8_t* bytes, size_t size) {
  size_t offset = 0;
  for (auto* text : {&LoadFileMask, &FileMask2, &FileMask3, &FileMask4}) {
    if (offset < size) {
      std::memcpy(text->data(), bytes + offset, std::min(SETTINGS_TEXT_SIZE, size - offset));
    }
    offset += SETTINGS_TEXT_SIZE;
  }
  ForEachNumber(*this, [bytes, size](uint32_t& v, size_t at) {
    // A number cut off by the end keeps its missing high bytes from the old value: with size 1042,
    // SampleRate takes its two low bytes from the file and its two high bytes from the record.
    for (size_t b = 0; b < 4 && at + b < size; ++b) {
      v = (v & ~(0xFFu << (8 * b))) | (uint32_t{bytes[at + b]} << (8 * b));
    }
  });
  if (kModeOffset < size) PlaybackModeByte = bytes[kModeOffset];
  if (kReservedOffset < size) {
    std::memcpy(Reserved.data(), bytes + kReservedOffset,
                std::min(Reserved.size(), size - kReservedOffset));
  }
}

std::string SettingsText(const std::array<char, SETTINGS_TEXT_SIZE>& field) {
  // Capping strnlen at 259 keeps a field without a terminator from being read past its end.
  return std::string(field.data(), strnlen(field.data(), SETTINGS_TEXT_SIZE - 1));
}

bool SetSettingsText(std::array<char, SETTINGS_TEXT_SIZE>& field, std::string_view text) {
  // The terminator needs a byte, so 260 characters are refused; an embedded NUL is refused because
  // SettingsText would stop there.
  if (text.size() >= SETTINGS_TEXT_SIZE || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field.data(), text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

std::string SettingsFileLocation() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(SETTINGS_FILE_NAME, ec)) return fs::absolute(SETTINGS_FILE_NAME, ec).string();
  fs::path folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config != nullptr && fs::path(config).is_absolute()) {
    folder = config;
  } else if (home != nullptr && fs::path(home).is_absolute()) {
    folder = fs::path(home) / ".config";
  } else {
    return SETTINGS_FILE_NAME;
  }
  folder /= "corvina";
  fs::create_directories(folder, ec);  // a failure shows when the file cannot be created
  return (folder / SETTINGS_FILE_NAME).string();
}

int ReadSettings() {
  if (Settings.FileName.empty()) Settings.FileName = SettingsFileLocation();
  if (!Settings.Record) Settings.Record = std::make_unique<PlayerSettings>();
  PlayerSettings& s = *Settings.Record;
  if (std::FILE* f = std::fopen(Settings.FileName.c_str(), "rb")) {
    std::array<uint8_t, SETTINGS_SIZE> bytes{};
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    s.Decode(bytes.data(), got);
    // When the file ends before these numbers, Decode leaves them as they were, so a short file
    // read into a fresh record reaches this check with zeros.
    if (s.Reserved2 == 0 || s.Reserved3 == 0) {
      // Repaired in memory; the file follows at the next write.
      s.Reserved2 = 130;
      s.Reserved3 = 200;
    }
    std::fclose(f);
    // A short file is still used: its bytes are in the record and the rest keeps what the record
    // held, which ApplySettings replaces where unusable (a SampleRate of 0, for one); only the
    // result reports it.
    return got == SETTINGS_SIZE ? 0 : 1;
  }
  // Reached only when the file cannot be opened for reading; "w+b" creates or truncates it. If
  // this fails too, the record keeps what it held.
  std::FILE* f = std::fopen(Settings.FileName.c_str(), "w+b");
  if (f == nullptr) return 1;
  s = Defaults();
  const bool written = WriteRecord(f, s);
  return (std::fclose(f) == 0 && written) ? 0 : 1;
}

int WriteSettings() {
  if (!Settings.Record || Settings.FileName.empty()) return 1;
  // "r+b" fails on a missing file, so nothing is created, and the first 1580 bytes are overwritten
  // without truncating.
  std::FILE* f = std::fopen(Settings.FileName.c_str(), "r+b");
  if (f == nullptr) return 1;
  Settings.Record->SavedMark = 1;
  const bool written = WriteRecord(f, *Settings.Record);
  return (std::fclose(f) == 0 && written) ? 0 : 1;
}

void ApplySettings() {
  Song.InitialSpeed = 6;
  Song.InitialTempo = 125;
  // A copy, so the repairs below reach Playback only, never the record or the file.
  const PlayerSettings s = Settings.Record ? *Settings.Record : Defaults();
  // Values the program cannot use (from a short or damaged file) give way to the defaults.
  const bool rateOk = s.SampleRate == 44100 || s.SampleRate == 22050 || s.SampleRate == 11025;
  Playback.SampleRate = rateOk ? s.SampleRate : DEFAULT_SAMPLE_RATE;
  Playback.Output16Bit = s.Output16Bit != 0 ? 1u : 0u;
  // A TempoScale of 0 or 1001 gives DEFAULT_TEMPO_SCALE; 1000 is kept.
  Playback.TempoScale =
      (s.TempoScale == 0 || s.TempoScale > 1000) ? DEFAULT_TEMPO_SCALE : s.TempoScale;
  Playback.OutputVolume = s.OutputVolume <= 100 ? s.OutputVolume : DEFAULT_OUTPUT_VOLUME;
  Playback.AmpBass = s.AmpBass <= 100 ? s.AmpBass : DEFAULT_AMP_LEVEL;
  Playback.AmpTreble = s.AmpTreble <= 100 ? s.AmpTreble : DEFAULT_AMP_LEVEL;
  Playback.AmpBalance = s.AmpBalance <= 100 ? s.AmpBalance : DEFAULT_AMP_LEVEL;
  Playback.GraphicsOn = s.GraphicsOn != 0 ? 1u : 0u;
  Playback.Mode = s.PlaybackModeByte == 1 ? PlaybackMode::Exact : PlaybackMode::Tracker;
  BuildPitchTables();
}

}  // namespace corvina
