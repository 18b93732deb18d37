#pragma once
// The trading window's message boxes. A box runs an event loop of its own until the user
// closes it, and in that loop the window's timer ticks on, replies come in and the push
// connection delivers: a box that one of those opened there would stand on top of the
// first, and the next on top of that. So a box of the user's own action (a check of what
// was typed, the question before an order) opens at once, while a notice that a reply, the
// timer or the push brings never opens inside the handler that brings it: it is shown by
// work of its own, posted, once that handler has returned and no box of the program is on
// screen. A handler that opened a box would run the next reply, push or tick inside
// itself, and a timer whose handler holds a box ticks no more until it closes. A notice
// whose text is on screen or waiting already is not shown again, and one withdrawn before
// it could show (what it tells is over) never shows.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trading/request_worker.h"

namespace qerno::trading {

// The questions and boxes the model asks the view to show.
class TEntrustDialogs {
 public:
  virtual ~TEntrustDialogs() = default;
  virtual bool Confirm(const std::string& text) = 0;  // Yes / No
  virtual void Inform(const std::string& text) = 0;   // a message box
};

class TWindowBoxes {
 public:
  // poster: runs the waiting notices later, on the owner's thread, once a box has closed.
  TWindowBoxes(TEntrustDialogs& dialogs, TPoster poster);
  ~TWindowBoxes();
  TWindowBoxes(const TWindowBoxes&) = delete;
  TWindowBoxes& operator=(const TWindowBoxes&) = delete;

  // A modal window of the program on screen that these boxes did not open (the view's
  // own dialogs, the main window's boxes); set by the view.
  std::function<bool()> ModalOnScreen;

  // Boxes of the user's own action: on screen now.
  void Inform(const std::string& text);
  bool Confirm(const std::string& text);
  // A notice of a reply, the timer or the push: shown after the caller has returned, once
  // no box is on screen. key names what it tells, for Withdraw.
  void Tell(const std::string& text, const std::string& key = {});
  // A question of a reply: asked (ask runs) the same way; one a key.
  void AskLater(const std::string& key, std::function<void()> ask);
  // What the notices and questions of key tell is over: those still waiting never show.
  void Withdraw(const std::string& key);

  bool OnScreen() const;
  // A box of the view's own on screen, from its opening until the user closed it: what
  // waits shows once it is closed.
  class TOnScreen {
   public:
    TOnScreen(TWindowBoxes& boxes, const std::string& text);
    ~TOnScreen();
    TOnScreen(const TOnScreen&) = delete;
    TOnScreen& operator=(const TOnScreen&) = delete;

   private:
    TWindowBoxes& boxes_;
  };
  size_t Waiting() const { return waiting_.size(); }
  // Shows what waits, one after the other, while no box is on screen: for the owner's own
  // turn of the event loop, never a handler's.
  void ShowWaiting();
  // The same, posted: what a handler (the timer's tick) calls.
  void ShowWaitingLater();
  // The window ends: nothing waiting shows any more.
  void Close();

 private:
  struct TWaiting {
    std::string key;
    std::string text;
    std::function<void()> ask;  // a question, in place of the text
  };

  TEntrustDialogs& dialogs_;
  TPoster poster_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::string> shown_;  // the texts of the boxes on screen, the innermost last
  std::deque<TWaiting> waiting_;
  bool posted_ = false;
  bool closed_ = false;
};

}  // namespace qerno::trading
