/*
 * Holds the program's three dialog layouts (main window, About box and file dialog) as constexpr
 * tables. Each table is a list of controls, each giving an id, a kind, a text, a rectangle, style
 * flags and presentation colours and fonts. FindDialogTemplate picks a dialog by id from kDialogs,
 * and FindControl picks a control by id within one dialog; both search in order, return the first
 * match and give nullptr when nothing matches. Control ids repeat across dialogs (1 is IDC_POWER,
 * IDC_ABOUT_OK and IDC_FILE_OK), so a control is always looked up through its own dialog.
 */
#include "res/dialog_templates.h"

#include <array>

#include "res/corvina.h"

namespace corvina::res {
namespace {

// Named colours shared by several controls; the other colours are written out where they are used.
constexpr int32_t kBlack = 0x000000;
constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kBlue = 0x0000FF;
constexpr int32_t kGrey = 0xC0C0C0;
constexpr int32_t kRedText = 0xFF4040;
constexpr int32_t kLabelBlue = 0x4040FF;

// Fills only foreground, background and font; the highlight and border slots keep the defaults
// PresParams gives them.
constexpr PresParams Text(int32_t fg, int32_t bg = NO_COLOR, const char* font = "") {
  return PresParams{.foreground = fg, .background = bg, .font = font};
}

// Green on black with a white-on-blue highlight: the file dialog's entry, lists and combos.
constexpr PresParams kFileDialogField{.foreground = kGreen,
                                      .background = kBlack,
                                      .hiliteForeground = kWhite,
                                      .hiliteBackground = kBlue};
// The same as kFileDialogField, plus a white border.
constexpr PresParams kFileDialogCombo{.foreground = kGreen,
                                      .background = kBlack,
                                      .border = kWhite,
                                      .hiliteForeground = kWhite,
                                      .hiliteBackground = kBlue};

using K = ControlKind;

// Each id appears once in this table; because FindControl returns the first match, a repeated id
// would hide the later control. CS_GROUP sits on the first radio button of each run: the three
// speed buttons, the two bits buttons and the two mode buttons. Pause, Resume, Forward and Reverse
// each start where the one before ends by their first and third numbers: 13 + 30 = 43, 43 + 39 =
// 82, 82 + 40 = 122. Load, Play and Stop share the first number 127 and the width 32, twelve apart
// in the second number.
constexpr std::array kMainControls{
    ControlTemplate{IDC_FILE_NAME,
                    K::StaticText,
                    "",
                    {17, 68, 152, 8},
                    CS_ALIGN_LEFT,
                    Text(kGreen, kBlack, "10.Helv bold")},
    ControlTemplate{
        IDC_SONG_TITLE, K::StaticText, "", {16, 59, 153, 8}, CS_ALIGN_LEFT, Text(kGreen, kBlack)},
    ControlTemplate{IDC_SPEED_LABEL,
                    K::StaticText,
                    "Speed",
                    {28, 40, 30, 8},
                    CS_ALIGN_CENTER,
                    Text(kGreen, kBlack)},
    ControlTemplate{IDC_BITS_LABEL,
                    K::StaticText,
                    "Bits",
                    {89, 40, 20, 8},
                    CS_ALIGN_CENTER,
                    Text(kGreen, kBlack)},
    ControlTemplate{IDC_SPEED_VALUE,
                    K::StaticText,
                    "44.1",
                    {30, 30, 23, 10},
                    CS_ALIGN_CENTER,
                    Text(kGreen, NO_COLOR, "12.Helv")},
    ControlTemplate{IDC_BITS_VALUE,
                    K::StaticText,
                    "16",
                    {86, 28, 23, 12},
                    CS_ALIGN_CENTER,
                    Text(kGreen, NO_COLOR, "12.Helv")},
    ControlTemplate{IDC_CHANNELS_LABEL,
                    K::StaticText,
                    "Channels",
                    {194, 72, 40, 8},
                    CS_ALIGN_LEFT,
                    Text(kLabelBlue, kBlack)},
    ControlTemplate{IDC_POSITION_LABEL,
                    K::StaticText,
                    "Position",
                    {194, 64, 42, 8},
                    CS_ALIGN_LEFT,
                    Text(kLabelBlue, kBlack)},
    ControlTemplate{IDC_CHANNELS,
                    K::StaticText,
                    "................",
                    {242, 72, 60, 8},
                    CS_ALIGN_LEFT,
                    Text(kRedText, kBlack, "10.Helv bold")},
    ControlTemplate{IDC_ORDER,
                    K::StaticText,
                    "0",
                    {241, 63, 15, 8},
                    CS_ALIGN_RIGHT,
                    Text(kRedText, NO_COLOR, "10.Helv bold")},
    ControlTemplate{IDC_OF,
                    K::StaticText,
                    "of",
                    {260, 63, 11, 8},
                    CS_ALIGN_LEFT,
                    Text(0xFF0000, NO_COLOR, "8.Helv bold")},
    ControlTemplate{IDC_LAST_ORDER,
                    K::StaticText,
                    "0",
                    {271, 63, 20, 8},
                    CS_ALIGN_LEFT,
                    Text(kRedText, NO_COLOR, "10.Helv bold")},
    ControlTemplate{IDC_SPEED_11, K::RadioButton, "", {26, 21, 5, 5}, CS_GROUP},
    ControlTemplate{IDC_SPEED_22, K::RadioButton, "", {40, 21, 5, 5}},
    ControlTemplate{IDC_SPEED_44, K::RadioButton, "", {54, 21, 5, 5}},
    ControlTemplate{IDC_BITS_8, K::RadioButton, "", {90, 20, 5, 5}, CS_GROUP},
    ControlTemplate{IDC_BITS_16, K::RadioButton, "", {103, 20, 5, 5}},
    ControlTemplate{IDC_PAUSE, K::PushButton, "Pause", {13, 3, 30, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{IDC_RESUME, K::PushButton, "Resume", {43, 3, 39, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{IDC_FORWARD, K::PushButton, "Forward", {82, 3, 40, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{IDC_REVERSE, K::PushButton, "Reverse", {122, 3, 40, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{IDC_SCAN, K::PushButton, "Scan", {163, 3, 40, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{
        IDC_GRAPHICS, K::PushButton, "Graphics", {205, 3, 40, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{IDC_ABOUT, K::PushButton, "About", {247, 3, 29, 9}, 0, Text(kGrey, kBlack)},
    ControlTemplate{
        IDC_POWER, K::PushButton, "Power", {293, 3, 40, 10}, 0, Text(0xFF0000, 0xA0A0A0)},
    ControlTemplate{IDC_LOAD, K::PushButton, "Load", {127, 41, 32, 9}, 0, Text(kBlack, kGrey)},
    ControlTemplate{IDC_PLAY, K::PushButton, "Play", {127, 29, 32, 9}, 0, Text(kBlack, kGrey)},
    ControlTemplate{IDC_STOP, K::PushButton, "Stop", {127, 17, 32, 9}, 0, Text(kBlack, kGrey)},
    ControlTemplate{IDC_VOLUME,
                    K::Slider,
                    "",
                    {342, 16, 9, 60},
                    CS_VERTICAL | CS_SNAP | CS_RIBBON,
                    Text(NO_COLOR, NO_COLOR, "8.Helv"),
                    101},
    ControlTemplate{
        IDC_VOLUME_LABEL, K::StaticText, "Vol", {336, 4, 20, 8}, CS_ALIGN_CENTER, Text(kGrey)},
    ControlTemplate{IDC_FILE_FRAME,
                    K::GroupBox,
                    "",
                    {9, 57, 166, 26},
                    0,
                    PresParams{.foreground = 0x808080, .border = 0x202020}},
    ControlTemplate{IDC_SPEED_FRAME, K::GroupBox, "", {18, 15, 53, 40}},
    ControlTemplate{IDC_BITS_FRAME, K::GroupBox, "", {70, 15, 53, 40}},
    ControlTemplate{IDC_GRAPHICS_FRAME, K::GroupBox, "", {183, 15, 140, 50}},
    ControlTemplate{
        IDC_GRAPHICS_AREA, K::FilledRect, "", {184, 17, 138, 40}, 0, Text(kBlack, kBlack)},
    // Added to the original layout without moving any of the controls above.
    ControlTemplate{IDC_TIME,
                    K::StaticText,
                    "",
                    {293, 63, 44, 8},
                    CS_ALIGN_RIGHT,
                    Text(kRedText, NO_COLOR, "10.Helv bold")},
    ControlTemplate{IDC_MODE_LABEL,
                    K::StaticText,
                    "Mode",
                    {161, 40, 20, 8},
                    CS_ALIGN_CENTER,
                    Text(kGreen, kBlack)},
    ControlTemplate{IDC_MODE_VALUE,
                    K::StaticText,
                    "Tracker",
                    {161, 30, 20, 10},
                    CS_ALIGN_CENTER,
                    Text(kGreen, NO_COLOR, "8.Helv")},
    ControlTemplate{IDC_MODE_TRACKER, K::RadioButton, "", {164, 21, 5, 5}, CS_GROUP},
    ControlTemplate{IDC_MODE_EXACT, K::RadioButton, "", {173, 21, 5, 5}},
    ControlTemplate{IDC_MODE_FRAME, K::GroupBox, "", {160, 15, 22, 40}},
};

// The mode controls fit between columns by their first and third numbers. The mode frame spans 160
// to 160 + 22 = 182, between the Load, Play and Stop column, which ends at 127 + 32 = 159, and the
// graphics frame, which starts at 183. The time starts at 293, just past the last order's 271 + 20
// = 291, and is right-aligned like the order number. The graphics area sits one unit inside its
// frame: 184 = 183 + 1 and 184 + 138 = 322 = 183 + 140 − 1.
constexpr DialogTemplate kMainDialog{
    .id = DLG_MAIN,
    .title = "Corvina",
    .rect = {8, 83, 360, 84},
    .look = {.foreground = 0x848484, .background = kBlack, .border = kWhite, .font = "10.Helv"},
    .controls = kMainControls,
};

// OK is the only push button and carries CS_DEFAULT; the icon and the name share the second number
// 91.
constexpr std::array kAboutControls{
    ControlTemplate{IDC_ABOUT_ICON, K::Icon, "", {19, 91, 21, 16}},
    ControlTemplate{IDC_ABOUT_NAME,
                    K::StaticText,
                    "Corvina",
                    {50, 91, 133, 17},
                    CS_ALIGN_CENTER,
                    Text(NO_COLOR, NO_COLOR, "16.Helv")},
    ControlTemplate{IDC_ABOUT_VERSION,
                    K::StaticText,
                    "Version 1.2",
                    {0, 81, 235, 8},
                    CS_ALIGN_CENTER,
                    Text(kBlack)},
    ControlTemplate{IDC_ABOUT_OK, K::PushButton, "OK", {99, 4, 40, 14}, CS_DEFAULT},
};

// An empty title, and a look with no border colour, unlike the main and file dialogs.
constexpr DialogTemplate kAboutDialog{
    .id = DLG_ABOUT,
    .title = "",
    .rect = {80, 20, 236, 116},
    .look = {.foreground = 0x0000C0, .background = 0xD0D0D0, .font = "8.Helv"},
    .controls = kAboutControls,
};

// The four labels carry no presentation parameters. The entry field and both lists use
// kFileDialogField, and the two combos use kFileDialogCombo. The drive combo carries CS_GROUP, and
// OK (with CS_DEFAULT) and Cancel share the second number 4.
constexpr std::array kFileControls{
    ControlTemplate{IDC_FILE_LABEL, K::StaticText, "File:", {7, 198, 57, 8}},
    ControlTemplate{IDC_FILE_ENTRY, K::EntryField, "", {8, 189, 147, 8}, 0, kFileDialogField},
    ControlTemplate{IDC_DRIVE_LABEL, K::StaticText, "Drive:", {97, 177, 31, 8}},
    ControlTemplate{
        IDC_DRIVE_COMBO, K::ComboBox, "", {96, 142, 62, 35}, CS_GROUP, kFileDialogCombo},
    ControlTemplate{IDC_FILE_TYPE_LABEL, K::StaticText, "File Type:", {7, 177, 44, 8}},
    ControlTemplate{IDC_FILE_TYPE_COMBO, K::ComboBox, "", {7, 142, 81, 35}, 0, kFileDialogCombo},
    ControlTemplate{IDC_DIRECTORIES_LABEL, K::StaticText, "Directories:", {96, 156, 58, 7}},
    ControlTemplate{IDC_DIRECTORIES_LIST, K::ListBox, "", {96, 20, 61, 139}, 0, kFileDialogField},
    ControlTemplate{IDC_FILES_LABEL, K::StaticText, "Files:", {6, 155, 40, 8}},
    ControlTemplate{IDC_FILES_LIST, K::ListBox, "", {6, 20, 82, 135}, 0, kFileDialogField},
    ControlTemplate{IDC_FILE_OK, K::PushButton, "OK", {26, 4, 40, 11}, CS_DEFAULT},
    ControlTemplate{IDC_FILE_CANCEL, K::PushButton, "Cancel", {90, 4, 40, 11}},
};

// The look matches the fields' green on black, with the same white border the combos use.
constexpr DialogTemplate kFileDialog{
    .id = DLG_FILE,
    .title = "Open Files",
    .rect = {19, 31, 164, 207},
    .look = {.foreground = kGreen, .background = kBlack, .border = kWhite, .font = "10.Helv"},
    .controls = kFileControls,
};

// A dialog missing from this list cannot be found by id. The count 3 is part of the type, so
// adding a dialog means changing both.
constexpr std::array<const DialogTemplate*, 3> kDialogs{&kMainDialog, &kAboutDialog, &kFileDialog};

}  // namespace

// A linear search over three entries; an id that names no dialog, such as ICON_PROGRAM (2), gives
// nullptr.
const DialogTemplate* FindDialogTemplate(uint32_t id) {
  for (const DialogTemplate* d : kDialogs) {
    if (d->id == id) return d;
  }
  return nullptr;
}

// The result points at the entry in the dialog's own control table, not a copy. An id from another
// dialog, such as IDC_FILE_LABEL (257) looked up in the main dialog, gives nullptr.
const ControlTemplate* FindControl(const DialogTemplate& dialog, uint32_t id) {
  for (const ControlTemplate& c : dialog.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace corvina::res
