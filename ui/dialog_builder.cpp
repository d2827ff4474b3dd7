/*
 * Turns a resource dialog template into Qt widgets placed at fixed pixel positions. BuildDialog
 * sizes and styles the frame, asks the optional factory for each control, falls back to
 * StandardControl, then positions, colours and registers the widget by id. The helpers convert
 * geometry, fonts and 0xRRGGBB colours, and the three small widget classes paint group boxes,
 * filled rectangles and sliders themselves. ApplyLook and SetTextColor only touch the palette
 * roles they set, so anything a template leaves unset is inherited from the parent.
 */
#include "ui/dialog_builder.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>
#include <string>

#include "ui/program_icon.h"

namespace corvina {

using res::ControlKind;
using res::ControlTemplate;

// The template's y is the bottom edge measured upward, so the top is dialogHeight - y - cy. For
// example, a dialog 100 units high with x=5, y=10, cx=30, cy=20 at scale 2 gives QRect(10, 140,
// 60, 40).
QRect DialogUnitsToPixels(const res::DialogRect& rect, int dialogHeight, int scale) {
  return QRect(rect.x * scale, (dialogHeight - rect.y - rect.cy) * scale, rect.cx * scale,
               rect.cy * scale);
}

// The spec is parsed as "<points>.<face>[ <word>]": "12.Helv bold" gives 12 points, face Helv,
// bold; with no dot the points stay 10 and the whole spec is the face. The pixel size is
// points*2*scale/3 rounded, so 12 points at scale 2 give 16 px and 10 points give 13 px. std::stoi
// throws if the text before the dot is not a number.
QFont TemplateFont(std::string_view spec, int scale) {
  int points = 10;
  std::string_view face = spec;
  if (const size_t dot = spec.find('.'); dot != std::string_view::npos) {
    points = std::stoi(std::string(spec.substr(0, dot)));
    face = spec.substr(dot + 1);
  }
  bool bold = false;
  if (const size_t blank = face.find(' '); blank != std::string_view::npos) {
    // Only the exact word "bold" after the first blank turns bold on; any other word is still cut
    // off the face name.
    bold = face.substr(blank + 1) == "bold";
    face = face.substr(0, blank);
  }
  QFont font;
  if (face == "Helv") {
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  } else {
    font.setFamily(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())));
  }
  font.setStyleHint(QFont::SansSerif);
  // Points at 96 dpi, grown with the scale: the text keeps its place in the dialog units.
  font.setPixelSize(static_cast<int>(std::lround(points * 2.0 * scale / 3.0)));
  font.setBold(bold);
  return font;
}

// The low 24 bits are read as 0xRRGGBB, and the OR sets full alpha, so 0x00FF00 becomes opaque
// green.
QColor RgbColor(int32_t rgb) {
  return QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u);
}

void SetTextColor(QWidget* widget, int32_t rgb) {
  QPalette palette = widget->palette();
  const QColor color = RgbColor(rgb);
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QColor TextColor(const QWidget* widget) {
  // Buttons draw their label in ButtonText and other widgets in WindowText; SetTextColor sets
  // both, so reading either gives back the colour that was set.
  const bool button = qobject_cast<const QPushButton*>(widget) != nullptr;
  return widget->palette().color(button ? QPalette::ButtonText : QPalette::WindowText);
}

// Each NO_COLOR field is skipped. The foreground covers the three text roles and the background
// the three fill roles, so labels, buttons and entry fields all follow one setting.
void ApplyLook(QWidget* widget, const res::PresParams& look, int scale) {
  QPalette palette = widget->palette();
  if (look.foreground != res::NO_COLOR) {
    const QColor fg = RgbColor(look.foreground);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
      palette.setColor(role, fg);
    }
  }
  if (look.background != res::NO_COLOR) {
    const QColor bg = RgbColor(look.background);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
      palette.setColor(role, bg);
    }
  }
  if (look.hiliteForeground != res::NO_COLOR) {
    palette.setColor(QPalette::HighlightedText, RgbColor(look.hiliteForeground));
  }
  if (look.hiliteBackground != res::NO_COLOR) {
    palette.setColor(QPalette::Highlight, RgbColor(look.hiliteBackground));
  }
  widget->setPalette(palette);
  // A null or empty font leaves the inherited font in place.
  if (look.font != nullptr && look.font[0] != '\0') widget->setFont(TemplateFont(look.font, scale));
}

