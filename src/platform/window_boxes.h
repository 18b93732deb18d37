#pragma once
// The program's message boxes. A box runs an event loop of its own until the user closes
// it, and in that loop timers tick on, replies come in and sockets deliver: a box that one
// of those opened there would stand on top of the first, and the next on top of that; and
// a box opened inside a socket's handler leaves the socket unread until it is closed. So a
// box of the user's own action (a check of what was typed, the question before an order)
// opens at once, while a notice or a question that a reply, a timer or a push brings never
// opens inside the handler that brings it: it is shown by work of its own, posted, once
// that handler has returned and no box of the program is on screen. A handler that opened
// a box would run the next reply, datagram or tick inside itself, and a timer whose handler
// holds a box ticks no more until it closes. A notice whose text is on screen or waiting
// already is not shown again, and one withdrawn before it could show (what it tells is
// over) never shows.
//
// Every window keeps its own boxes (what waits, how a box looks), and the boxes of all of
// them show one at a time.
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace qerno::platform {

// Runs a call later, on the owner's thread.
using TPoster = std::function<void(std::function<void()>)>;

// The boxes a window shows. Their texts are plain text, never markup: many come from peers;
// and they are cut to what a reader reads (ShownText), before they wait too.
class TBoxDialogs {
 public:
  virtual ~TBoxDialogs() = default;
  virtual bool Confirm(const std::string& text) = 0;  // Yes / No
  virtual void Inform(const std::string& text) = 0;   // a message box
  // A notice with a title and style of its own; a window whose boxes all look alike shows
  // it as Inform.
  virtual void Notice(const std::string& text, const std::string& title, bool error) { Inform(text); }
};

class TWindowBoxes {
 public:
  // poster: runs the waiting notices later, on the owner's thread, once a box has closed.
  TWindowBoxes(TBoxDialogs& dialogs, TPoster poster);
  ~TWindowBoxes();
  TWindowBoxes(const TWindowBoxes&) = delete;
  TWindowBoxes& operator=(const TWindowBoxes&) = delete;

  // A modal window of the program on screen that no boxes of these opened (the view's own
  // dialogs); set by the view.
  std::function<bool()> ModalOnScreen;
  // Notices beyond this many waiting are dropped: a peer that floods notices gets a few
  // boxes, not one for every datagram.
  size_t MaxWaiting = std::numeric_limits<size_t>::max();

  // Boxes of the user's own action: on screen now.
  void Inform(const std::string& text);
  bool Confirm(const std::string& text);
  // A notice of a reply, the timer or the push: shown after the caller has returned, once
  // no box is on screen. key names what it tells, for Withdraw.
  void Tell(const std::string& text, const std::string& key = {});
  // The same, with a title and style of its own.
  void Post(const std::string& text, const std::string& title, bool error, const std::string& key = {});
  // A question of a reply: asked (ask runs) the same way; one a key.
  void AskLater(const std::string& key, std::function<void()> ask);
  // What the notices and questions of key tell is over: those still waiting never show.
  void Withdraw(const std::string& key);

  // A box of the program is on screen (of these boxes or of any other window's).
  bool OnScreen() const;
  // A box of the view's own on screen, from its opening until the user closed it: what
  // waits shows once it is closed.
  class TOnScreen {
   public:
    TOnScreen(TWindowBoxes& boxes, const std::string& text);
    ~TOnScreen();
    TOnScreen(const TOnScreen&) = delete;
    TOnScreen& operator=(const TOnScreen&) = delete;
  };
  size_t Waiting() const { return waiting_.size(); }
  // Shows what waits, one after the other, while no box is on screen: for the owner's own
  // turn of the event loop, never a handler's.
  void ShowWaiting();
  // The same, posted: what a handler (a timer's tick) calls.
  void ShowWaitingLater();
  // The window ends: nothing waiting shows any more.
  void Close();

 private:
  struct TWaiting {
    std::string key;
    std::string text;
    std::string title;
    bool error = false;
    bool styled = false;        // Post: shown with its title and style
    std::function<void()> ask;  // a question, in place of the text
  };
  bool Queued(const std::string& text) const;

  TBoxDialogs& dialogs_;
  TPoster poster_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<TWaiting> waiting_;
  bool posted_ = false;
  bool closed_ = false;
};

}  // namespace qerno::platform
