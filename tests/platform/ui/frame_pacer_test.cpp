// The live views of a window keep one frame: what they gathered is handed out together, so
// the window paints once a frame and the event loop wakes once for all of them.
#include "platform/ui/frame_pacer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "support/wait_events.h"

namespace qerno::platform {
namespace {

// A view that has just painted and one that was quiet both wait for the frame under way,
// and are handed it together, in the order they asked.
TEST(FramePacerTest, PacersThatAskWithinAFrameFlushTogether) {
  QObject owner;
  int flushedA = 0, flushedB = 0;
  bool bPendingWhenAFlushed = false, aPendingWhenBFlushed = false;
  TFramePacer* b = nullptr;
  TFramePacer* a = new TFramePacer(&owner, [&] {
    ++flushedA;
    bPendingWhenAFlushed = b->Pending();
  });
  b = new TFramePacer(&owner, [&] {
    ++flushedB;
    aPendingWhenBFlushed = a->Pending();
  });
  a->Request();
  ASSERT_TRUE(test::WaitEvents([&] { return flushedA == 1; }, 5000));
  // A frame has begun with a's flush; b was quiet all along.
  a->Request();
  b->Request();
  EXPECT_TRUE(a->Pending());
  EXPECT_TRUE(b->Pending());
  ASSERT_TRUE(test::WaitEvents([&] { return flushedA == 2 && flushedB == 1; }, 5000));
  EXPECT_TRUE(bPendingWhenAFlushed);
  EXPECT_FALSE(aPendingWhenBFlushed);
  EXPECT_FALSE(a->Pending());
  EXPECT_FALSE(b->Pending());
}

// A flush may end another view: its pacer gets nothing more, and the frame goes on to the
// rest. A pacer whose frames a test holds back keeps its own, and what a flush asks for
// itself waits for the next frame.
TEST(FramePacerTest, AFrameSkipsEndedAndHeldBackPacers) {
  QObject owner;
  int flushedB = 0, flushedC = 0, flushedHeld = 0;
  auto* b = new TFramePacer(&owner, [&] { ++flushedB; });
  TFramePacer* c = nullptr;
  auto* a = new TFramePacer(&owner, [&] {
    delete b;
    c->Request();  // already waiting: nothing more
  });
  c = new TFramePacer(&owner, [&] {
    if (++flushedC == 1) c->Request();  // its own flush asks again: ignored
  });
  auto* held = new TFramePacer(&owner, [&] { ++flushedHeld; });
  held->SetInterval(3'600'000);
  held->FlushNow();
  held->Request();
  a->Request();
  b->Request();
  c->Request();
  ASSERT_TRUE(test::WaitEvents([&] { return flushedC == 1; }, 5000));
  EXPECT_EQ(flushedB, 0);
  EXPECT_FALSE(c->Pending());
  EXPECT_TRUE(held->Pending());
  EXPECT_EQ(flushedHeld, 1);
  held->FlushNow();
  EXPECT_EQ(flushedHeld, 2);
  EXPECT_FALSE(held->Pending());
}

// A stream's frame waits its turn; what the user does is handled and shown at once: a key
// or a click ends the frame under way, and what its handler asks for joins that frame.
TEST(FramePacerTest, AKeyOrAClickEndsTheFrameUnderWay) {
  QObject owner;
  int flushed = 0;
  auto* pacer = new TFramePacer(&owner, [&] { ++flushed; });
  QObject target;
  const std::vector<std::function<QEvent*()>> inputs = {
      [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier); },
      [] {
        return new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
      },
  };
  for (const auto& input : inputs) {
    // A frame has just begun: the next request waits for its end, a tenth of a second on.
    pacer->FlushNow();
    const int before = flushed;
    pacer->Request();
    ASSERT_TRUE(pacer->Pending());
    std::unique_ptr<QEvent> event(input());
    QCoreApplication::sendEvent(&target, event.get());
    pacer->Request();
    QCoreApplication::processEvents();
    EXPECT_EQ(flushed, before + 1);
    EXPECT_FALSE(pacer->Pending());
  }
}

// The ticker steps every 25 ms: a frame that would end before its next step ends with
// the step, so the window paints them in one pass. With no frame under way it does nothing.
TEST(FramePacerTest, ASteppingViewTakesTheFrameDueBeforeItsNextStep) {
  QObject owner;
  int flushed = 0;
  auto* pacer = new TFramePacer(&owner, [&] { ++flushed; });
  TFramePacer::JoinFrameDueWithin(TFramePacer::kFrameMs * 2);
  EXPECT_EQ(flushed, 0);
  pacer->FlushNow();
  pacer->Request();
  ASSERT_TRUE(pacer->Pending());
  TFramePacer::JoinFrameDueWithin(TFramePacer::kFrameMs * 2);
  EXPECT_EQ(flushed, 2);
  EXPECT_FALSE(pacer->Pending());
}

}  // namespace
}  // namespace qerno::platform
