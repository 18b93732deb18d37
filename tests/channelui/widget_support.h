#pragma once
// Helpers of the login window's widget tests: the main window's end of WM_MAINCOMMAND,
// screenshots for review, and waiting on the event loop.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "quotechannel/protocol/main_command_sink.h"
#include "support/screenshot.h"
#include "support/silent_speech.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

class RecordingMainSink : public IMainCommandSink {
 public:
  intptr_t MainCommand(int code, intptr_t arg) override {
    commands.push_back({code, static_cast<int>(arg)});
    return 0;
  }
  std::vector<std::pair<int, int>> commands;
};

using qerno::test::SaveScreenshot;
using qerno::test::SilentSpeech;
using qerno::test::WaitEvents;

// Input as the user gives it, delivered to the widget like the window system would.
inline void KeyClick(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &release);
}
inline void KeyClicks(QWidget* widget, const QString& text) {
  for (const QChar c : text) KeyClick(widget, c.isLetterOrNumber() ? c.toUpper().unicode() : 0, QString(c));
}
inline void MouseClick(QWidget* widget, QPoint at) {
  const QPointF local(at), global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

// Lets layouts and pending paints settle.
inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace qerno::channel::test
