#pragma once
// Message boxes of the quote channel's windows behind a small interface, so that tests
// record them instead of blocking on a modal dialog.
#include <string>
#include <vector>

class QWidget;

namespace qerno::channel {

class IMessageBoxes {
 public:
  enum class TIcon { kInformation, kWarning, kError, kQuestion };
  virtual ~IMessageBoxes() = default;
  // A modal box with an OK button.
  virtual void Show(QWidget* parent, TIcon icon, const std::string& title, const std::string& text) = 0;
  // A modal question with Yes and No; true for Yes.
  virtual bool Ask(QWidget* parent, const std::string& title, const std::string& text) = 0;
};

// QMessageBox.
class TQtMessageBoxes : public IMessageBoxes {
 public:
  void Show(QWidget* parent, TIcon icon, const std::string& title, const std::string& text) override;
  bool Ask(QWidget* parent, const std::string& title, const std::string& text) override;
};

// The boxes the program shows when nobody passed others.
IMessageBoxes& DefaultMessageBoxes();

// Records every box and answers questions with `answer`.
class TRecordingMessageBoxes : public IMessageBoxes {
 public:
  struct Box {
    TIcon icon;
    std::string title;
    std::string text;
  };
  void Show(QWidget*, TIcon icon, const std::string& title, const std::string& text) override {
    boxes.push_back({icon, title, text});
  }
  bool Ask(QWidget*, const std::string& title, const std::string& text) override {
    boxes.push_back({TIcon::kQuestion, title, text});
    return answer;
  }
  std::vector<Box> boxes;
  bool answer = true;
};

}  // namespace qerno::channel
