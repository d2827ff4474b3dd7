// The settings record and its file "CORVINA.CFG": 1580 bytes, little-endian, the same layout
// in memory and on disk. The file lives in $XDG_CONFIG_HOME/corvina/ (~/.config/corvina/), or in
// the current directory when one is there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvina {

inline constexpr size_t SETTINGS_SIZE = 1580;
inline constexpr size_t SETTINGS_TEXT_SIZE = 260;

struct PlayerSettings {
  // Each field's comment gives the value a new file gets.
  std::array<char, SETTINGS_TEXT_SIZE> LoadFileMask{};  // "*.MOD"
  std::array<char, SETTINGS_TEXT_SIZE> FileMask2{};     // "*.SAM", kept and written back
  std::array<char, SETTINGS_TEXT_SIZE> FileMask3{};     // "*.NTS"
  std::array<char, SETTINGS_TEXT_SIZE> FileMask4{};     // "*.TXT"
  uint32_t SampleRate = 0;                              // 22050
  uint32_t TempoScale = 0;                              // 100
  uint32_t OutputVolume = 0;                            // 100
  uint32_t Reserved1 = 0;
  uint32_t AmpBass = 0;      // 50
  uint32_t AmpTreble = 0;    // 50
  uint32_t AmpBalance = 0;   // 50
  uint32_t Reserved2 = 0;    // 130, kept and written back
  uint32_t Reserved3 = 0;    // 200, kept and written back
  uint32_t SavedMark = 0;    // 1 after every write
  uint32_t Output16Bit = 0;  // 1
  uint32_t GraphicsOn = 0;   // 0
  // The first byte of the reserved area: 0 tracker (so older files open in tracker mode),
  // 1 exact; other values count as tracker.
  uint8_t PlaybackModeByte = 0;
  std::array<uint8_t, 491> Reserved{};  // kept and written back

  // The 1580 bytes of the file.
  std::array<uint8_t, SETTINGS_SIZE> Encode() const;
  // Fills the record from up to 1580 bytes; fields past the end of `bytes` are left as they are.
  void Decode(const uint8_t* bytes, size_t size);
};

struct SettingsState {
  std::unique_ptr<PlayerSettings> Record;  // exists from window initialisation to close
  // The file; empty until ReadSettings chooses it with SettingsFileLocation().
  std::string FileName;
  void Reset();
};
extern SettingsState Settings;

inline constexpr const char* SETTINGS_FILE_NAME = "CORVINA.CFG";

// Where the settings file is: CORVINA.CFG in the current directory when such a file exists
// there (as older versions kept it), else CORVINA.CFG in $XDG_CONFIG_HOME/corvina/ ($HOME/.config
// when that variable is unset or not an absolute path), whose folders are created when missing.
// Without either variable: the current directory.
std::string SettingsFileLocation();

// Reads the settings file into Settings.Record, or creates it with the defaults when it cannot
// be opened; chooses the file first when Settings.FileName is empty. 0 when the whole record
// was read or written, 1 otherwise.
int ReadSettings();
// Rewrites the file in place from Settings.Record (never creates or truncates it). 0 on success.
int WriteSettings();
// Copies the record (or the defaults, when there is none) into the playback settings, the
// playback mode included, falling back to the default of any value that cannot be used; sets
// the initial speed and tempo and builds the pitch tables.
void ApplySettings();

// The text of a 260-byte field, up to its terminator (at most 259 characters).
std::string SettingsText(const std::array<char, SETTINGS_TEXT_SIZE>& field);
// Stores `text` with its terminator; a text too long for the field is refused (false) and the
// field keeps its old value. Bytes after the terminator keep what a longer value left there.
bool SetSettingsText(std::array<char, SETTINGS_TEXT_SIZE>& field, std::string_view text);

}  // namespace corvina
