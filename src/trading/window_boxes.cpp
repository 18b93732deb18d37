/*
 * Keeps queued notices and questions from opening over a box already on screen. Inform and Confirm
 * open at once and keep their text in shown_ meanwhile; Tell and AskLater add to waiting_, which
 * ShowWaiting empties in order while the screen is free. Close ends the queueing for good.
 */
#include "trading/window_boxes.h"

#include <algorithm>
#include <utility>

namespace qerno::trading {

TWindowBoxes::TOnScreen::TOnScreen(TWindowBoxes& boxes, const std::string& text) : boxes_(boxes) {
  boxes_.shown_.push_back(text);
}

TWindowBoxes::TOnScreen::~TOnScreen() {
  // Boxes nest, so the last text pushed belongs to the box that closes first.
  boxes_.shown_.pop_back();
  // Later, not here: the action whose box this was goes on first.
  if (boxes_.shown_.empty() && !boxes_.waiting_.empty()) boxes_.ShowWaitingLater();
}

TWindowBoxes::TWindowBoxes(TEntrustDialogs& dialogs, TPoster poster) : dialogs_(dialogs), poster_(std::move(poster)) {}

TWindowBoxes::~TWindowBoxes() { *alive_ = false; }

void TWindowBoxes::Inform(const std::string& text) {
  const TOnScreen shown(*this, text);
  dialogs_.Inform(text);
}

bool TWindowBoxes::Confirm(const std::string& text) {
  const TOnScreen shown(*this, text);
  return dialogs_.Confirm(text);
}

void TWindowBoxes::Tell(const std::string& text, const std::string& key) {
  if (closed_) return;
  // The user is reading it, or will.
  if (std::find(shown_.begin(), shown_.end(), text) != shown_.end()) return;
  if (std::any_of(waiting_.begin(), waiting_.end(), [&](const TWaiting& w) { return !w.ask && w.text == text; })) return;
  waiting_.push_back(TWaiting{key, text, {}});
  ShowWaitingLater();
}

void TWindowBoxes::AskLater(const std::string& key, std::function<void()> ask) {
  if (closed_) return;
  // Questions are matched by key alone: a second one under a waiting key is dropped, even if its
  // function differs.
  if (std::any_of(waiting_.begin(), waiting_.end(), [&](const TWaiting& w) { return w.ask && w.key == key; })) return;
  waiting_.push_back(TWaiting{key, {}, std::move(ask)});
  ShowWaitingLater();
}

void TWindowBoxes::Withdraw(const std::string& key) {
  // An entry queued with an empty key cannot be withdrawn.
  if (key.empty()) return;
  std::erase_if(waiting_, [&](const TWaiting& w) { return w.key == key; });
}

bool TWindowBoxes::OnScreen() const { return !shown_.empty() || (ModalOnScreen && ModalOnScreen()); }

void TWindowBoxes::ShowWaiting() {
  while (!closed_ && !waiting_.empty() && !OnScreen()) {
    // Taken out before it is shown, so a nested run of this loop cannot show it twice.
    TWaiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.ask) {
      next.ask();
    } else {
      Inform(next.text);
    }
  }
}

void TWindowBoxes::Close() {
  closed_ = true;
  waiting_.clear();
}

void TWindowBoxes::ShowWaitingLater() {
  // One posted run is enough: three different notices told in a row post once, and that run shows
  // all three.
  if (posted_ || closed_ || waiting_.empty()) return;
  if (!poster_) return ShowWaiting();
  posted_ = true;
  std::weak_ptr<bool> alive = alive_;
  poster_([this, alive] {
    const auto token = alive.lock();
    if (!token || !*token) return;
    // Cleared before showing, so entries queued while a box is open can post another run.
    posted_ = false;
    ShowWaiting();
  });
}

}  // namespace qerno::trading
