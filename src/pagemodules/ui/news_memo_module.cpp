/*
 * Shows a memo's text runs in a text box and opens the links among them. Sync writes the runs out
 * in order and gives each link the run's index as its anchor; a click turns that index back into
 * the run and passes its Href to OpenURL. The indexes belong to the runs of the last Sync, so a
 * change of the runs has to be followed by another. OpenWebLink is the default UrlOpener.
 */
#include "pagemodules/ui/news_memo_module.h"

#include <QDesktopServices>
#include <QTextCursor>
#include <QUrl>

namespace qerno::pagemodules {

namespace {

QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Links are anchors "#<run>": the address itself is never parsed by the text box.
constexpr char kRunAnchor[] = "#";

}  // namespace

std::optional<QUrl> CheckedWebUrl(const std::string& url) {
  if (!IsOpenableLink(url)) return std::nullopt;
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https")) return std::nullopt;
  return parsed;
}

void OpenWebLink(const std::string& url) {
  if (const auto checked = CheckedWebUrl(url)) QDesktopServices::openUrl(*checked);
}

TNewsMemoView::TNewsMemoView(TNewsMemoModule& module, QWidget* parent) : QTextBrowser(parent), module_(module) {
  setReadOnly(true);
  // Otherwise the browser would follow the anchor itself; anchorClicked is emitted either way.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  setFrameShape(QFrame::NoFrame);
  setToolTip("双击全屏/分屏切换");
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& anchor) {
    bool ok = false;
    // "#3" has the fragment "3" and means run 3; a fragment that is no number leaves ok false. The
    // range and Link are checked against the runs as they are now.
    const int run = anchor.fragment().toInt(&ok);
    const auto& runs = module_.Runs();
    if (!ok || run < 0 || run >= static_cast<int>(runs.size()) || !runs[static_cast<size_t>(run)].Link) return;
    module_.OpenURL(runs[static_cast<size_t>(run)].Href);
  });
  Sync();
}

void TNewsMemoView::Sync() {
  QFont f(QStringList{QString::fromStdString(module_.FontName), "Noto Sans CJK SC"});
  f.setPointSize(module_.FontSize);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, FromBgr(module_.Color));
  pal.setColor(QPalette::Text, FromBgr(module_.FontColor));
  setPalette(pal);
  document()->setDefaultFont(f);

  clear();
  QTextCursor cursor(document());
  QTextCharFormat plain;
  plain.setForeground(FromBgr(module_.FontColor));
  // Starts as a copy of plain; in the loop only the href changes from link to link.
  QTextCharFormat link = plain;
  link.setFontUnderline(true);
  link.setForeground(QColor(0x40, 0xA0, 0xFF));
  link.setAnchor(true);
  const auto& runs = module_.Runs();
  for (size_t i = 0; i < runs.size(); ++i) {
    // Inserted as text: nothing in a news file is read as markup.
    if (runs[i].Link) {
      link.setAnchorHref(QString(kRunAnchor) + QString::number(i));
      cursor.insertText(QString::fromStdString(runs[i].Text), link);
    } else {
      cursor.insertText(QString::fromStdString(runs[i].Text), plain);
    }
  }
  // Each Sync brings the view back to the top of the text.
  moveCursor(QTextCursor::Start);
}

void TNewsMemoView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTextBrowser::mouseDoubleClickEvent(event);
  // OnDblClick is static, one handler for every memo, so the module is passed to tell which was
  // clicked.
  if (TNewsMemo::OnDblClick) TNewsMemo::OnDblClick(module_);
}

TNewsMemoModule::TNewsMemoModule() {
  OnChange = [this] {
    if (view_) view_->Sync();
  };
  // An opener that is already set is kept.
  if (!UrlOpener) UrlOpener = OpenWebLink;
}

TNewsMemoModule::~TNewsMemoModule() {
  OnChange = nullptr;
  // view_ is null here if its Qt parent deleted the view first.
  delete view_.data();
}

QWidget* TNewsMemoModule::ModuleWidget(QWidget* parent) {
  if (!view_) {
    view_ = new TNewsMemoView(*this, parent);
    view_->setObjectName(QString::fromStdString(Layout.PageKey));
  }
  return view_;
}

}  // namespace qerno::pagemodules
