#include "platform/ui/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace qerno::platform {

// The GUI thread's frames: the pacers that want the coming one, and the timer that ends it.
class TFrameClock : public QObject {
 public:
  static TFrameClock& Get() {
    // It lives as long as the application, whose objects it may still be asked for.
    static QPointer<TFrameClock> clock;
    if (!clock) clock = new TFrameClock(QCoreApplication::instance());
    return *clock;
  }

  void Want(TFramePacer* pacer) {
    waiting_.push_back(pacer);
    if (timer_->isActive()) return;
    const qint64 since = last_.isValid() ? last_.elapsed() : TFramePacer::kFrameMs;
    timer_->start(input_ ? 0 : static_cast<int>(std::clamp<qint64>(TFramePacer::kFrameMs - since, 0, TFramePacer::kFrameMs)));
  }

  void JoinDueWithin(int ms) {
    if (!timer_->isActive() || timer_->remainingTime() > ms) return;
    timer_->stop();
    Tick();
  }

  // A pacer flushed on its own or ended: the frame no longer hands it anything.
  void Drop(TFramePacer* pacer) {
    std::erase(waiting_, pacer);
    std::erase(handing_, pacer);
  }

 private:
  explicit TFrameClock(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
    if (parent) parent->installEventFilter(this);
  }

  // The user's own actions end the frame once they are handled: what they change shows at
  // once, not at the stream's next frame.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        input_ = true;
        if (timer_->isActive()) timer_->start(0);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

  void Tick() {
    last_.restart();
    input_ = false;
    // A flush may end another view (and its pacer) or ask for the next frame.
    handing_.swap(waiting_);
    while (!handing_.empty()) {
      TFramePacer* pacer = handing_.front();
      handing_.erase(handing_.begin());
      pacer->FlushNow();
    }
  }

  QTimer* timer_;
  QElapsedTimer last_;
  bool input_ = false;  // an input came since the last frame
  std::vector<TFramePacer*> waiting_;
  std::vector<TFramePacer*> handing_;
};

TFramePacer::TFramePacer(QObject* parent, std::function<void()> flush) : QObject(parent), flush_(std::move(flush)) {}

TFramePacer::~TFramePacer() {
  if (pending_ && QCoreApplication::instance()) TFrameClock::Get().Drop(this);
}

void TFramePacer::SetSteady(bool on) {
  if (on == steady_) return;
  steady_ = on;
  if (on) Request();
}

void TFramePacer::Request() {
  // What a flush itself asks for belongs to its frame.
  if (pending_ || flushing_) return;
  pending_ = true;
  if (frameMs_ == kFrameMs) {
    TFrameClock::Get().Want(this);
    return;
  }
  if (!ownTimer_) {
    ownTimer_ = new QTimer(this);
    ownTimer_->setSingleShot(true);
    connect(ownTimer_, &QTimer::timeout, this, [this] { FlushNow(); });
  }
  const qint64 since = ownLast_.isValid() ? ownLast_.elapsed() : frameMs_;
  ownTimer_->start(static_cast<int>(std::clamp<qint64>(frameMs_ - since, 0, frameMs_)));
}

void TFramePacer::JoinFrameDueWithin(int withinMs) {
  if (QCoreApplication::instance()) TFrameClock::Get().JoinDueWithin(withinMs);
}

void TFramePacer::FlushNow() {
  if (pending_) {
    pending_ = false;
    if (ownTimer_) ownTimer_->stop();
    TFrameClock::Get().Drop(this);
  }
  ownLast_.restart();
  flushing_ = true;
  flush_();
  flushing_ = false;
  // A steady view wants the next frame as well (and the flush may have ended its
  // steadiness).
  if (steady_) Request();
}

}  // namespace qerno::platform
