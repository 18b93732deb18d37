/*
 * Builds the two callbacks on PlainBox; both keep the raw `parent` pointer, so they must not be
 * called once that widget is gone.
 */
#include "quotetable/ui/dialog_messages.h"

#include <QMessageBox>

#include "platform/ui/plain_text.h"

namespace qerno::quotetable {

TDialogMessages ModalMessages(QWidget* parent) {
  TDialogMessages messages;
  messages.Show = [parent](const std::string& text, const std::string& caption) {
    platform::PlainBox(parent, QMessageBox::Information, QString::fromStdString(caption), QString::fromStdString(text));
  };
  messages.Ask = [parent](const std::string& text, const std::string& caption) {
    // Only a Yes gives true; any other result counts as a refusal.
    return platform::PlainBox(parent, QMessageBox::Question, QString::fromStdString(caption),
                              QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  return messages;
}

}  // namespace qerno::quotetable
