#pragma once
// TForm_Close_Cap: the exit question ("退出系统") with an optional page from
// "CloseHtml.Html" above it.
#include <QDialog>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class Form_Close_Cap;
}

namespace qerno::mainwin {

// What "CloseHtml.Html" holds: a page (100 characters or more) or, shorter, an address.
enum class TCloseHtmlKind { kNone, kPage, kAddress };
struct TCloseHtml {
  TCloseHtmlKind kind = TCloseHtmlKind::kNone;
  std::filesystem::path file;
  QUrl address;  // kAddress: valid only for http and https
};
TCloseHtml ReadCloseHtml(const std::filesystem::path& file);

class TForm_Close_Cap : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_Close_Cap(QWidget* parent = nullptr);
  ~TForm_Close_Cap() override;
  Ui::Form_Close_Cap& Form() { return *ui_; }

  // Shows the question modally; true when the user answered 是.
  bool AskToClose(const std::string& text);
  // The steps before the dialog is shown (the answer false, the text and the page).
  void Prepare(const std::string& text);
  bool Answer() const { return answer_; }
  // Serves both buttons: answer := (Tag = 1) for a button tagged 0 or 1, then close.
  void Button_YesClick(QObject* sender);

  // How a link of the page opens; by default the desktop's URL opener (http and https only).
  std::function<void(const QUrl&)> OpenUrl;

 private:
  std::unique_ptr<Ui::Form_Close_Cap> ui_;
  bool answer_ = false;
};

}  // namespace qerno::mainwin
