/*
 * Maps ids to fixed texts in two constant tables; each lookup scans one table and returns a copy
 * of the text, or nothing.
 */
#include "res/tables.h"

#include <array>
#include <utility>

#include "res/corvina.h"

namespace corvina::res {
namespace {

struct Entry {
  uint32_t id;
  const char* text;
};

constexpr std::array kStrings{
    Entry{IDS_APP_NAME, "Corvina"},
    Entry{IDS_UNTITLED, "Untitled"},
};

constexpr std::array kMessages{
    Entry{IDM_INIT_FAILED, "Initialization failed."},
    Entry{IDM_MAIN_WINDOW_FAILED, "Failed to create main window."},
    Entry{IDM_CANNOT_OPEN, "Cannot open input file."},
    Entry{IDM_READ_ERROR, "Error reading file."},
    Entry{IDM_NO_MEMORY, "Not enough memory to play the file."},
    Entry{IDM_ALREADY_PLAYING, "player is already playing"},
    Entry{IDM_NOTHING_TO_PLAY, "there is nothing to play"},
};

// Linear scan in table order: a duplicate id yields its first entry, and an unknown id yields
// std::nullopt rather than an empty string.
template <size_t N>
std::optional<std::string> Find(const std::array<Entry, N>& table, uint32_t id) {
  for (const Entry& e : table) {
    if (e.id == id) return std::string(e.text);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> LoadString(uint32_t id) {
  return Find(kStrings, id);
}
// Searches only the message table, so a string-table id gives nothing here.
std::optional<std::string> LoadMessage(uint32_t id) {
  return Find(kMessages, id);
}

}  // namespace corvina::res
