#pragma once
// Repaints of a view that follows a live stream, gathered to at most one a frame: a busy
// instrument changes a view hundreds of times between two frames of the screen, and each
// repaint of its own costs far more than the change.
#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

namespace qerno::platform {

class TFramePacer : public QObject {
 public:
  // A frame of the live views: 25 a second, as the charts and the label board follow a
  // stream.
  static constexpr int kFrameMs = 40;
  // `flush` hands the frame's gathered repaint to Qt.
  TFramePacer(QObject* parent, std::function<void()> flush);
  // A repaint is wanted: at once after a quiet frame, else at the end of the frame.
  void Request();
  // The frame's repaint now (a view about to be rendered whole).
  void FlushNow();
  bool Pending() const;
  // Tests hold the frames back (a long interval) to see what one gathers.
  void SetInterval(int ms) { frameMs_ = ms; }

 private:
  QTimer* timer_;
  QElapsedTimer last_;
  std::function<void()> flush_;
  int frameMs_ = kFrameMs;
};

}  // namespace qerno::platform
