#include "ui/startup.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/message_box.h"
#include "core/player_flags.h"
#include "res/corvina.h"
#include "res/tables.h"
#include "ui/main_window.h"
#include "ui/mpris.h"
#include "ui/program_icon.h"
#include "ui/qt_message_box.h"
#include "ui/single_instance.h"

namespace corvina {

namespace {

constexpr unsigned kBeepHz = 60;
constexpr unsigned kBeepMs = 100;

// Qt ends the process on a fatal message, e.g. when no display can be opened: start-up turns
// that into its own failure exit.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    LowBeep(kBeepHz, kBeepMs);
    std::_Exit(1);
  }
}

// SIGINT and SIGTERM close the window like its Power button: the handler writes into a socket
// that the event loop watches once the window exists.
int gSignalSocket[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalSocket[0], &byte, 1);
}

void CatchCloseSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalSocket) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::vector<std::string> ToPaths(const QStringList& files) {
  std::vector<std::string> paths;
  for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
  return paths;
}

std::unique_ptr<QSocketNotifier> CloseOnSignals(MainWindow& window) {
  if (gSignalSocket[1] < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(gSignalSocket[1], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(gSignalSocket[1], &byte, 1);
    window.close();
  });
  return notifier;
}

// The window's place from its template: x from the left, y from the bottom of the screen.
void PlaceFromTemplate(QWidget& window) {
  const res::DialogTemplate* t = res::FindDialogTemplate(res::DLG_MAIN);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (t == nullptr || screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const int x = area.left() + t->rect.x * DIALOG_UNIT_PIXELS;
  const int y = area.bottom() + 1 - (t->rect.y + t->rect.cy) * DIALOG_UNIT_PIXELS;
  window.move(std::max(area.left(), x), std::max(area.top(), y));
}

}  // namespace

void LowBeep(unsigned frequencyHz, unsigned milliseconds) {
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  const unsigned long tone =
      (static_cast<unsigned long>(milliseconds) << 16) | (1193180ul / std::max(frequencyHz, 1u));
  if (::ioctl(fd, KDMKTONE, tone) != 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, "\a", 1);
  }
  ::close(fd);
}

int RunCorvina(int argc, char** argv) {
  // 1. The song-end event starts reset; the player mutex is created unowned.
  Sync.SongEndSem.Reset();
  CatchCloseSignals();

  // 2, 3. The window system.
  qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(nullptr);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setWindowIcon(QIcon(ProgramIcon()));
  QApplication::setApplicationName(QStringLiteral("Corvina"));
  QGuiApplication::setDesktopFileName(QStringLiteral("corvina"));
  QApplication::setQuitOnLastWindowClosed(false);

  // One window per user: a Corvina already running gets this launch's files.
  const QStringList files = CommandLineFiles(QCoreApplication::arguments());
  SingleInstance instance;
  const bool first = instance.TakeLock();
  if (!first && instance.HandOver(files)) return 0;
  // One that holds the lock but cannot be reached leaves this launch a window of its own.

  QtMessageFrontEnd boxes;
  InstallMessageFrontEnd(&boxes);
  struct Uninstall {
    ~Uninstall() { InstallMessageFrontEnd(nullptr); }
  } uninstall;

  // 4. The application name, once: no other thread sees it change later.
  if (!LoadAppTitle()) return 1;
  // 5. The string table must be there.
  if (!res::LoadString(res::IDS_UNTITLED)) {
    ShowMessage(res::IDM_INIT_FAILED, {}, MB_OK | MB_ICONHAND, true);
    return 1;
  }

  // 6, 7. The main window; its initialisation starts the audio thread.
  auto window = std::make_unique<MainWindow>(&boxes);
  if (!window->Created()) {
    ShowMessage(res::IDM_MAIN_WINDOW_FAILED, {}, MB_OK | MB_ICONHAND, true);
    return 1;
  }
  window->OnClosed([] { QCoreApplication::quit(); });
  const auto signalNotifier = CloseOnSignals(*window);
  PlaceFromTemplate(*window);
  window->show();
  // Media keys and desktop applets: only the one window of this user offers them.
  std::unique_ptr<Mpris> mpris;
  if (first) {
    instance.Listen([&window](const QStringList& paths) { window->OpenFiles(ToPaths(paths)); });
    mpris = std::make_unique<Mpris>(*window);
    window->OnStateChanged([&mpris] { mpris->Refresh(); });
  }
  if (!files.isEmpty()) window->OpenFiles(ToPaths(files));

  // 9. The event loop, until the window has closed.
  QApplication::exec();

  // 10. Every thread has ended in the close; the window goes.
  if (!window->Closed()) window->close();
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  window->OnStateChanged({});
  mpris.reset();
  window.reset();
  return 0;
}

}  // namespace corvina
