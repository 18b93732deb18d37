#pragma once
// TfrmLoginFirst: the splash window shown while the pages load. White, borderless, always
// on top and centred; its picture is our own drawing unless "Login.jpg" replaces it.
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

namespace Ui {
class frmLoginFirst;
}

namespace qerno::mainwin {

class TfrmLoginFirst : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmLoginFirst(QWidget* parent = nullptr);
  ~TfrmLoginFirst() override;

  // The picture from a file; false (the drawn picture stays) when it can't be read.
  bool LoadPicture(const std::filesystem::path& file);
  // Label1: the loading text.
  void SetText(const std::string& text);
  std::string Text() const;
  // Centres the window on its screen.
  void Centre();

 protected:
  // Closing the splash closes the datagram gate of the session (nothing is sent before
  // a login opens it again).
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Ui::frmLoginFirst> ui_;
};

}  // namespace qerno::mainwin