GroupFrame::GroupFrame(QWidget* parent, int32_t border) : QWidget(parent), border_(border) {
  // The frame passes mouse events through, so clicks reach the controls it surrounds.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Shrinking by one pixel keeps a 1-pixel outline inside the widget. With a border colour, the
  // shadow outline is offset one pixel down and right, and the foreground outline is one pixel
  // smaller, so the two sit side by side without overlapping.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  if (border_ != res::NO_COLOR) {
    painter.setPen(RgbColor(border_));
    painter.drawRect(r.adjusted(1, 1, 0, 0));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(r);
  }
}

FilledRect::FilledRect(QWidget* parent) : QWidget(parent) {}

void FilledRect::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::WindowText));
}

TemplateSlider::TemplateSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

// The groove and arm rectangles come from the style, so the drawing lines up with where QSlider
// takes mouse input. Value positions are arm centres: start is the groove start plus half the arm,
// and travel is the groove length minus the arm. For example, a horizontal groove from 0 to 100
// with an arm 10 wide and a range of 0..9 gives start 5, travel 90, and values at 5, 15, ..., 95.
void TemplateSlider::paintEvent(QPaintEvent*) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect arm =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const bool vertical = orientation() == Qt::Vertical;
  const int armLength = vertical ? arm.height() : arm.width();
  const int travel = (vertical ? groove.height() : groove.width()) - armLength;
  const int start = (vertical ? groove.top() : groove.left()) + armLength / 2;
  auto along = [&](int value) {
    return start +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, travel, option.upsideDown);
  };

  QPainter painter(this);
  const QColor line = palette().color(QPalette::WindowText);
  painter.setPen(line);
  // The strip runs along the middle; ticks sit on its left (above a horizontal one).
  const int middle = vertical ? width() / 2 : height() / 2;
  const int strip = 2;
  // One tick is drawn per integer value, whatever the tick interval, so a wide range draws a tick
  // at every step.
  for (int v = minimum(); v <= maximum(); ++v) {
    const int at = along(v);
    if (vertical) {
      // Each tick runs from 5 to 3 pixels before the strip edge, so it is 3 pixels long with a
      // 2-pixel gap to the strip.
      painter.drawLine(middle - strip - 5, at, middle - strip - 3, at);
    } else {
      painter.drawLine(at, middle - strip - 5, at, middle - strip - 3);
    }
  }
  const QRect stripRect = vertical ? QRect(middle - strip, start, 2 * strip, travel)
                                   : QRect(start, middle - strip, travel, 2 * strip);
  painter.drawRect(stripRect);
  const int armAt = along(value());
  // The ribbon spans from the minimum's position to the arm, in whichever direction upsideDown
  // places them; min and max keep the rectangle's corners ordered.
  const int lowEnd = along(minimum());
  const QRect ribbon = vertical ? QRect(QPoint(middle - strip, std::min(armAt, lowEnd)),
                                        QPoint(middle + strip, std::max(armAt, lowEnd)))
                                : QRect(QPoint(std::min(armAt, lowEnd), middle - strip),
                                        QPoint(std::max(armAt, lowEnd), middle + strip));
  painter.fillRect(ribbon, line);
  // The arm is 7 pixels along the strip, centred on the value (armAt-3 to armAt+3), and 2*strip+5
  // = 9 pixels across, reaching 2 pixels beyond the strip on each side.
  const QRect armRect = vertical ? QRect(middle - strip - 2, armAt - 3, 2 * strip + 5, 7)
                                 : QRect(armAt - 3, middle - strip - 2, 7, 2 * strip + 5);
  painter.fillRect(armRect, RgbColor(0xC0C0C0));
  painter.setPen(RgbColor(0x000000));
  if (vertical) {
    // The black line through the arm marks the exact value position.
    painter.drawLine(armRect.left() + 1, armAt, armRect.right() - 1, armAt);
  } else {
    painter.drawLine(armAt, armRect.top() + 1, armAt, armRect.bottom() - 1);
  }
}

