/*
 * Runs the program's open-files dialog and stores what the user picked. The dialog is Qt's
 * non-native QFileDialog, started from the directory and pattern of the stored load mask, then
 * given the file template's title, font, colours and label texts by looking up Qt's internal
 * widgets by object name. When the user accepts, the chosen files become the play list, and a new
 * mask built from the first file's directory and extension is written back into the settings.
 * StripFileName and FileExtension accept '\\', ':' and '/' separators.
 */
#include "ui/file_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTreeView>

#include "player/player.h"
#include "player/settings.h"
#include "res/corvina.h"
#include "res/dialog_templates.h"
#include "ui/dialog_builder.h"

namespace corvina {

namespace {

bool IsSeparator(char c) {
  // Backslash and colon count as separators as well as '/', so both drive-style paths and this
  // platform's paths split correctly.
  return c == '\\' || c == ':' || c == '/';
}

// The four colours FileDlgHookProc gives a combo box's entry field and list.
void ColorCombo(QComboBox* combo) {
  if (combo == nullptr) return;
  const res::PresParams look{.foreground = 0x00FF00,
                             .background = 0x000000,
                             .hiliteForeground = 0xFFFFFF,
                             .hiliteBackground = 0x0000FF};
  ApplyLook(combo, look);
  if (combo->view() != nullptr) ApplyLook(combo->view(), look);
  if (combo->lineEdit() != nullptr) ApplyLook(combo->lineEdit(), look);
}

// Where each control of the template lives in Qt's file dialog.
struct DialogPart {
  uint32_t id;
  const char* objectName;
};
constexpr DialogPart kParts[] = {
    {res::IDC_FILE_ENTRY, "fileNameEdit"},       {res::IDC_DRIVE_COMBO, "lookInCombo"},
    {res::IDC_FILE_TYPE_COMBO, "fileTypeCombo"}, {res::IDC_DIRECTORIES_LIST, "sidebar"},
    {res::IDC_FILES_LIST, "listView"},           {res::IDC_FILES_LIST, "treeView"},
};

struct DialogText {
  uint32_t id;
  QFileDialog::DialogLabel label;
};
// Qt's look-in box chooses directories (there are no drives here): it carries their caption.
constexpr DialogText kTexts[] = {
    {res::IDC_FILE_LABEL, QFileDialog::FileName},
    {res::IDC_FILE_TYPE_LABEL, QFileDialog::FileType},
    {res::IDC_DIRECTORIES_LABEL, QFileDialog::LookIn},
    {res::IDC_FILE_OK, QFileDialog::Accept},
    {res::IDC_FILE_CANCEL, QFileDialog::Reject},
};

}  // namespace

std::string StripFileName(std::string_view path) {
  std::string d(path);
  if (d.empty()) return "\\";
  while (d.size() > 1 && !IsSeparator(d.back())) d.pop_back();
  // The loop has cut back to the last separator. For example, "C:\\MUSIC\\A.MOD" gives
  // "C:\\MUSIC\\", "/home/u/a.mod" gives "/home/u/", "C:A.MOD" gives "C:" and then "C:\\", and
  // "abc" with no separator stops at "a", which becomes "\\".
  if (d.back() == ':') {
    d.push_back('\\');
  } else if (d.back() != '/') {
    d.back() = '\\';  // this platform's "/" stays as it is
  }
  return d;
}

std::string FileExtension(std::string_view path) {
  // At most three characters after the last dot are kept: "x.mod" gives "mod", "song.s3mx" gives
  // "s3m", and no dot gives "".
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot + 1, 3));
}

QString StartingFilter(const QString& pattern) {
  // This picks which entry of the filter list starts selected; the comparison ignores case, so
  // "*.MOD" selects the modules filter.
  if (pattern == QStringLiteral("*")) return QStringLiteral("All files (*)");
  for (const char* ext : {"mod", "s3m", "mtm"}) {
    if (pattern.compare(QStringLiteral("*.") + QLatin1String(ext), Qt::CaseInsensitive) == 0) {
      return QString::fromLatin1(MODULES_FILTER);
    }
  }
  return pattern;
}

FileDialogStart DialogStartFromMask(std::string_view mask) {
  size_t split = mask.size();
  while (split > 0 && !IsSeparator(mask[split - 1])) --split;
  FileDialogStart start;
  const QString directory =
      QFile::decodeName(QByteArray(mask.data(), static_cast<qsizetype>(split)));
  start.directory =
      (!directory.isEmpty() && QDir(directory).exists()) ? directory : QDir::currentPath();
  start.pattern = QFile::decodeName(
      QByteArray(mask.data() + split, static_cast<qsizetype>(mask.size() - split)));
  if (start.pattern.isEmpty()) start.pattern = QStringLiteral("*");
  return start;
}

