#pragma once
// A command of the GUI thread that waits with window events running (a nested event loop)
// can be asked again from inside its own wait: a second click, a timer, an activation, a
// service that calls it. It holds a pass for its whole run, and an ask that finds the pass
// taken starts nothing.
//
//   platform::OneAtATime run_;
//   auto pass = run_.Enter();
//   if (!pass) return;  // already running, further up this very stack
namespace qerno::platform {

class OneAtATime {
 public:
  class Pass {
   public:
    ~Pass() {
      if (owner_) owner_->running_ = false;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    // false: another run holds the pass.
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class OneAtATime;
    explicit Pass(OneAtATime* owner) : owner_(owner) {}
    OneAtATime* owner_;
  };

  OneAtATime() = default;
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;

  // The pass for a run, held until it goes out of scope; an empty one while a run holds it.
  [[nodiscard]] Pass Enter() {
    if (running_) return Pass(nullptr);
    running_ = true;
    return Pass(this);
  }
  bool Running() const { return running_; }

 private:
  bool running_ = false;
};

}  // namespace qerno::platform
