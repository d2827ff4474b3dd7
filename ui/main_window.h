// The main window: dialog 1 built from its template, the window procedure of every button,
// radio button and the volume slider, the scan timer, the messages of the player, audio and
// display threads, and the orderly close.
#pragma once

#include <QLabel>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/main_dialog.h"
#include "ui/dialog_builder.h"

class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QPainter;
class QTimer;

namespace corvina {

class QtMessageFrontEnd;

// Text colours of the toggle and state buttons.
inline constexpr int32_t LIT_TEXT_COLOR = 0x00FFFF;
inline constexpr int32_t NORMAL_TEXT_COLOR = 0xC0C0C0;

// The black rectangle (control 131). With Graphics on it is a live oscilloscope of the sound
// being heard (left and right traces in stereo, one in mono), redrawn about 30 times a second
// from the audio side's snapshot; off, it draws "(coming soon)" in black, as before.
class GraphicsArea : public QWidget {
 public:
  enum class Caption { None, Scope, Black };
  explicit GraphicsArea(QWidget* parent);
  // On: the scope runs. Off: the scope stops and "(coming soon)" is drawn at (5, 5) from the
  // lower left in black.
  void ShowScope(bool on);
  Caption caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawScope(QPainter& painter);

  Caption caption_ = Caption::None;
  QTimer* frameTimer_ = nullptr;
  uint32_t channels_ = 1;  // of the last sound seen: a flat line per channel when none is heard
  bool live_ = false;      // the last frame drawn showed sound
  uint64_t drawnSequence_ = 0;
};

// A label that shows a text too long for it with "…" in the middle, so that both the start of a
// path and the file name stay visible; text() keeps the whole text.
class MiddleElidedLabel : public QLabel {
 public:
  explicit MiddleElidedLabel(QWidget* parent);
  // What the label shows.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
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

  // What keys, media keys, dropped files and later launches do; none of them shows a box.
  // Space: pause or resume while a song plays, else play the list when there is one.
  void PlayPause();
  // Play: resume a paused song, else play the list when nothing plays.
  void PlayOrResume();
  void Pause();     // only while a song plays
  void Stop();      // the Stop button, while the player runs
  void Next();      // the Forward button
  void Previous();  // the Reverse button
  // Moves the volume slider to `volume` (0..100), which stores and sends it.
  void SetVolume(uint32_t volume);
  // `paths` become the play list, as the file dialog's choice does (the mask from the first),
  // and play from the first; a song playing is stopped first. An empty list only raises the
  // window.
  void OpenFiles(std::vector<std::string> paths);
  // Called whenever what an observer of the player sees may have changed: a song started or
  // ended, pause, resume, stop, the volume (MPRIS listens here).
  void OnStateChanged(std::function<void()> callback) { onStateChanged_ = std::move(callback); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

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
  void ShowPlaybackMode();
  void ShowElapsedTime();
  void ShowPlayTime();
  bool HandleKey(const QKeyEvent& key);
  bool PlayQuietly();
  void StateChanged();
  void PostClose();
  void Shutdown();
  bool Closing() const;

  QtMessageFrontEnd* boxes_;
  BuiltDialog built_;
  GraphicsArea* graphics_ = nullptr;
  bool created_ = false;
  bool closed_ = false;
  std::function<void()> onClosed_;
  std::function<void()> onStateChanged_;
  std::map<uint32_t, QTimer*> timers_;
  QTimer* playWhenStopped_ = nullptr;  // OpenFiles waits for the player to end, then plays
  bool totalShown_ = false;            // the time shows the song's total

  // Senders waiting for the GUI thread are released when the close begins.
  mutable std::mutex sendMutex_;
  std::condition_variable sendDone_;
  bool closing_ = false;
};

}  // namespace corvina
