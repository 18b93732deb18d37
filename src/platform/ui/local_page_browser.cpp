#include "platform/ui/local_page_browser.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QtGlobal>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "platform/ui/bounded_picture.h"
#include "platform/ui/html_shape.h"

namespace qerno::platform {

namespace {

std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path out = std::filesystem::canonical(path, error);
  return error ? std::filesystem::path() : out;
}

bool IsWithin(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const std::filesystem::path relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

bool IsDataUrl(const QUrl& url) { return url.scheme().compare("data", Qt::CaseInsensitive) == 0; }

// The bytes of a data address ("data:[type][;base64],bytes"); nullopt when it has none.
std::optional<QByteArray> DataUrlBytes(const QUrl& url) {
  const QByteArray whole =
      QByteArray::fromPercentEncoding(url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme).toLatin1());
  const qsizetype comma = whole.indexOf(',');
  if (comma < 0) return std::nullopt;
  const QByteArray header = whole.left(comma).trimmed();
  const QByteArray payload = whole.mid(comma + 1);
  if (header.toLower().endsWith(";base64")) return QByteArray::fromBase64(payload);
  return payload;
}

// What stands for a picture that is not read: a picture still, one pixel that shows
// nothing. For no picture, or for bytes that are none, Qt would read the name itself.
QImage RefusedPicture() {
  QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A page read without being laid out, as the browser would read it (its style sheets too,
// which may change how its elements nest), pictures left out: for measuring.
class TProbeDocument : public QTextDocument {
 public:
  explicit TProbeDocument(TLocalPageBrowser& browser) : browser_(browser) {}

 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    if (type == QTextDocument::ImageResource) return RefusedPicture();
    return browser_.loadResource(type, name);
  }

 private:
  TLocalPageBrowser& browser_;
};

// What laying the document out costs, in paragraphs of up to 32 characters, each counted
// twice for every frame (a table, mostly) around it; a picture costs Qt's layout as much
// as 16 paragraphs. Stops counting once past limit.
qint64 LayoutCost(QTextDocument& document, qint64 limit) {
  constexpr int kCharsAParagraph = 32;
  constexpr qint64 kPictureCost = 16;
  qint64 cost = 0;
  std::vector<std::pair<QTextFrame*, int>> frames{{document.rootFrame(), 0}};
  while (!frames.empty()) {
    const auto [frame, depth] = frames.back();
    frames.pop_back();
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
      if (QTextFrame* inner = it.currentFrame()) {
        frames.emplace_back(inner, depth + 1);
      } else if (const QTextBlock block = it.currentBlock(); block.isValid()) {
        qint64 blockCost = 1 + block.length() / kCharsAParagraph;
        for (QTextBlock::iterator piece = block.begin(); !piece.atEnd(); ++piece) {
          const QTextFragment fragment = piece.fragment();
          // A picture is one character of its own format; one format may repeat it.
          if (fragment.charFormat().isImageFormat()) blockCost += kPictureCost * fragment.length();
        }
        // Beyond 40 frames deep the first paragraph is past any limit already.
        cost += blockCost << std::min(depth, 40);
        if (cost > limit) return cost;
      }
    }
  }
  return cost;
}

}  // namespace

TLocalPageBrowser::TLocalPageBrowser(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

bool TLocalPageBrowser::ShowPage(const std::filesystem::path& file) {
  Open(file);
  if (page_.empty()) return false;
  // Read as what it names is read.
  const QVariant page =
      loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile(QString::fromStdString(page_.string())));
  if (page.userType() != QMetaType::QString) return false;
  return Show(page.toString());
}

bool TLocalPageBrowser::ShowPage(const std::filesystem::path& file, const QString& html) {
  Open(file);
  if (page_.empty()) return false;
  bytesRead_ = html.size();
  return Show(html);
}

void TLocalPageBrowser::Open(const std::filesystem::path& file) {
  clear();
  page_ = Canonical(file);
  folder_ = page_.empty() ? std::filesystem::path() : page_.parent_path();
  bytesRead_ = 0;
  pixelsDecoded_ = 0;
  resourcesRead_ = 0;
  styleRulesLeft_ = kMaxStyleRules;
  sheets_.clear();
}

bool TLocalPageBrowser::Show(const QString& html) {
  if (const std::optional<std::string> refusal = Refusal(html)) {
    qWarning("qerno: the page %s is not shown: %s", page_.string().c_str(), refusal->c_str());
    clear();
    return false;
  }
  setHtml(html);
  return true;
}

