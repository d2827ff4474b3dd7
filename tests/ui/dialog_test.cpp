#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <thread>

#include "core/message_box.h"
#include "res/corvina.h"
#include "res/dialog_templates.h"
#include "tests/ui/qt_test_support.h"
#include "ui/about_box.h"
#include "ui/dialog_builder.h"
#include "ui/main_window.h"
#include "ui/qt_message_box.h"

namespace corvina {
namespace {

using test::WaitUntil;
using test::WhenShown;

QColor Rgb(int32_t rgb) {
  return RgbColor(rgb);
}

// Dialog units become pixels at two per unit; the template's y from the lower left becomes Qt's
// y from the top.
TEST(DialogBuilderTest, DialogUnitsBecomePixelsFromTheTop) {
  struct Case {
    res::DialogRect rect;
    int dialogHeight;
    QRect pixels;
  };
  for (const Case& c : {
           Case{{293, 3, 40, 10}, 84, QRect(586, 142, 80, 20)},  // Power
           Case{{9, 57, 166, 26}, 84, QRect(18, 2, 332, 52)},    // the file-name frame
           Case{{0, 81, 235, 8}, 116, QRect(0, 54, 470, 16)},    // the About box's version
       }) {
    EXPECT_EQ(DialogUnitsToPixels(c.rect, c.dialogHeight), c.pixels);
  }
}

// "Helv" is a Helvetica-like sans that the system has, sized from its points at 96 dpi.
TEST(DialogBuilderTest, HelvFontsAreSizedSans) {
  struct Case {
    const char* spec;
    int pixels;
    bool bold;
  };
  for (const Case& c : {Case{"10.Helv bold", 13, true}, Case{"12.Helv", 16, false},
                        Case{"8.Helv", 11, false}, Case{"16.Helv", 21, false}}) {
    const QFont font = TemplateFont(c.spec);
    EXPECT_EQ(font.pixelSize(), c.pixels) << c.spec;
    EXPECT_EQ(font.bold(), c.bold) << c.spec;
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans")) << c.spec;
  }
}

// The main window's template gives the frame its size and colours, each control its place, text
// colour and font, and two separate radio groups.
TEST(DialogBuilderTest, MainTemplateBuildsItsControls) {
  QWidget dialog;
  const BuiltDialog built = BuildDialog(*res::FindDialogTemplate(res::DLG_MAIN), &dialog);
  EXPECT_EQ(dialog.size(), QSize(720, 168));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Corvina"));
  EXPECT_EQ(dialog.palette().color(QPalette::Window), Rgb(0x000000));
  EXPECT_EQ(built.controls.size(), 41u);

  QWidget* power = built.Control(res::IDC_POWER);
  ASSERT_NE(qobject_cast<QPushButton*>(power), nullptr);
  EXPECT_EQ(power->geometry(), QRect(586, 142, 80, 20));
  EXPECT_EQ(power->palette().color(QPalette::ButtonText), Rgb(0xFF0000));
  EXPECT_EQ(power->palette().color(QPalette::Button), Rgb(0xA0A0A0));

  auto* channels = qobject_cast<QLabel*>(built.Control(res::IDC_CHANNELS));
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(channels->text(), QStringLiteral("................"));
  EXPECT_EQ(channels->palette().color(QPalette::WindowText), Rgb(0xFF4040));
  EXPECT_TRUE(channels->font().bold());
  EXPECT_EQ(channels->geometry(), QRect(484, 8, 120, 16));

  auto* order = qobject_cast<QLabel*>(built.Control(res::IDC_ORDER));
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(order->alignment() & Qt::AlignRight);
  EXPECT_EQ(TextColor(built.Control(res::IDC_PAUSE)), Rgb(0xC0C0C0));
  EXPECT_EQ(TextColor(built.Control(res::IDC_LOAD)), Rgb(0x000000));
  EXPECT_EQ(TextColor(built.Control(res::IDC_CHANNELS_LABEL)), Rgb(0x4040FF));

  auto radio = [&](uint32_t id) { return static_cast<QRadioButton*>(built.Control(id)); };
  radio(res::IDC_SPEED_44)->setChecked(true);
  radio(res::IDC_BITS_16)->setChecked(true);
  EXPECT_TRUE(radio(res::IDC_SPEED_44)->isChecked());  // another group does not uncheck it
  radio(res::IDC_SPEED_22)->setChecked(true);
  EXPECT_FALSE(radio(res::IDC_SPEED_44)->isChecked());
  EXPECT_TRUE(radio(res::IDC_BITS_16)->isChecked());
}

// The controls added to the main window (the playing time, the playback-mode group) cover
// none of the original controls, only the edge of the graphics frame that the position row
// beside them also covers; the mode group sits inside its frame; the longest texts fit.
TEST(DialogBuilderTest, AddedControlsLeaveTheOriginalLayoutAlone) {
  const res::DialogTemplate& t = *res::FindDialogTemplate(res::DLG_MAIN);
  auto rect = [&](uint32_t id) { return DialogUnitsToPixels(res::FindControl(t, id)->rect, 84); };
  const uint32_t added[] = {res::IDC_TIME,       res::IDC_MODE_FRAME,   res::IDC_MODE_LABEL,
                            res::IDC_MODE_VALUE, res::IDC_MODE_TRACKER, res::IDC_MODE_EXACT};
  for (const res::ControlTemplate& c : t.controls) {
    if (std::find(std::begin(added), std::end(added), c.id) != std::end(added)) continue;
    for (uint32_t id : added) {
      if (id == res::IDC_TIME && c.id == res::IDC_GRAPHICS_FRAME) continue;
      EXPECT_FALSE(rect(id).intersects(DialogUnitsToPixels(c.rect, 84)))
          << "control " << id << " covers control " << c.id;
    }
  }
  EXPECT_TRUE(rect(res::IDC_GRAPHICS_FRAME).intersects(rect(res::IDC_ORDER)));
  for (uint32_t id :
       {res::IDC_MODE_LABEL, res::IDC_MODE_VALUE, res::IDC_MODE_TRACKER, res::IDC_MODE_EXACT}) {
    EXPECT_TRUE(rect(res::IDC_MODE_FRAME).contains(rect(id))) << id;
  }
  EXPECT_TRUE(QRect(0, 0, 720, 168).contains(rect(res::IDC_TIME)));

  QWidget dialog;
  const BuiltDialog built = BuildDialog(t, &dialog);
  struct Case {
    uint32_t id;
    const char* text;
  };
  for (const Case& c : {Case{res::IDC_TIME, "99:59 / 99:59"}, Case{res::IDC_MODE_VALUE, "Tracker"},
                        Case{res::IDC_MODE_LABEL, "Mode"}}) {
    QWidget* label = built.Control(c.id);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::fromLatin1(c.text)), label->width())
        << c.text;
  }
}

