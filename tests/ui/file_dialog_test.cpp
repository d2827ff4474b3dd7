#include "ui/file_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <set>
#include <utility>

#include "player/player.h"
#include "player/settings.h"
#include "tests/fixtures/test_support.h"
#include "tests/ui/qt_test_support.h"
#include "ui/dialog_builder.h"

namespace corvina {
namespace {

using test::WhenShown;

// The directory part keeps its separator ("\" after a colon, "/" on this platform's paths);
// the extension is at most three characters after the last dot.
TEST(FileNamesTest, StripFileNameAndFileExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* extension;
  };
  for (const Case& c : {
           Case{"C:\\MODS\\SONG.MOD", "C:\\MODS\\", "MOD"},
           Case{"C:SONG.MOD", "C:\\", "MOD"},
           Case{"SONG.MOD", "\\", "MOD"},
           Case{"D:\\MUSIC\\SONG.S3M", "D:\\MUSIC\\", "S3M"},
           Case{"/home/ann/mods/SONG.MODX", "/home/ann/mods/", "MOD"},
           Case{"/home/ann/mods/README", "/home/ann/mods/", ""},
           Case{"/home/ann/mods/ends.", "/home/ann/mods/", ""},
           Case{"/song.xm", "/", "xm"},
           Case{"C:\\MODS\\", "C:\\MODS\\", ""},
       }) {
    EXPECT_EQ(StripFileName(c.path), c.directory) << c.path;
    EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
  }
}

// The dialog starts in the mask's directory when it exists, else in the current one, with the
// mask's pattern.
TEST(FileNamesTest, DialogStartsFromTheMask) {
  test::TempDir dir;
  const std::string existing = dir.path() + "/*.S3M";
  struct Case {
    std::string mask;
    QString directory;
    QString pattern;
  };
  for (const Case& c : {
           Case{existing, QString::fromStdString(dir.path() + "/"), QStringLiteral("*.S3M")},
           Case{"*.MOD", QDir::currentPath(), QStringLiteral("*.MOD")},
           Case{"/no/such/dir/*.MOD", QDir::currentPath(), QStringLiteral("*.MOD")},
           Case{dir.path() + "/", QString::fromStdString(dir.path() + "/"), QStringLiteral("*")},
       }) {
    const FileDialogStart start = DialogStartFromMask(c.mask);
    EXPECT_EQ(start.directory, c.directory) << c.mask;
    EXPECT_EQ(start.pattern, c.pattern) << c.mask;
  }
}

class FileDialogTest : public test::CorvinaTest {
 protected:
  void SetUp() override {
    CorvinaTest::SetUp();
    PlayLists.Reset();
    Settings.Reset();
    Settings.FileName = dir_.File("CORVINA.CFG");
    ReadSettings();  // creates the file with the defaults
    SetSettingsText(Settings.Record->LoadFileMask, dir_.path() + "/*.MOD");
    for (const char* name : {"SONG.MODX", "tune.mod", "x.S3M", "README"}) {
      test::WriteFile(dir_.File(name), {0});
    }
  }
  void TearDown() override {
    Settings.Reset();
    PlayLists.Reset();
    CorvinaTest::TearDown();
  }
  // Runs SelectFiles; when the dialog shows, shows all files, types `typed` into its File field
  // and presses Enter, or cancels it when `typed` is empty. The files the dialog reports as
  // chosen go to `chosen`.
  int Select(const QString& typed) {
    chosen.clear();
    WhenShown<QFileDialog>([this, typed](QFileDialog* dialog) {
      if (typed.isEmpty()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
      }
      QObject::connect(dialog, &QFileDialog::filesSelected, [this](const QStringList& files) {
        for (const QString& f : files) chosen.push_back(f.toStdString());
      });
      dialog->selectNameFilter(QStringLiteral("All files (*)"));
      auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
      test::WhenReady([view] { return view->model()->rowCount(view->rootIndex()) >= 4; },
                      [dialog, typed] {
                        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        edit->setText(typed);
                        QTest::keyClick(edit, Qt::Key_Return);
                      });
    });
    return SelectFiles(nullptr);
  }
  std::string StoredMask() const {
    const auto bytes = test::ReadFile(Settings.FileName);
    PlayerSettings stored;
    stored.Decode(bytes.data(), bytes.size());
    return SettingsText(stored.LoadFileMask);
  }
  std::vector<std::string> List() const {
    std::lock_guard lock(PlayLists.Lock);
    return PlayLists.PlayList;
  }
  std::vector<std::string> chosen;
};

// Three files chosen in one directory become the play list in the dialog's order with index 0;
// the mask comes from the first file only (its extension cut to three characters) and is
// written to the settings file.
TEST_F(FileDialogTest, ChosenFilesBecomeThePlayListAndTheMask) {
  PlayLists.PlayListIndex = 5;
  EXPECT_EQ(Select(QStringLiteral("\"SONG.MODX\" \"tune.mod\" \"x.S3M\"")), 0);
  EXPECT_EQ(chosen, (std::vector<std::string>{dir_.File("SONG.MODX"), dir_.File("tune.mod"),
                                              dir_.File("x.S3M")}));
  EXPECT_EQ(List(), chosen);
  EXPECT_EQ(PlayLists.PlayListCount, 3u);
  EXPECT_EQ(PlayLists.PlayListIndex, 0u);
  EXPECT_EQ(SettingsText(Settings.Record->LoadFileMask), dir_.path() + "/*.MOD");
  EXPECT_EQ(StoredMask(), dir_.path() + "/*.MOD");
}

// A first file without an extension gives a mask ending in "*."; Cancel keeps the list and the
// mask, in memory and in the file.
TEST_F(FileDialogTest, NoExtensionAndCancel) {
  EXPECT_EQ(Select(QStringLiteral("\"README\" \"tune.mod\"")), 0);
  EXPECT_EQ(chosen, (std::vector<std::string>{dir_.File("README"), dir_.File("tune.mod")}));
  EXPECT_EQ(SettingsText(Settings.Record->LoadFileMask), dir_.path() + "/*.");
  EXPECT_EQ(StoredMask(), dir_.path() + "/*.");
  EXPECT_EQ(PlayLists.PlayListCount, 2u);

  EXPECT_EQ(Select(QString()), 1);
  EXPECT_EQ(List(), (std::vector<std::string>{dir_.File("README"), dir_.File("tune.mod")}));
  EXPECT_EQ(SettingsText(Settings.Record->LoadFileMask), dir_.path() + "/*.");
  EXPECT_EQ(StoredMask(), dir_.path() + "/*.");
}

// A mask too long for its 260-byte field is not stored; the play list is still taken.
TEST_F(FileDialogTest, MaskTooLongForItsFieldIsNotStored) {
  const std::string longDir = dir_.path() + "/" + std::string(250, 'd');
  const std::string song = longDir + "/x.mod";
  AcceptSelectedFiles({song});
  EXPECT_EQ(List(), std::vector<std::string>{song});
  EXPECT_EQ(SettingsText(Settings.Record->LoadFileMask), dir_.path() + "/*.MOD");
}

// The dialog is Qt's own, titled and coloured from its template, with multiple selection, and
// starts in the mask's directory with its pattern; the hook colours both combo boxes.
TEST_F(FileDialogTest, DialogLooksAsItsTemplate) {
  QFileDialog dialog;
  PrepareFileDialog(dialog, dir_.path() + "/*.MOD");
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Open Files"));
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(QDir(dialog.directory()).canonicalPath(),
            QDir(QString::fromStdString(dir_.path())).canonicalPath());
  EXPECT_EQ(dialog.nameFilters(),
            (QStringList{QStringLiteral("*.MOD"), QStringLiteral("Modules (*.mod *.s3m *.mtm)"),
                         QStringLiteral("All files (*)")}));
  EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Modules (*.mod *.s3m *.mtm)"));
  EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QStringLiteral("File:"));
  EXPECT_EQ(dialog.labelText(QFileDialog::FileType), QStringLiteral("File Type:"));
  EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("OK"));
  EXPECT_EQ(dialog.palette().color(QPalette::Window), RgbColor(0x000000));
  EXPECT_EQ(dialog.palette().color(QPalette::WindowText), RgbColor(0x00FF00));

  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->palette().color(QPalette::Text), RgbColor(0x00FF00));
  EXPECT_EQ(edit->palette().color(QPalette::Base), RgbColor(0x000000));
  EXPECT_EQ(edit->palette().color(QPalette::Highlight), RgbColor(0x0000FF));
  EXPECT_EQ(edit->palette().color(QPalette::HighlightedText), RgbColor(0xFFFFFF));
  for (const char* name : {"fileTypeCombo", "lookInCombo"}) {
    auto* combo = dialog.findChild<QComboBox*>(QString::fromLatin1(name));
    ASSERT_NE(combo, nullptr) << name;
    EXPECT_EQ(combo->view()->palette().color(QPalette::Highlight), RgbColor(0x0000FF)) << name;
    EXPECT_EQ(combo->palette().color(QPalette::ButtonText), RgbColor(0x00FF00)) << name;
  }
}

