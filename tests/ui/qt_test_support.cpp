/*
 * Creates one QApplication for the whole gtest run, through a global test environment registered
 * during static initialisation, and pumps the GUI thread's events for tests that have to wait.
 * SetUp runs before any test builds a widget, and TearDown destroys the application after all of
 * them. WhenReady polls on a heap timer that deletes itself, so it needs an event loop to run it,
 * such as WaitUntil or a modal exec.
 */
#include "tests/ui/qt_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStyleFactory>
#include <cstdlib>
#include <memory>
#include <thread>

namespace corvina::test {

namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // No display is needed; a real one may still be chosen from outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The 0 overwrite flag keeps a value already set in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  // QApplication keeps references to argc and argv, so both live as members for as long as the
  // application does.
  char name_[16] = "corvina_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // One last check after the timeout, so a condition that has just become true still counts.
    if (clock.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Sends pending deleteLater requests, so objects scheduled for deletion are destroyed while
    // the test waits.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void WhenReady(std::function<bool()> ready, std::function<void()> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, ready, action] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

void RunEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace corvina::test
