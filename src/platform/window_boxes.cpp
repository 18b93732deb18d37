#include "platform/window_boxes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/shown_text.h"

namespace qerno::platform {

namespace {

// The texts of the boxes on screen, of every window, the innermost last (GUI thread only).
std::vector<std::string>& ShownTexts() {
  static std::vector<std::string> shown;
  return shown;
}

// Every window's boxes, so that what waits anywhere shows once the last box closed.
std::vector<TWindowBoxes*>& AllBoxes() {
  static std::vector<TWindowBoxes*> all;
  return all;
}

}  // namespace

TWindowBoxes::TOnScreen::TOnScreen(TWindowBoxes& /*boxes*/, const std::string& text) {
  ShownTexts().push_back(ShownText(text));
}

TWindowBoxes::TOnScreen::~TOnScreen() {
  ShownTexts().pop_back();
  if (!ShownTexts().empty()) return;
  // Later, not here: the action whose box this was goes on first.
  for (TWindowBoxes* boxes : AllBoxes()) {
    if (!boxes->waiting_.empty()) boxes->ShowWaitingLater();
  }
}

TWindowBoxes::TWindowBoxes(TBoxDialogs& dialogs, TPoster poster) : dialogs_(dialogs), poster_(std::move(poster)) {
  AllBoxes().push_back(this);
}

TWindowBoxes::~TWindowBoxes() {
  *alive_ = false;
  std::erase(AllBoxes(), this);
}

void TWindowBoxes::Inform(const std::string& text) {
  const std::string cut = ShownText(text);
  const TOnScreen shown(*this, cut);
  dialogs_.Inform(cut);
}

bool TWindowBoxes::Confirm(const std::string& text) {
  const std::string cut = ShownText(text);
  const TOnScreen shown(*this, cut);
  return dialogs_.Confirm(cut);
}

bool TWindowBoxes::Queued(const std::string& text) const {
  // The user is reading it, or will.
  const auto& shown = ShownTexts();
  if (std::find(shown.begin(), shown.end(), text) != shown.end()) return true;
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const TWaiting& w) { return !w.ask && w.text == text; });
}

void TWindowBoxes::Tell(const std::string& text, const std::string& key) {
  // Cut before it waits: a waiting megabyte line would be kept, and compared with every
  // text told after it.
  const std::string cut = ShownText(text);
  if (closed_ || Queued(cut) || waiting_.size() >= MaxWaiting) return;
  waiting_.push_back(TWaiting{key, cut, {}, false, false, {}});
  ShowWaitingLater();
}

void TWindowBoxes::Post(const std::string& text, const std::string& title, bool error, const std::string& key) {
  const std::string cut = ShownText(text);
  if (closed_ || Queued(cut) || waiting_.size() >= MaxWaiting) return;
  waiting_.push_back(TWaiting{key, cut, ShownText(title), error, true, {}});
  ShowWaitingLater();
}

void TWindowBoxes::AskLater(const std::string& key, std::function<void()> ask) {
  if (closed_) return;
  if (std::any_of(waiting_.begin(), waiting_.end(), [&](const TWaiting& w) { return w.ask && w.key == key; })) return;
  waiting_.push_back(TWaiting{key, {}, {}, false, false, std::move(ask)});
  ShowWaitingLater();
}

void TWindowBoxes::Withdraw(const std::string& key) {
  if (key.empty()) return;
  std::erase_if(waiting_, [&](const TWaiting& w) { return w.key == key; });
}

bool TWindowBoxes::OnScreen() const { return !ShownTexts().empty() || (ModalOnScreen && ModalOnScreen()); }

void TWindowBoxes::ShowWaiting() {
  while (!closed_ && !waiting_.empty() && !OnScreen()) {
    TWaiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.ask) {
      next.ask();
    } else if (next.styled) {
      const TOnScreen shown(*this, next.text);
      dialogs_.Notice(next.text, next.title, next.error);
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
  if (posted_ || closed_ || waiting_.empty()) return;
  if (!poster_) return ShowWaiting();
  posted_ = true;
  std::weak_ptr<bool> alive = alive_;
  poster_([this, alive] {
    const auto token = alive.lock();
    if (!token || !*token) return;
    posted_ = false;
    ShowWaiting();
  });
}

}  // namespace qerno::platform
