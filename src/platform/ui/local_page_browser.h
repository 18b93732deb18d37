#pragma once
// A page of the program folder shown as rich text (the advert page, the exit page). A page
// is markup by nature, and what it names would be read whole from anywhere: here the page
// and everything it names (pictures, style sheets) are read only from the page's own
// folder and below, each at most a bound and all of them together at most another; what
// lies elsewhere, is no plain file or is larger stays empty. Nothing comes from the network
// and no link is followed: the owner opens web links itself (anchorClicked).
//
// What a page costs to show is bounded too, since a few kilobytes can hold the GUI thread
// for minutes: the page is rebuilt from an allow-list (page_rebuild.h) and Qt lays out
// only the rebuilt page, or nothing, with a line in the log, when the page is refused; its
// pictures are rebuilt and decoded only when their headers give a size within a bound of
// pixels, all the pictures of a page together within another.
#include <QTextBrowser>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/page_rebuild.h"

namespace qerno::platform {

class TLocalPageBrowser : public QTextBrowser {
 public:
  static constexpr qint64 kMaxFileBytes = 4 << 20;
  static constexpr qint64 kMaxPageBytes = 16 << 20;
  // Pictures: one at most 1 M pixels (1280 × 800 fits, four times the advert strip or the
  // exit page; 4 MB decoded, about 35 ms of the GUI thread), a page's at most twice that.
  static constexpr qint64 kMaxPicturePixels = qint64{1} << 20;
  static constexpr qint64 kMaxPagePixels = 2 * kMaxPicturePixels;
  // Files and pictures a page may name; more stay empty.
  static constexpr int kMaxResources = 256;
  // A page's markup is read at most this long before anything else.
  static constexpr qsizetype kMaxPageChars = 1 << 20;
  // The rebuilt page: elements, how deep they nest, tables in tables, text, pictures, and
  // what it costs Qt's layout (a weight of 4096 takes Qt about 100 ms at most).
  static constexpr TPageBounds kBounds{};

  explicit TLocalPageBrowser(QWidget* parent = nullptr);

  // Shows the page file (UTF-8, or else GBK); false, with the browser empty, when it is
  // not read or refused.
  bool ShowPage(const std::filesystem::path& file);
  // Shows html, already read from the page file, as that page; false, with the browser
  // empty, when it is refused.
  bool ShowPage(const std::filesystem::path& file, const QString& html);

  // The page as Qt is given it, or why it is refused; reads the style sheets it names, as
  // showing it would, and decodes none of its pictures.
  TPageRebuild Rebuild(const QString& html);

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  // Forgets the page shown; names are resolved against file from here on.
  void Open(const std::filesystem::path& file);
  bool Show(const QString& html);
  // The bytes a name stands for, within the bounds; nullopt when it is refused.
  std::optional<QByteArray> Read(const QUrl& name);
  QVariant Picture(const QUrl& name);

  std::filesystem::path page_;    // canonical
  std::filesystem::path folder_;  // canonical
  qint64 bytesRead_ = 0;          // by the page shown and what it named so far
  qint64 pixelsDecoded_ = 0;      // of the page's pictures so far
  int resourcesRead_ = 0;
};

}  // namespace qerno::platform
