/*
 * Turns message requests into Qt boxes through platform::PlainBox, converting the UTF-8 strings on
 * the way. Show ignores the button pressed, while Ask waits for it.
 */
#include "quotechannel/ui/message_boxes.h"

#include <QMessageBox>

#include "platform/ui/plain_text.h"

namespace qerno::channel {

namespace {

QMessageBox::Icon IconOf(IMessageBoxes::TIcon icon) {
  switch (icon) {
    case IMessageBoxes::TIcon::kWarning: return QMessageBox::Warning;
    case IMessageBoxes::TIcon::kError: return QMessageBox::Critical;
    case IMessageBoxes::TIcon::kQuestion: return QMessageBox::Question;
    // kInformation lands here too.
    default: return QMessageBox::Information;
  }
}

}  // namespace

void TQtMessageBoxes::Show(QWidget* parent, TIcon icon, const std::string& title, const std::string& text) {
  // Texts come from servers too: never let one render as markup.
  platform::PlainBox(parent, IconOf(icon), QString::fromStdString(title), QString::fromStdString(text));
}

// True only for the Yes button; closing the box in another way counts as No.
bool TQtMessageBoxes::Ask(QWidget* parent, const std::string& title, const std::string& text) {
  return platform::PlainBox(parent, QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

IMessageBoxes& DefaultMessageBoxes() {
  // Built on the first call and shared by each caller after that.
  static TQtMessageBoxes boxes;
  return boxes;
}

}  // namespace qerno::channel
