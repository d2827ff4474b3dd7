// Resource ids of Corvina: dialogs, controls, strings and messages.
#pragma once

#include <cstdint>

namespace corvina::res {

// Dialog templates.
inline constexpr uint32_t DLG_MAIN = 1;
inline constexpr uint32_t DLG_ABOUT = 9;
inline constexpr uint32_t DLG_FILE = 10;

// Icon.
inline constexpr uint32_t ICON_PROGRAM = 2;

// String table.
inline constexpr uint32_t IDS_APP_NAME = 22;   // "Corvina"
inline constexpr uint32_t IDS_UNTITLED = 27;   // "Untitled"

// Message table.
inline constexpr uint32_t IDM_INIT_FAILED = 31;
inline constexpr uint32_t IDM_MAIN_WINDOW_FAILED = 32;
inline constexpr uint32_t IDM_CANNOT_OPEN = 33;
inline constexpr uint32_t IDM_READ_ERROR = 51;
// Our own: a song whose buffers cannot be allocated is skipped with this message.
inline constexpr uint32_t IDM_NO_MEMORY = 52;
inline constexpr uint32_t IDM_ALREADY_PLAYING = 57;
inline constexpr uint32_t IDM_NOTHING_TO_PLAY = 58;

}  // namespace corvina::res
