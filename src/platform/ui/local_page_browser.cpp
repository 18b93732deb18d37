#include "platform/ui/local_page_browser.h"

#include <QTextDocument>
#include <QUrl>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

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
  setHtml(page.toString());
  return true;
}

void TLocalPageBrowser::ShowPage(const std::filesystem::path& file, const QString& html) {
  Open(file);
  if (page_.empty()) return;
  bytesRead_ = html.size();
  setHtml(html);
}

void TLocalPageBrowser::Open(const std::filesystem::path& file) {
  clear();
  page_ = Canonical(file);
  folder_ = page_.empty() ? std::filesystem::path() : page_.parent_path();
  bytesRead_ = 0;
}

QVariant TLocalPageBrowser::loadResource(int type, const QUrl& name) {
  // Whatever is refused is an empty value, never none: for none, the document would read
  // the file itself.
  const QVariant refused = QVariant::fromValue(QByteArray());
  if (folder_.empty()) return refused;
  // A data address carries its bytes in the page itself: the document decodes it.
  if (name.scheme().compare("data", Qt::CaseInsensitive) == 0) return QVariant();
  const QUrl url = name.isRelative() ? QUrl::fromLocalFile(QString::fromStdString(page_.string())).resolved(name) : name;
  if (!url.isLocalFile()) return refused;
  const std::filesystem::path file = Canonical(url.toLocalFile().toStdString());
  if (file.empty() || !IsWithin(file, folder_)) return refused;
  const qint64 left = std::min(kMaxFileBytes, kMaxPageBytes - bytesRead_);
  if (left <= 0) return refused;
  const std::optional<std::string> bytes = ReadWholeFile(file, static_cast<size_t>(left));
  if (!bytes) return refused;
  bytesRead_ += static_cast<qint64>(bytes->size());
  if (type == QTextDocument::HtmlResource) {
    return QString::fromStdString(IsValidUtf8(*bytes) ? *bytes : GbkToUtf8(*bytes));
  }
  return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

}  // namespace qerno::platform