// An id the template did not produce, or one whose widget was skipped, gives nullptr.
QWidget* BuiltDialog::Control(uint32_t id) const {
  const auto it = controls.find(id);
  return it != controls.end() ? it->second : nullptr;
}

namespace {

// When both alignment bits are set, right alignment wins because it is tested last.
Qt::Alignment TextAlignment(uint32_t style) {
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (style & res::CS_ALIGN_CENTER) horizontal = Qt::AlignHCenter;
  if (style & res::CS_ALIGN_RIGHT) horizontal = Qt::AlignRight;
  return horizontal | Qt::AlignVCenter;
}

QWidget* StandardControl(const ControlTemplate& c, QWidget* parent, const QRect& pixels) {
  const QString text = QString::fromUtf8(c.text);
  switch (c.kind) {
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(TextAlignment(c.style));
      // The background is filled only when the template gives a colour; otherwise the dialog shows
      // through the label.
      label->setAutoFillBackground(c.look.background != res::NO_COLOR);
      return label;
    }
    case ControlKind::EntryField:
      return new QLineEdit(text, parent);
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(text, parent);
      // The indicator size comes from the smaller side of the control minus 2; the style sheet
      // uses 2 less again and a radius just over half, which makes a circle. For example, a
      // control 16x12 px gives indicator 10, width 8 and radius 5.
      const int indicator = std::min(pixels.width(), pixels.height()) - 2;
      // A ring, with a dot when checked, in the light grey of the buttons.
      radio->setStyleSheet(
          QStringLiteral(
              "QRadioButton::indicator { width: %1px; height: %1px; border-radius: %2px;"
              " border: 1px solid #c0c0c0; background: #000000; }"
              "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5,"
              " radius:0.5, fx:0.5, fy:0.5, stop:0 #c0c0c0, stop:0.45 #c0c0c0, stop:0.55 #000000,"
              " stop:1 #000000); }"
              "QRadioButton::indicator:disabled { border-color: #606060; }"
              "QRadioButton::indicator:checked:disabled { background: qradialgradient(cx:0.5,"
              " cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #606060, stop:0.45 #606060,"
              " stop:0.55 #000000, stop:1 #000000); }")
              .arg(indicator - 2)
              .arg((indicator - 2) / 2 + 1));
      return radio;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      // Buttons in a QDialog are auto-default unless told otherwise, which would let whichever
      // button has focus take Enter; turning that off leaves Enter to the CS_DEFAULT button only.
      button->setAutoDefault(false);
      button->setDefault((c.style & res::CS_DEFAULT) != 0);
      return button;
    }
    case ControlKind::Slider: {
      auto* slider =
          new TemplateSlider((c.style & res::CS_VERTICAL) ? Qt::Vertical : Qt::Horizontal, parent);
      // The slider has one position per increment: 5 increments give the range 0..4, and 0
      // increments give a single position, 0.
      slider->setRange(0, c.increments > 0 ? static_cast<int>(c.increments) - 1 : 0);
      slider->setSingleStep(1);
      slider->setPageStep(10);
      slider->setTickPosition(QSlider::TicksLeft);
      slider->setTickInterval(1);
      return slider;
    }
    case ControlKind::GroupBox:
      return new GroupFrame(parent, c.look.border);
    case ControlKind::FilledRect:
      return new FilledRect(parent);
    case ControlKind::Icon: {
      auto* label = new QLabel(parent);
      // Every icon control shows the program icon, whatever the template's text says.
      label->setPixmap(ProgramIcon());
      label->setAlignment(Qt::AlignCenter);
      return label;
    }
    case ControlKind::ComboBox: {
      // A drop-down list's height in the template includes its list; the closed box is one
      // line high and sits at the top of that rectangle.
      return new QComboBox(parent);
    }
    case ControlKind::ListBox:
      return new QListWidget(parent);
  }
  // A kind not handled above gives nullptr, and BuildDialog then skips the control.
  return nullptr;
}

}  // namespace

