#pragma once
// A page of the program folder shown as rich text (the advert page, the exit page). A page
// is markup by nature, and what it names would be read whole from anywhere: here the page
// and everything it names (pictures, style sheets) are read only from the page's own
// folder and below, each at most a bound and all of them together at most another; what
// lies elsewhere, is no plain file or is larger stays empty. Nothing comes from the network
// and no link is followed: the owner opens web links itself (anchorClicked).
//
// What a page costs to show is bounded too, since a few kilobytes can hold the GUI thread
// for minutes: a picture is decoded only when its header gives a size within a bound of
// pixels, all the pictures of a page together within another; and a page is measured
// before Qt lays it out (its elements, how deep they nest, what its layout costs with the
// tables around each paragraph) and refused whole, with a line in the log, past a bound.
#include <QTextBrowser>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
  // A page's shape: elements (start tags), how deep they nest, and its layout cost, in
  // paragraphs of up to 32 characters (a picture as 16), each counted twice for every
  // table (or frame) around it, as Qt's layout lays it out twice for each. The cost of
  // 2048 takes Qt's layout about 50 ms; the rest is far more than an advert or an exit
  // page holds.
  static constexpr qsizetype kMaxPageChars = 1 << 20;  // markup included, read before anything else
  static constexpr size_t kMaxElements = 4096;
  static constexpr size_t kMaxDepth = 64;
  static constexpr qint64 kMaxLayoutCost = 2048;
  // What costs Qt's reader more than an element: each picture takes longer to add than the
  // one before (a thousand take a tenth of a second), and every element is matched against
  // every rule of the page's style sheets, its own and those it names (128 K matches take
  // the reader about 15 ms, and a page is read twice: measured, then shown); a sheet that
  // would pass the rules left stays empty.
  static constexpr size_t kMaxPictures = 256;
  static constexpr size_t kMaxStyleSheets = 16;
  static constexpr size_t kMaxStyleRules = 256;
  static constexpr size_t kMaxStyleMatches = 128 * 1024;  // elements × rules

  explicit TLocalPageBrowser(QWidget* parent = nullptr);

  // Shows the page file (UTF-8, or else GBK); false, with the browser empty, when it is
  // not read or refused.
  bool ShowPage(const std::filesystem::path& file);
  // Shows html, already read from the page file, as that page; false, with the browser
  // empty, when it is refused.
  bool ShowPage(const std::filesystem::path& file, const QString& html);

  // Why html would not be shown (its elements, nesting, pictures, style sheets or layout
  // cost past a bound), in words for the log; nullopt when it would. Reads the style sheets it names, as showing it
  // would, and decodes none of its pictures.
  std::optional<std::string> Refusal(const QString& html);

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
  size_t styleRulesLeft_ = kMaxStyleRules;  // for the style sheets the page names
  // The style sheets read for the page: measuring it reads them before showing it does.
  std::map<QString, QVariant> sheets_;
};

}  // namespace qerno::platform