// The About box shows the icon, the name and the version on its template, and every way of
// ending it (OK, Escape) gives 1.
TEST(AboutBoxTest, ShowsNameVersionIconAndEndsWithOne) {
  AboutBox box(nullptr);
  EXPECT_EQ(box.size(), QSize(472, 232));
  EXPECT_TRUE(box.windowTitle().isEmpty());
  auto* name = qobject_cast<QLabel*>(box.Control(res::IDC_ABOUT_NAME));
  auto* version = qobject_cast<QLabel*>(box.Control(res::IDC_ABOUT_VERSION));
  auto* icon = qobject_cast<QLabel*>(box.Control(res::IDC_ABOUT_ICON));
  ASSERT_TRUE(name && version && icon);
  EXPECT_EQ(name->text(), QStringLiteral("Corvina"));
  EXPECT_EQ(name->font().pixelSize(), 21);
  EXPECT_EQ(version->text(), QStringLiteral("Version 1.2"));
  EXPECT_EQ(version->palette().color(QPalette::WindowText), Rgb(0x000000));
  EXPECT_EQ(name->palette().color(QPalette::WindowText), Rgb(0x0000C0));
  EXPECT_EQ(box.palette().color(QPalette::Window), Rgb(0xD0D0D0));
  EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
  auto* ok = qobject_cast<QPushButton*>(box.Control(res::IDC_ABOUT_OK));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  EXPECT_TRUE(ok->isDefault());

  WhenShown<AboutBox>([](AboutBox* shown) {
    QTest::mouseClick(static_cast<QPushButton*>(shown->Control(res::IDC_ABOUT_OK)), Qt::LeftButton);
  });
  EXPECT_EQ(ShowAboutBox(nullptr), 1);
  WhenShown<AboutBox>([](AboutBox* shown) { QTest::keyClick(shown, Qt::Key_Escape); });
  EXPECT_EQ(ShowAboutBox(nullptr), 1);
}

