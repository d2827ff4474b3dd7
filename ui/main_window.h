// The main window: dialog 1 built from its template, the window procedure of every button,
// radio button and the volume slider, the scan timer, the messages of the player, audio and
// display threads, and the orderly close.
#pragma once

#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "core/main_dialog.h"
#include "ui/dialog_builder.h"

class QTimer;

namespace corvina {

class QtMessageFrontEnd;

// Text colours of the toggle and state buttons.
inline constexpr int32_t LIT_TEXT_COLOR = 0x00FFFF;
inline constexpr int32_t NORMAL_TEXT_COLOR = 0xC0C0C0;

// The black rectangle (control 131) the Graphics button writes "(coming soon)" into.
class GraphicsArea : public QWidget {
 public:
  enum class Caption { None, Green, Black };
  explicit GraphicsArea(QWidget* parent);
  // Draws "(coming soon)" at (5, 5) from the lower left, green when `on`, else black.
  void DrawComingSoon(bool on);
  Caption caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Caption caption_ = Caption::None;
};

class MainWindow final : public QWidget, public MainDialogSink {
 public:
  // Builds the window from its template and, when that worked, initialises it: reads the
  // settings, sets the controls, installs the window as the main dialog and starts the audio
  // thread. `boxes` is the message front end to cancel when the window closes (may be null).
  explicit MainWindow(QtMessageFrontEnd* boxes = nullptr);
  ~MainWindow() override;

  // False when the template could not be turned into the window (nothing was started).
  bool Created() const { return created_; }
  // The control with template id `id`, or nullptr.
  QWidget* Control(uint32_t id) const { return built_.Control(id); }
  GraphicsArea* Graphics() const { return graphics_; }
  // True once the close has run to its end.
  bool Closed() const { return closed_; }
  // Called at the end of the close (the program leaves its event loop there).
  void OnClosed(std::function<void()> callback) { onClosed_ = std::move(callback); }

  // The main dialog as the other threads see it.
  void Post(uint32_t message, uint32_t param1, uint32_t param2) override;
  void Send(uint32_t message, uint32_t param1, uint32_t param2) override;
  void StartTimer(uint32_t id, uint32_t milliseconds) override;
  void StopTimer(uint32_t id) override;

  // The title bar shows the song title, or the application name when there is none.
  void UpdateTitleBar();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* MakeControl(const res::ControlTemplate& control, QWidget* parent);
  void InitDialog();
  void Command(uint32_t id);
  void ControlChanged(uint32_t id);
  void TimerTick(uint32_t id);
  void UserMessage(uint32_t message, uint32_t param1, uint32_t param2);
  void SetRadioButtonsEnabled(bool enabled);
  void SetChecked(uint32_t id);
  bool IsChecked(uint32_t id) const;
  void SetText(uint32_t id, const QString& text);
  void PostClose();
  void Shutdown();
  bool Closing() const;

  QtMessageFrontEnd* boxes_;
  BuiltDialog built_;
  GraphicsArea* graphics_ = nullptr;
  bool created_ = false;
  bool closed_ = false;
  std::function<void()> onClosed_;
  std::map<uint32_t, QTimer*> timers_;

  // Senders waiting for the GUI thread are released when the close begins.
  mutable std::mutex sendMutex_;
  std::condition_variable sendDone_;
  bool closing_ = false;
};

}  // namespace corvina
