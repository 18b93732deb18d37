#include "platform/ui/frame_pacer.h"

#include <QTimer>
#include <algorithm>

namespace qerno::platform {

TFramePacer::TFramePacer(QObject* parent, std::function<void()> flush)
    : QObject(parent), timer_(new QTimer(this)), flush_(std::move(flush)) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { FlushNow(); });
}

void TFramePacer::Request() {
  if (timer_->isActive()) return;
  const qint64 since = last_.isValid() ? last_.elapsed() : frameMs_;
  timer_->start(static_cast<int>(std::clamp<qint64>(frameMs_ - since, 0, frameMs_)));
}

void TFramePacer::FlushNow() {
  timer_->stop();
  last_.restart();
  flush_();
  // What the flush itself asked for belongs to this frame.
  timer_->stop();
}

bool TFramePacer::Pending() const { return timer_->isActive(); }

}  // namespace qerno::platform