std::optional<std::string> TLocalPageBrowser::Refusal(const QString& html) {
  if (html.size() > kMaxPageChars) return "more than " + std::to_string(kMaxPageChars) + " characters";
  const THtmlShape shape = MeasureHtml(html, kMaxElements, kMaxDepth);
  if (shape.elements > kMaxElements) return "more than " + std::to_string(kMaxElements) + " elements";
  if (shape.depth > kMaxDepth) return "elements nested more than " + std::to_string(kMaxDepth) + " deep";
  if (shape.pictures > kMaxPictures) return "more than " + std::to_string(kMaxPictures) + " pictures";
  if (shape.styleSheets > kMaxStyleSheets) return "more than " + std::to_string(kMaxStyleSheets) + " style sheets";
  const size_t rules = std::min(kMaxStyleRules, kMaxStyleMatches / std::max<size_t>(shape.elements, 1));
  if (shape.styleRules > rules) {
    return std::to_string(shape.styleRules) + " style rules for " + std::to_string(shape.elements) +
           " elements, more than " + std::to_string(rules);
  }
  styleRulesLeft_ = rules - shape.styleRules;
  TProbeDocument probe(*this);
  probe.setHtml(html);
  if (const qint64 cost = LayoutCost(probe, kMaxLayoutCost); cost > kMaxLayoutCost) {
    return "a layout cost over " + std::to_string(kMaxLayoutCost) + " (paragraphs, tables in tables)";
  }
  return std::nullopt;
}

std::optional<QByteArray> TLocalPageBrowser::Read(const QUrl& name) {
  if (folder_.empty() || resourcesRead_ >= kMaxResources) return std::nullopt;
  const qint64 left = std::min(kMaxFileBytes, kMaxPageBytes - bytesRead_);
  if (left <= 0) return std::nullopt;
  std::optional<QByteArray> bytes;
  if (IsDataUrl(name)) {
    // Its bytes stand in the page; decoded, they count as a file's.
    bytes = DataUrlBytes(name);
    if (bytes && bytes->size() > left) bytes.reset();
  } else {
    const QUrl url =
        name.isRelative() ? QUrl::fromLocalFile(QString::fromStdString(page_.string())).resolved(name) : name;
    if (!url.isLocalFile()) return std::nullopt;
    const std::filesystem::path file = Canonical(url.toLocalFile().toStdString());
    if (file.empty() || !IsWithin(file, folder_)) return std::nullopt;
    if (const std::optional<std::string> read = ReadWholeFile(file, static_cast<size_t>(left))) {
      bytes = QByteArray(read->data(), static_cast<qsizetype>(read->size()));
    }
  }
  if (!bytes) return std::nullopt;
  ++resourcesRead_;
  bytesRead_ += bytes->size();
  return bytes;
}

QVariant TLocalPageBrowser::Picture(const QUrl& name) {
  const std::optional<QByteArray> bytes = Read(name);
  if (!bytes) return RefusedPicture();
  const QImage image = DecodeBoundedPicture(*bytes, std::min(kMaxPicturePixels, kMaxPagePixels - pixelsDecoded_));
  if (image.isNull()) return RefusedPicture();
  pixelsDecoded_ += qint64{image.width()} * image.height();
  return image;
}

QVariant TLocalPageBrowser::loadResource(int type, const QUrl& name) {
  // Whatever is refused is a value Qt reads no further, never none: for none, Qt reads the
  // name itself, and for a picture that is no picture it loads the name as a file.
  if (type == QTextDocument::ImageResource) return Picture(name);
  const bool sheet = type == QTextDocument::StyleSheetResource;
  if (const auto known = sheets_.find(name.toString()); sheet && known != sheets_.end()) return known->second;
  std::optional<QByteArray> bytes = Read(name);
  if (sheet) {
    // Its rules count with the page's own.
    const auto rules = static_cast<size_t>(bytes ? bytes->count('{') : 0);
    if (rules > styleRulesLeft_) bytes.reset();
    else styleRulesLeft_ -= rules;
    return sheets_[name.toString()] = QVariant::fromValue(bytes.value_or(QByteArray()));
  }
  if (!bytes) return QVariant::fromValue(QByteArray());
  if (type == QTextDocument::HtmlResource) {
    const std::string text = bytes->toStdString();
    return QString::fromStdString(IsValidUtf8(text) ? text : GbkToUtf8(text));
  }
  return *bytes;
}

}  // namespace qerno::platform
