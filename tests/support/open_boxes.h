#pragma once
// Message boxes that stay on screen as a real box does: a box runs events until what the
// test waits for has happened while it is open (or a generous bound passed), and records
// whether it did. A box opened inside a socket's handler leaves that socket unread until
// it closes, so what the test waits for from the socket never comes while it is open.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quotechannel/ui/message_boxes.h"
#include "support/wait_events.h"

namespace qerno::test {

class OpenMessageBoxes : public channel::TRecordingMessageBoxes {
 public:
  static constexpr int kHeldAtMostMs = 8000;

  // Runs as each box opens; then the box stays until `until` holds.
  std::function<void()> onOpen;
  std::function<bool()> until;
  std::vector<bool> heldUntil;  // for each box that waited: whether `until` came true
  int deepest = 0;              // boxes on screen at once, at most

  void Show(QWidget* parent, TIcon icon, const std::string& title, const std::string& text) override {
    channel::TRecordingMessageBoxes::Show(parent, icon, title, text);
    ++open_;
    deepest = std::max(deepest, open_);
    if (onOpen) onOpen();
    if (until) heldUntil.push_back(WaitEvents(until, kHeldAtMostMs));
    --open_;
  }

 private:
  int open_ = 0;
};

}  // namespace qerno::test
