// Turns a dialog template of res/ into Qt widgets: dialog units scale uniformly to pixels, the
// template's y (from the lower left) becomes Qt's y (from the top), presentation parameters
// become palettes and fonts.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSlider>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "res/dialog_templates.h"

namespace corvina {

// Pixels per dialog unit, in both directions: right for a 96-dpi screen.
inline constexpr int DIALOG_UNIT_PIXELS = 2;

// The pixel rectangle of `rect` inside a dialog `dialogHeight` units high.
QRect DialogUnitsToPixels(const res::DialogRect& rect, int dialogHeight,
                          int scale = DIALOG_UNIT_PIXELS);

// The font of a "<points>.<face>[ bold]" text at `scale` ("Helv" is a Helvetica-like sans).
QFont TemplateFont(std::string_view spec, int scale = DIALOG_UNIT_PIXELS);

QColor RgbColor(int32_t rgb);

// Sets the text colour of a label or button.
void SetTextColor(QWidget* widget, int32_t rgb);
// The text colour a label or button shows.
QColor TextColor(const QWidget* widget);

// Applies colours and font of `look` to `widget`; unset ones stay inherited.
void ApplyLook(QWidget* widget, const res::PresParams& look, int scale = DIALOG_UNIT_PIXELS);

// A rectangle drawn in the foreground colour (a group box), with a shadow line in the border
// colour when one is given.
class GroupFrame : public QWidget {
 public:
  GroupFrame(QWidget* parent, int32_t border);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t border_;
};

// A rectangle filled with the foreground colour.
class FilledRect : public QWidget {
 public:
  explicit FilledRect(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A slider drawn as a strip with a tick of 3 pixels at every increment, a ribbon from the low
// end up to the arm, and a light arm; it moves and snaps like any QSlider.
class TemplateSlider : public QSlider {
 public:
  TemplateSlider(Qt::Orientation orientation, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct BuiltDialog {
  std::map<uint32_t, QWidget*> controls;  // by control id
  QWidget* Control(uint32_t id) const;
};

// Creates the widget of one control when it needs a class of its own; nullptr for the
// builder's standard widget of the control's kind.
using ControlFactory = std::function<QWidget*(const res::ControlTemplate&, QWidget* parent)>;

// Makes `dialog` the template's frame (fixed size, title, colours, font, border) and creates
// every control as a child of it at its place. Radio buttons are grouped as the template says.
BuiltDialog BuildDialog(const res::DialogTemplate& dialogTemplate, QWidget* dialog,
                        const ControlFactory& factory = {});

}  // namespace corvina
