/*
 * Builds the About dialog from its resource template and runs it modally; done ignores its
 * argument, so every way of ending the box reports 1.
 */
#include "ui/about_box.h"

#include <QPushButton>

#include "res/corvina.h"

namespace corvina {

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("aboutBox"));
  if (const res::DialogTemplate* t = res::FindDialogTemplate(res::DLG_ABOUT)) {
    built_ = BuildDialog(*t, this);
  }
  if (auto* ok = qobject_cast<QPushButton*>(Control(res::IDC_ABOUT_OK))) {
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    ok->setFocus();
  }
}

void AboutBox::done(int) {
  QDialog::done(1);
}

int ShowAboutBox(QWidget* owner) {
  AboutBox box(owner);
  return box.exec();
}

}  // namespace corvina
