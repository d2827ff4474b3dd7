/*
 * Keeps one process-wide pointer to the installed window sink and forwards each delivery call to
 * it. Atomic loads and stores let threads install and deliver at once, and every call drops its
 * message when nothing is installed.
 */
#include "core/main_dialog.h"

namespace corvina {
namespace {
std::atomic<MainDialogSink*> gSink{nullptr};
}  // namespace

void InstallMainDialog(MainDialogSink* sink) {
  gSink.store(sink);
}

void PostToMainDialog(uint32_t message, uint32_t param1, uint32_t param2) {
  if (MainDialogSink* sink = gSink.load()) sink->Post(message, param1, param2);
}

void SendToMainDialog(uint32_t message, uint32_t param1, uint32_t param2) {
  if (MainDialogSink* sink = gSink.load()) sink->Send(message, param1, param2);
}

void StartMainDialogTimer(uint32_t id, uint32_t milliseconds) {
  if (MainDialogSink* sink = gSink.load()) sink->StartTimer(id, milliseconds);
}

void StopMainDialogTimer(uint32_t id) {
  if (MainDialogSink* sink = gSink.load()) sink->StopTimer(id);
}

}  // namespace corvina
