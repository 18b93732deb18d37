#include "quotetable/ui/dialog_messages.h"

#include <QMessageBox>

namespace qerno::quotetable {

TDialogMessages ModalMessages(QWidget* parent) {
  TDialogMessages messages;
  messages.Show = [parent](const std::string& text, const std::string& caption) {
    QMessageBox::information(parent, QString::fromStdString(caption), QString::fromStdString(text));
  };
  messages.Ask = [parent](const std::string& text, const std::string& caption) {
    return QMessageBox::question(parent, QString::fromStdString(caption), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  return messages;
}

}  // namespace qerno::quotetable
