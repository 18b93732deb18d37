/*
 * Starts the chat program or talks to the one already running through a single QProcess, whose
 * standard input serves as the command pipe. A click either writes a show line or launches the
 * program, writes the login secret once it has started and places the window after a delay.
 * Placing and closing check first that the process is running.
 */
#include "mainwin/links/chat_link.h"

#include <QProcess>
#include <QTimer>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "quotechannel/protocol/session_globals.h"

namespace qerno::mainwin {

// Adds the width to x because QRect::right() is one pixel less: x 100 and width 800 give 900, not
// 899.
TChatEdges ChatEdges(const QRect& mainFrame) {
  return TChatEdges{mainFrame.x() + mainFrame.width(), mainFrame.y() + mainFrame.height()};
}

TChatLink::TChatLink(QObject* parent) : QObject(parent) {}

TChatLink::~TChatLink() {
  // The client is a program of its own and goes on running; only our end of its pipe goes.
  if (process_ != nullptr) {
    process_->closeWriteChannel();
    process_->waitForBytesWritten(50);
  }
}

std::filesystem::path TChatLink::ProgramFile() { return platform::AppPath("Chat\\ChatClient.exe"); }

bool TChatLink::Running() const { return process_ != nullptr && process_->state() != QProcess::NotRunning; }

bool TChatLink::ChatClick() {
  if (Running()) {
    process_->write(QByteArray(kChatShowLine) + "\n");
    return true;
  }
  const std::filesystem::path program = ProgramFile();
  std::error_code ec;
  // With the error_code overload a missing or unreadable path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(program, ec)) return false;

  // Reached only when the previous client has ended, so its finished QProcess is released before
  // process_ is replaced.
  if (process_ != nullptr) process_->deleteLater();
  process_ = new QProcess(this);
  process_->setProgram(QString::fromStdString(program.string()));
  process_->setArguments({QString::fromStdString(platform::Base64Encode(channel::UserName))});
  process_->setWorkingDirectory(QString::fromStdString(program.parent_path().string()));
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  // The password goes once the client runs; nothing here waits for it to start.
  const QByteArray secret = QByteArray::fromStdString(platform::Base64Encode(channel::UserPassword)) + "\n";
  // The lambda keeps this pointer, so the secret goes to the process it was made for even if
  // process_ changes later.
  QProcess* process = process_;
  connect(process_, &QProcess::started, this, [process, secret] { process->write(secret); });
  process_->start();
  // With this as context the timer is dropped if the link is destroyed first.
  QTimer::singleShot(PlaceDelayMs, this, [this] { Place(); });
  return true;
}

void TChatLink::Place() {
  if (!Running() || !MainFrame) return;
  const TChatEdges edges = ChatEdges(MainFrame());
  process_->write(QByteArray("PLACE ") + QByteArray::number(edges.right) + " " + QByteArray::number(edges.bottom) +
                  "\n");
}

void TChatLink::MainClosing() {
  if (!Running()) return;
  process_->closeWriteChannel();
  process_->waitForBytesWritten(50);
}

}  // namespace qerno::mainwin
