#pragma once
// The message boxes of the quote-table dialogs, replaceable so that tests record them
// instead of blocking on a modal box.
#include <functional>
#include <string>

class QWidget;

namespace qerno::quotetable {

struct TDialogMessages {
  std::function<void(const std::string& text, const std::string& caption)> Show;
  std::function<bool(const std::string& text, const std::string& caption)> Ask;
};

// Modal QMessageBox boxes over `parent`.
TDialogMessages ModalMessages(QWidget* parent);

}  // namespace qerno::quotetable
