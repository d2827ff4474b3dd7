// Dialog templates as data: the main window, the About box and the file dialog, each a frame
// and its controls with ids, kinds, texts, rectangles in dialog units and presentation
// parameters (colours and fonts). Rectangles are x, y, width, height with y measured upwards
// from the lower left corner of the dialog.
#pragma once

#include <cstdint>
#include <span>

namespace corvina::res {

enum class ControlKind : uint8_t {
  StaticText,
  EntryField,
  RadioButton,  // auto radio button
  PushButton,
  Slider,
  GroupBox,
  FilledRect,
  Icon,
  ComboBox,  // drop-down list
  ListBox,
};

// Style bits of a control.
inline constexpr uint32_t CS_ALIGN_LEFT = 0x0001;
inline constexpr uint32_t CS_ALIGN_CENTER = 0x0002;
inline constexpr uint32_t CS_ALIGN_RIGHT = 0x0004;
inline constexpr uint32_t CS_GROUP = 0x0010;     // starts a group (of radio buttons)
inline constexpr uint32_t CS_DEFAULT = 0x0020;   // the default push button
inline constexpr uint32_t CS_VERTICAL = 0x0040;  // slider
inline constexpr uint32_t CS_SNAP = 0x0080;      // slider snaps to its increments
inline constexpr uint32_t CS_RIBBON = 0x0100;    // slider fills the strip up to the arm

// An RGB colour, or none (the control inherits its dialog's colour).
inline constexpr int32_t NO_COLOR = -1;

struct DialogRect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

// Presentation parameters; unset colours and an empty font are inherited from the dialog.
struct PresParams {
  int32_t foreground = NO_COLOR;
  int32_t background = NO_COLOR;
  int32_t border = NO_COLOR;
  int32_t hiliteForeground = NO_COLOR;
  int32_t hiliteBackground = NO_COLOR;
  const char* font = "";  // "<points>.<face>[ bold]", e.g. "10.Helv bold"
};

struct ControlTemplate {
  uint32_t id = 0;
  ControlKind kind = ControlKind::StaticText;
  const char* text = "";
  DialogRect rect;
  uint32_t style = 0;
  PresParams look;
  uint32_t increments = 0;  // slider: number of increments
};

struct DialogTemplate {
  uint32_t id = 0;
  const char* title = "";
  DialogRect rect;  // the frame: position on the screen and size
  PresParams look;
  std::span<const ControlTemplate> controls;
};

// The template of dialog resource `id` (DLG_MAIN, DLG_ABOUT, DLG_FILE), or nullptr.
const DialogTemplate* FindDialogTemplate(uint32_t id);

// The control `id` of a template, or nullptr.
const ControlTemplate* FindControl(const DialogTemplate& dialog, uint32_t id);

}  // namespace corvina::res