void PrepareFileDialog(QFileDialog& dialog, std::string_view mask) {
  // The non-native dialog is required because the styling below finds Qt's own child widgets by
  // object name.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setObjectName(QStringLiteral("fileDialog"));

  const FileDialogStart start = DialogStartFromMask(mask);
  dialog.setDirectory(start.directory);
  QStringList filters;
  // Unless it is "*", the stored pattern gets a filter of its own ahead of the two fixed ones; for
  // a module pattern, StartingFilter still selects the modules filter.
  if (start.pattern != QStringLiteral("*")) filters << start.pattern;
  filters << QString::fromLatin1(MODULES_FILTER) << QStringLiteral("All files (*)");
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(StartingFilter(start.pattern));

  const res::DialogTemplate* t = res::FindDialogTemplate(res::DLG_FILE);
  // Without the template, the dialog works unstyled.
  if (t == nullptr) return;
  dialog.setWindowTitle(QString::fromUtf8(t->title));
  dialog.setFont(TemplateFont(t->look.font));
  ApplyLook(&dialog,
            res::PresParams{.foreground = t->look.foreground, .background = t->look.background});
  // The template's size, widened to what Qt's dialog needs to show its paths and buttons.
  dialog.resize(QSize(t->rect.cx * DIALOG_UNIT_PIXELS, t->rect.cy * DIALOG_UNIT_PIXELS)
                    .expandedTo(dialog.sizeHint()));
  dialog.setViewMode(QFileDialog::List);  // the template's files list box
  for (const DialogPart& part : kParts) {
    const res::ControlTemplate* c = res::FindControl(*t, part.id);
    // Parts that Qt's dialog does not have are skipped; both the list view and the tree view take
    // the files list's colours.
    QWidget* w = dialog.findChild<QWidget*>(QString::fromLatin1(part.objectName));
    if (c == nullptr || w == nullptr) continue;
    ApplyLook(w, c->look);
    // Item views paint their items on the viewport, so the viewport needs the colours too.
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) ApplyLook(view->viewport(), c->look);
  }
  for (const DialogText& text : kTexts) {
    if (const res::ControlTemplate* c = res::FindControl(*t, text.id)) {
      dialog.setLabelText(text.label, QString::fromUtf8(c->text));
    }
  }

  // The hook: the file-type box is coloured at once, the drive (look-in) box whenever the user
  // works either box.
  auto* lookIn = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
  auto* fileType = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ColorCombo(fileType);
  for (QComboBox* combo : {lookIn, fileType}) {
    if (combo == nullptr) continue;
    QObject::connect(combo, &QComboBox::activated, &dialog, [lookIn] { ColorCombo(lookIn); });
  }
}

void AcceptSelectedFiles(std::vector<std::string> names) {
  // The first name is copied before the vector is moved into the play list.
  const std::string first = names.empty() ? std::string() : names.front();
  SetPlayList(std::move(names));
  // With no names, nothing is stored.
  if (first.empty()) return;
  const std::string mask = StripFileName(first) + "*." + FileExtension(first);
  // The mask is written only when a settings record is loaded; WriteSettings runs either way.
  if (Settings.Record) SetSettingsText(Settings.Record->LoadFileMask, mask);
  WriteSettings();
}

int SelectFiles(QWidget* owner, const std::function<bool()>& windowOpen) {
  const std::string mask =
      Settings.Record ? SettingsText(Settings.Record->LoadFileMask) : std::string();
  QFileDialog dialog(owner);
  PrepareFileDialog(dialog, mask);
  // The result is 1 when the dialog is cancelled or when the owner window has gone while the modal
  // dialog ran, and then the selection is dropped; it is 0 once the files are taken.
  if (dialog.exec() != QDialog::Accepted) return 1;
  if (windowOpen && !windowOpen()) return 1;
  std::vector<std::string> names;
  for (const QString& file : dialog.selectedFiles()) {
    // encodeName turns each Qt path back into the bytes the file system uses.
    names.push_back(QFile::encodeName(file).toStdString());
  }
  AcceptSelectedFiles(std::move(names));
  return 0;
}

}  // namespace corvina