class QtMessageBoxTest : public ::testing::Test {
 protected:
  static MessageBoxRequest Request(uint32_t style, bool owned = false) {
    MessageBoxRequest r;
    r.text = "Cannot open input file./mods/a.mod";
    r.title = "Corvina";
    r.style = style;
    r.hasOwner = owned;
    return r;
  }
  // Shows the request from a thread of its own while this thread runs the GUI; `answer` acts on
  // the box when it appears. Returns what the other thread got.
  uint32_t ShowFromThread(QtMessageFrontEnd& boxes, const MessageBoxRequest& request,
                          std::function<void(QMessageBox*)> answer) {
    std::atomic<uint32_t> result{0};
    WhenShown<QMessageBox>(std::move(answer));
    std::thread caller([&] { result = boxes.ShowMessageBox(request); });
    EXPECT_TRUE(WaitUntil([&] { return result != 0; }));
    caller.join();
    return result;
  }
};

// A box asked for by another thread appears on the GUI thread with the style's buttons and
// icon and the title; the caller gets the code of the button pressed.
TEST_F(QtMessageBoxTest, StyleGivesButtonsIconAndAnswer) {
  struct Case {
    uint32_t style;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    uint32_t answer;
  };
  for (const Case& c : {
           Case{0x0042, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, MBID_RETRY},
           Case{0x0042, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel, MBID_CANCEL},
           Case{0x0040, QMessageBox::Ok, QMessageBox::Ok, MBID_OK},
           Case{0x4046, QMessageBox::Cancel, QMessageBox::Cancel, MBID_CANCEL},
       }) {
    QtMessageFrontEnd boxes;
    QMessageBox::StandardButtons shownButtons;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const uint32_t got = ShowFromThread(boxes, Request(c.style), [&](QMessageBox* box) {
      shownButtons = box->standardButtons();
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      QTest::mouseClick(box->button(c.press), Qt::LeftButton);
    });
    EXPECT_EQ(got, c.answer) << std::hex << c.style;
    EXPECT_EQ(shownButtons, c.buttons);
    EXPECT_EQ(title, QStringLiteral("Corvina"));
    EXPECT_EQ(text, QStringLiteral("Cannot open input file./mods/a.mod"));
    EXPECT_EQ(icon, QMessageBox::Critical);
  }
}

// On the GUI thread itself the box runs in a local loop; an owned box belongs to the main
// dialog and blocks it, an unowned one has no parent.
TEST_F(QtMessageBoxTest, GuiThreadBoxAndOwner) {
  QtMessageFrontEnd boxes;
  QWidget owner;
  boxes.SetOwner(&owner);
  QWidget* parent = &owner;
  Qt::WindowModality modality = Qt::NonModal;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    parent = box->parentWidget();
    modality = box->windowModality();
    QTest::keyClick(box, Qt::Key_Return);  // the default button, Retry
  });
  EXPECT_EQ(boxes.ShowMessageBox(Request(0x0042, true)), MBID_RETRY);
  EXPECT_EQ(parent, &owner);
  EXPECT_EQ(modality, Qt::WindowModal);

  WhenShown<QMessageBox>([&](QMessageBox* box) {
    parent = box->parentWidget();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(boxes.ShowMessageBox(Request(0x0042, false)), MBID_CANCEL);
  EXPECT_EQ(parent, nullptr);
}

// Closing answers an open box Cancel, releases its waiting thread and closes the box; every
// later box is answered Cancel at once without being shown.
TEST_F(QtMessageBoxTest, CancelAllAnswersOpenAndLaterBoxes) {
  QtMessageFrontEnd boxes;
  const uint32_t got =
      ShowFromThread(boxes, Request(0x0042), [&](QMessageBox*) { boxes.CancelAll(); });
  EXPECT_EQ(got, MBID_CANCEL);
  EXPECT_TRUE(WaitUntil([] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) != nullptr) return false;
    }
    return true;
  }));
  EXPECT_EQ(boxes.ShowMessageBox(Request(0x0040)), MBID_CANCEL);
  uint32_t fromThread = 0;
  std::thread later([&] { fromThread = boxes.ShowMessageBox(Request(0x0042)); });
  later.join();
  EXPECT_EQ(fromThread, MBID_CANCEL);
}

}  // namespace
}  // namespace corvina
