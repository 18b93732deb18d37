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

  // The picture from a file; false (the drawn picture stays) when it can't be read, or
  // is larger than these: a photograph's size, far more than the splash shows.
  static constexpr qint64 kMaxPictureBytes = 16 << 20;
  static constexpr qint64 kMaxPicturePixels = qint64{4096} * 4096;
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
