#pragma once
// A page of the program folder shown as rich text (the advert page, the exit page). A page
// is markup by nature, and what it names would be read whole from anywhere: here the page
// and everything it names (pictures, style sheets) are read only from the page's own
// folder and below, each at most a bound and all of them together at most another; what
// lies elsewhere, is no plain file or is larger stays empty. Nothing comes from the network
// and no link is followed: the owner opens web links itself (anchorClicked).
#include <QTextBrowser>
#include <filesystem>

namespace qerno::platform {

class TLocalPageBrowser : public QTextBrowser {
 public:
  static constexpr qint64 kMaxFileBytes = 4 << 20;
  static constexpr qint64 kMaxPageBytes = 16 << 20;

  explicit TLocalPageBrowser(QWidget* parent = nullptr);

  // Shows the page file (UTF-8, or else GBK); false, with the browser empty, when it is
  // not read.
  bool ShowPage(const std::filesystem::path& file);
  // Shows html, already read from the page file, as that page.
  void ShowPage(const std::filesystem::path& file, const QString& html);

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  // Forgets the page shown; names are resolved against file from here on.
  void Open(const std::filesystem::path& file);

  std::filesystem::path page_;    // canonical
  std::filesystem::path folder_;  // canonical
  qint64 bytesRead_ = 0;          // by the page shown and what it named so far
};

}  // namespace qerno::platform
