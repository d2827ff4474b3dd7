// The About box (dialog 9): the program's icon, name and version, closed by OK.
#pragma once

#include <QDialog>

#include "ui/dialog_builder.h"

namespace corvina {

class AboutBox final : public QDialog {
 public:
  explicit AboutBox(QWidget* owner);
  QWidget* Control(uint32_t id) const { return built_.Control(id); }
  // OK, Enter, Escape or closing the box all end it with 1.
  void done(int result) override;

 private:
  BuiltDialog built_;
};

// Runs the About box modal to `owner`; returns its result, always 1.
int ShowAboutBox(QWidget* owner);

}  // namespace corvina