// The dialog starts with the module types when they show everything the stored pattern shows,
// with all files for "*", else with the stored pattern itself.
TEST(FileDialogFilterTest, StartingFilter) {
  const QString modules = QStringLiteral("Modules (*.mod *.s3m *.mtm)");
  for (const auto& [pattern, filter] :
       {std::pair{"*.MOD", modules}, std::pair{"*.s3m", modules}, std::pair{"*.Mtm", modules},
        std::pair{"*", QStringLiteral("All files (*)")}, std::pair{"*.", QStringLiteral("*.")},
        std::pair{"*.TXT", QStringLiteral("*.TXT")}}) {
    EXPECT_EQ(StartingFilter(QString::fromLatin1(pattern)), filter) << pattern;
  }
}

// The file types match names whatever their case: the modules show MOD, S3M and MTM files in any
// case and nothing else; the stored pattern *.MOD also shows tune.mod.
TEST_F(FileDialogTest, FiltersMatchWhateverTheCase) {
  for (const char* name : {"b.Mtm", "c.s3m", "D.MOD", "notes.txt"}) {
    test::WriteFile(dir_.File(name), {0});
  }
  QFileDialog dialog;
  PrepareFileDialog(dialog, dir_.path() + "/*.MOD");
  dialog.show();
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_NE(view, nullptr);
  auto shown = [view] {
    std::set<std::string> names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
      names.insert(view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
    }
    return names;
  };
  const std::set<std::string> modules{"D.MOD", "b.Mtm", "c.s3m", "tune.mod", "x.S3M"};
  EXPECT_TRUE(test::WaitUntil([&] { return shown() == modules; })) << shown().size();
  dialog.selectNameFilter(QStringLiteral("*.MOD"));
  const std::set<std::string> mods{"D.MOD", "tune.mod"};
  EXPECT_TRUE(test::WaitUntil([&] { return shown() == mods; })) << shown().size();
  dialog.hide();
}

}  // namespace
}  // namespace corvina
