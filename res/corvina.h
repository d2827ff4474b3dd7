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

// Controls of the main window (dialog 1).
inline constexpr uint32_t IDC_POWER = 1;
inline constexpr uint32_t IDC_GRAPHICS = 6;
inline constexpr uint32_t IDC_ABOUT = 10;
inline constexpr uint32_t IDC_SONG_TITLE = 102;
inline constexpr uint32_t IDC_FILE_NAME = 103;
inline constexpr uint32_t IDC_SPEED_VALUE = 105;
inline constexpr uint32_t IDC_SPEED_LABEL = 106;
inline constexpr uint32_t IDC_BITS_LABEL = 107;
inline constexpr uint32_t IDC_BITS_VALUE = 108;
inline constexpr uint32_t IDC_STOP = 109;
inline constexpr uint32_t IDC_PLAY = 110;
inline constexpr uint32_t IDC_GRAPHICS_FRAME = 111;
inline constexpr uint32_t IDC_CHANNELS = 113;
inline constexpr uint32_t IDC_CHANNELS_LABEL = 114;
inline constexpr uint32_t IDC_POSITION_LABEL = 115;
inline constexpr uint32_t IDC_SPEED_22 = 116;
inline constexpr uint32_t IDC_SPEED_44 = 117;
inline constexpr uint32_t IDC_LOAD = 118;
inline constexpr uint32_t IDC_BITS_16 = 119;
inline constexpr uint32_t IDC_BITS_8 = 120;
inline constexpr uint32_t IDC_PAUSE = 121;
inline constexpr uint32_t IDC_RESUME = 122;
inline constexpr uint32_t IDC_ORDER = 123;
inline constexpr uint32_t IDC_SPEED_11 = 124;
inline constexpr uint32_t IDC_SCAN = 125;
inline constexpr uint32_t IDC_OF = 126;
inline constexpr uint32_t IDC_LAST_ORDER = 127;
inline constexpr uint32_t IDC_FILE_FRAME = 128;
inline constexpr uint32_t IDC_VOLUME = 129;
inline constexpr uint32_t IDC_VOLUME_LABEL = 130;
inline constexpr uint32_t IDC_GRAPHICS_AREA = 131;
inline constexpr uint32_t IDC_FORWARD = 132;
inline constexpr uint32_t IDC_REVERSE = 133;
inline constexpr uint32_t IDC_SPEED_FRAME = 134;
inline constexpr uint32_t IDC_BITS_FRAME = 135;
// Our own controls of the main window, placed where the template left room: the playing time
// beside the position, and the playback-mode group beside Load, Play and Stop.
inline constexpr uint32_t IDC_TIME = 136;
inline constexpr uint32_t IDC_MODE_FRAME = 137;
inline constexpr uint32_t IDC_MODE_LABEL = 138;
inline constexpr uint32_t IDC_MODE_VALUE = 139;
inline constexpr uint32_t IDC_MODE_TRACKER = 140;
inline constexpr uint32_t IDC_MODE_EXACT = 141;

// Controls of the About box (dialog 9).
inline constexpr uint32_t IDC_ABOUT_OK = 1;
inline constexpr uint32_t IDC_ABOUT_ICON = 2;
inline constexpr uint32_t IDC_ABOUT_NAME = 151;
inline constexpr uint32_t IDC_ABOUT_VERSION = 153;

// Controls of the file dialog (dialog 10).
inline constexpr uint32_t IDC_FILE_OK = 1;
inline constexpr uint32_t IDC_FILE_CANCEL = 2;
inline constexpr uint32_t IDC_FILE_LABEL = 257;
inline constexpr uint32_t IDC_FILE_ENTRY = 258;
inline constexpr uint32_t IDC_DRIVE_LABEL = 259;
inline constexpr uint32_t IDC_DRIVE_COMBO = 260;
inline constexpr uint32_t IDC_FILE_TYPE_LABEL = 261;
inline constexpr uint32_t IDC_FILE_TYPE_COMBO = 262;
inline constexpr uint32_t IDC_DIRECTORIES_LABEL = 263;
inline constexpr uint32_t IDC_DIRECTORIES_LIST = 264;
inline constexpr uint32_t IDC_FILES_LABEL = 265;
inline constexpr uint32_t IDC_FILES_LIST = 266;

// String table.
inline constexpr uint32_t IDS_APP_NAME = 22;  // "Corvina"
inline constexpr uint32_t IDS_UNTITLED = 27;  // "Untitled"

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
