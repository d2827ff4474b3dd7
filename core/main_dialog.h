// The main dialog as the other threads see it: user messages either posted (queued, the caller
// goes on at once) or sent (the caller waits until the window has handled it). The Qt window,
// the terminal player and test sinks implement it.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvina {

inline constexpr uint32_t WM_USER = 0x1000;
inline constexpr uint32_t UM_SONGINFO = 0x1001;    // posted by the player thread
inline constexpr uint32_t UM_POSITION = 0x1003;    // sent by the display thread: order, last order
inline constexpr uint32_t UM_CHANNELS = 0x1005;    // sent by the display thread: channel mask
inline constexpr uint32_t UM_INITFAILED = 0x112C;  // posted by the audio thread

class MainDialogSink {
 public:
  virtual ~MainDialogSink() = default;
  // Queues the message and returns at once.
  virtual void Post(uint32_t message, uint32_t param1, uint32_t param2) = 0;
  // Delivers the message and returns once the window has handled it.
  virtual void Send(uint32_t message, uint32_t param1, uint32_t param2) = 0;
  // A window timer: every `milliseconds` the window handles a tick of timer `id` on its own
  // thread. Starting a running timer restarts it.
  virtual void StartTimer(uint32_t id, uint32_t milliseconds) = 0;
  virtual void StopTimer(uint32_t id) = 0;
};

// Installs the window every later message goes to; nullptr drops messages. The sink must
// outlive its installation (uninstall it only when no thread can still deliver).
void InstallMainDialog(MainDialogSink* sink);
// Delivery to the installed window; nothing happens when none is installed.
void PostToMainDialog(uint32_t message, uint32_t param1 = 0, uint32_t param2 = 0);
void SendToMainDialog(uint32_t message, uint32_t param1 = 0, uint32_t param2 = 0);
void StartMainDialogTimer(uint32_t id, uint32_t milliseconds);
void StopMainDialogTimer(uint32_t id);

}  // namespace corvina