BuiltDialog BuildDialog(const res::DialogTemplate& t, QWidget* dialog,
                        const ControlFactory& factory) {
  BuiltDialog built;
  // The template height in units is needed to turn each control's bottom-up y into a top-down one.
  const int height = t.rect.cy;
  // The fixed size stops resizing, because every control is placed at an absolute pixel position.
  dialog->setFixedSize(t.rect.cx * DIALOG_UNIT_PIXELS, t.rect.cy * DIALOG_UNIT_PIXELS);
  dialog->setWindowTitle(QString::fromUtf8(t.title));
  dialog->setAutoFillBackground(true);
  dialog->setFont(
      TemplateFont(t.look.font != nullptr && t.look.font[0] != '\0' ? t.look.font : "10.Helv"));
  // Only the colours are passed here; the font has just been set above, with its "10.Helv"
  // fallback.
  ApplyLook(dialog, res::PresParams{.foreground = t.look.foreground,
                                    .background = t.look.background,
                                    .hiliteForeground = t.look.hiliteForeground,
                                    .hiliteBackground = t.look.hiliteBackground});
  if (t.look.border != res::NO_COLOR) {
    // With NO_COLOR the frame draws a single rectangle in its WindowText colour, which
    // SetTextColor then makes the template's border colour. It is created before the controls, so
    // they are stacked above it, and it lets mouse events through.
    auto* border = new GroupFrame(dialog, res::NO_COLOR);
    SetTextColor(border, t.look.border);
    border->setGeometry(dialog->rect());
    border->setObjectName(QStringLiteral("dialogBorder"));
  }

  QButtonGroup* group = nullptr;
  for (const ControlTemplate& c : t.controls) {
    QRect pixels = DialogUnitsToPixels(c.rect, height);
    // The factory has first say; if it returns nullptr, the standard widget is used, and if there
    // is still none, the control is left out of the map.
    QWidget* widget = factory ? factory(c, dialog) : nullptr;
    if (widget == nullptr) widget = StandardControl(c, dialog, pixels);
    if (widget == nullptr) continue;
    if (c.kind == ControlKind::ComboBox) {
      // The template height of a drop-down includes its open list. For example, a rectangle 80 px
      // high with a size hint of 22 px gives a closed box 22 px high, still at the rectangle's top
      // because only the height changes.
      pixels.setHeight(std::min(pixels.height(), widget->sizeHint().height()));
    }
    // Each widget is named after its id, so id 301 becomes "control301".
    widget->setObjectName(QStringLiteral("control%1").arg(c.id));
    widget->setGeometry(pixels);
    ApplyLook(widget, c.look);
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      // A new exclusive group starts at the first radio button and at each one marked CS_GROUP;
      // other radios join the current group, even when other controls lie between them.
      if (group == nullptr || (c.style & res::CS_GROUP) != 0) group = new QButtonGroup(dialog);
      group->addButton(radio);
    }
    // lower puts the group box beneath every sibling, so it never covers the controls inside it.
    if (c.kind == ControlKind::GroupBox) widget->lower();
    // If two controls share an id, the later one replaces the earlier one in the map; the earlier
    // widget still exists as a child of the dialog.
    built.controls[c.id] = widget;
  }
  return built;
}

}  // namespace corvina
