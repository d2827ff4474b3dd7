// Qt for the window tests: one QApplication on the offscreen platform for the whole run, SDL's
// dummy audio driver, and helpers that let the GUI thread run while a test waits.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace corvina::test {

// Runs the GUI thread's events until `done` holds or `timeoutMs` passes; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs the GUI thread's events for `ms` milliseconds.
void RunEventsFor(int ms);

// Calls `action` on the GUI thread once `ready` holds (checked every 10 ms).
void WhenReady(std::function<bool()> ready, std::function<void()> action);

// Calls `action` on the GUI thread once a visible top-level widget of type T appears (a modal
// dialog that the code under test is running).
template <class T>
void WhenShown(std::function<void(T*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* found = dynamic_cast<T*>(w); found != nullptr && found->isVisible()) {
        timer->stop();
        timer->deleteLater();
        action(found);
        return;
      }
    }
  });
  timer->start();
}

}  // namespace corvina::test
