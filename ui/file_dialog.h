// The Load button's file dialog: Qt's own file dialog dressed in dialog 10's title, size and
// colours, with multiple selection; the chosen files become the play list and the first one
// gives the dialog's starting mask for the next time.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QFileDialog;
class QWidget;

namespace corvina {

// The directory part of `path`, ending in its separator: "C:\MODS\SONG.MOD" gives "C:\MODS\",
// "C:SONG.MOD" gives "C:\", "/mods/song.mod" gives "/mods/", a bare name gives "\". "/", "\"
// and ":" all separate; a directory after a colon gets a "\".
std::string StripFileName(std::string_view path);
// Up to 3 characters after the last "." of `path`; empty when there is no dot.
std::string FileExtension(std::string_view path);

// Where the dialog starts for a LoadFileMask: the mask's directory when it exists (else the
// current one) and its file pattern ("*" when the mask has none).
struct FileDialogStart {
  QString directory;
  QString pattern;
};
FileDialogStart DialogStartFromMask(std::string_view mask);

// The file-type choice offered beside the stored mask's pattern and "All files (*)".
inline constexpr const char* MODULES_FILTER = "Modules (*.mod *.s3m *.mtm)";
// The file type the dialog starts with for a stored pattern: the modules when they include
// everything the pattern shows (*.MOD, *.s3m, ...), all files for "*", else the pattern.
QString StartingFilter(const QString& pattern);

// Dresses `dialog` as dialog 10 (title, size, font, colours, texts), sets multiple selection,
// the start from `mask`, the file types (the mask's pattern, the modules, all files; matched
// whatever the case) and the colours the dialog's hook gives its combo boxes.
void PrepareFileDialog(QFileDialog& dialog, std::string_view mask);

// A confirmed selection: `names` become the play list (index 0); when the first name is not
// empty the mask becomes its directory, "*." and its extension (a mask too long for its field
// is not stored), and the settings are written.
void AcceptSelectedFiles(std::vector<std::string> names);

// Load: runs the dialog modal to `owner`, starting from LoadFileMask. 0 when files were chosen,
// 1 when it was cancelled (the play list and mask stay) or `windowOpen` says the window closed
// meanwhile.
int SelectFiles(QWidget* owner, const std::function<bool()>& windowOpen = {});

}  // namespace corvina
