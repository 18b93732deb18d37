#include "platform/ui/local_page_browser.h"

#include <QImage>
#include <QTextDocument>
#include <QUrl>
#include <QtGlobal>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "platform/ui/bounded_picture.h"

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

// The text of a file of the page's folder: UTF-8, or else GBK.
QString PageText(const QByteArray& bytes) {
  const std::string text = bytes.toStdString();
  return QString::fromStdString(IsValidUtf8(text) ? text : GbkToUtf8(text));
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
}

bool TLocalPageBrowser::Show(const QString& html) {
  const TPageRebuild rebuilt = Rebuild(html);
  if (!rebuilt.html) {
    qWarning("qerno: the page %s is not shown: %s", page_.string().c_str(), rebuilt.refusal.c_str());
    clear();
    return false;
  }
  setHtml(*rebuilt.html);
  return true;
}

TPageRebuild TLocalPageBrowser::Rebuild(const QString& html) {
  if (html.size() > kMaxPageChars) return TPageRebuild{std::nullopt, "more than " + std::to_string(kMaxPageChars) + " characters", 0};
  // A style sheet the page names is read as a file of its folder and rebuilt into the
  // page's own: Qt reads none itself.
  const auto readSheet = [this](const QString& href) -> std::optional<QString> {
    const std::optional<QByteArray> bytes = Read(QUrl(href));
    if (!bytes) return std::nullopt;
    return PageText(*bytes);
  };
  return RebuildPage(html, readSheet, kBounds);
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
  std::string refusal;
  const QImage image =
      DecodeBoundedPicture(*bytes, std::min(kMaxPicturePixels, kMaxPagePixels - pixelsDecoded_), {}, &refusal);
  if (image.isNull()) {
    qWarning("qerno: a picture of the page %s is not shown: %s", page_.string().c_str(), refusal.c_str());
    return RefusedPicture();
  }
  pixelsDecoded_ += qint64{image.width()} * image.height();
  return image;
}

QVariant TLocalPageBrowser::loadResource(int type, const QUrl& name) {
  // Whatever is refused is a value Qt reads no further, never none: for none, Qt reads the
  // name itself, and for a picture that is no picture it loads the name as a file.
  if (type == QTextDocument::ImageResource) return Picture(name);
  // The rebuilt page names no style sheet: its own sheet stands in it.
  if (type != QTextDocument::HtmlResource) return QVariant::fromValue(QByteArray());
  const std::optional<QByteArray> bytes = Read(name);
  if (!bytes) return QVariant::fromValue(QByteArray());
  return PageText(*bytes);
}

}  // namespace qerno::platform
