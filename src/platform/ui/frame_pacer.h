#pragma once
// Repaints of a view that follows a live stream, gathered to at most one a frame: a busy
// instrument changes a view hundreds of times between two frames of the screen, and each
// repaint of its own costs far more than the change.
//
// Every pacer of the GUI thread keeps the same frames: one timer hands every view its
// frame's repaint at once, so a window's views paint together in one pass and the event
// loop wakes once a frame, not once a frame for each view.
#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

namespace qerno::platform {

class TFramePacer : public QObject {
 public:
  // A frame of the live views: ten a second, more than a reader follows of a stream that
  // changes a figure hundreds of times a second, and each frame costs the GUI thread the
  // repaint of every view that changed. What the user does (a key, a click, the wheel)
  // ends the frame at once, so the views answer it without waiting for the stream's frame.
  static constexpr int kFrameMs = 100;
  // `flush` hands the frame's gathered repaint to Qt.
  TFramePacer(QObject* parent, std::function<void()> flush);
  ~TFramePacer() override;
  // A repaint is wanted: at once after a quiet frame, else at the end of the frame.
  void Request();
  // The frame's repaint now (a view about to be rendered whole).
  void FlushNow();
  bool Pending() const { return pending_; }
  // A view that paints at a steady pace of its own (the ticker's step every `withinMs`)
  // takes with it the frame that would end before its next step: the window then paints
  // both at once, not each in a pass of its own.
  static void JoinFrameDueWithin(int withinMs);
  // A view that moves on its own faster than the frames (a ticker stepping every 25 ms)
  // is handed every frame while it is steady, whether or not anything else asks: it
  // moves as far as its pace took it since the last one, and the window paints that with
  // the rest of the frame in one pass, ten times a second, not once a step.
  void SetSteady(bool on);
  bool Steady() const { return steady_; }
  // Tests hold the frames back (a long interval) to see what one gathers: such a pacer
  // keeps frames of its own.
  void SetInterval(int ms) { frameMs_ = ms; }

 private:
  friend class TFrameClock;
  std::function<void()> flush_;
  // Only while frames are held back.
  QTimer* ownTimer_ = nullptr;
  QElapsedTimer ownLast_;
  int frameMs_ = kFrameMs;
  bool pending_ = false;
  bool flushing_ = false;
  bool steady_ = false;
};

}  // namespace qerno::platform
