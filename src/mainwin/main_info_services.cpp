/*
 * Passes what the data replies bring to the main window. News lines and numbers go to matching
 * modules found by walking the page tree, categories go to the combo box and to shared state, and
 * notices go to the notice windows when a factory supplied them. Without such windows a
 * notification becomes an ordinary message and closing the download does nothing.
 */
#include "mainwin/main_info_services.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>

#include <algorithm>
#include <functional>

#include "mainwin/frm_main.h"
#include "mainwin/news_state.h"
#include "mainwin/window_hooks.h"
#include "quotechannel/ui/message_boxes.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace {

constexpr size_t kMaxBlackListBytes = 64 * 1024;
// The firm whose own news categories are never offered.
constexpr char kOwnFirm[] = "Qerno";

// Depth first: a panel is handed to `fn` itself before its children are, so callers filter by
// Kind().
void EachModule(TMyPanel& panel, const std::function<void(TPageModule&)>& fn) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    fn(child);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) EachModule(*nested, fn);
  }
}

}  // namespace

TMainInfoServices::TMainInfoServices(TfrmMain& main) : main_(main) {
  if (const TNoticeWindowsFactory& make = NoticeWindowsFactory()) notices_ = make(main);
}

TMainInfoServices::~TMainInfoServices() = default;

// The qualifier is needed: the bare name would mean this method, not the namespace's variable.
int TMainInfoServices::CompanyNewsMode() const { return mainwin::CompanyNewsMode; }

void TMainInfoServices::SetNewsDirectory(const std::vector<std::string>& lines) { NewsDirectory = lines; }

std::vector<std::string> TMainInfoServices::NewsCaptionBlackList() const {
  std::vector<std::string> words;
  if (const auto bytes = platform::ReadWholeFile(platform::AppPath(kNewsBlackListFile), kMaxBlackListBytes)) {
    const std::string text = platform::GbkToUtf8(*bytes);
    // Splits on line feeds; "A\n\nB" gives A and B, since blank lines are dropped. A last line
    // without a line feed counts too, and `end + 1` then passes the size and ends the loop.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string word(channel::TrimText(std::string_view(text).substr(start, end - start)));
      if (!word.empty()) words.push_back(word);
      start = end + 1;
    }
  }
  // Added even when the file can't be read, so the list is never empty.
  words.push_back(kOwnFirm);
  return words;
}

void TMainInfoServices::SetNewsCategories(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& entries) {
  categoryLines_ = lines;
  mainwin::NewsCategoryLines = lines;
  // Set before the box is looked up: the categories count as loaded even when the window has no
  // box, until ForgetNewsCategories.
  categoriesLoaded_ = true;
  QComboBox* box = main_.ComboBox_News;
  if (!box) return;
  box->clear();
  for (const std::string& entry : entries) box->addItem(QString::fromStdString(entry));
  if (box->count() > 0) box->setCurrentIndex(0);
  // At least 1, also for an empty list; otherwise the drop-down is as long as the list and needs
  // no scrolling.
  box->setMaxVisibleItems(std::max(1, box->count()));
}

void TMainInfoServices::FillNewsLists(const channel::TNewsListFill& fill) {
  EachModule(main_.Pages().Form(), [&](TPageModule& module) {
    if (module.Kind() == kKindNewsList) module.ReloadHeadlines(fill.Lines);
  });
}

// The path goes unused; memo modules get only the number.
void TMainInfoServices::ShowNewsText(int newsNumber, const std::filesystem::path&) {
  EachModule(main_.Pages().Form(), [&](TPageModule& module) {
    if (module.Kind() == kKindNewsMemo) module.ShowNewsText(newsNumber);
  });
}

void TMainInfoServices::ShowMessage(const std::string& title, const std::string& text) {
  // A reply's box: shown once the reply's handler returned, one at a time.
  main_.Notice(text, title, false);
}

void TMainInfoServices::ShowNotify(const std::string& title, const std::string& text, bool linkMode,
                                   const std::string& url) {
  if (notices_) {
    notices_->ShowNotify(title, text, linkMode && !url.empty());
  } else {
    ShowMessage(title, text);
  }
}

void TMainInfoServices::OpenUrl(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  // QUrl lowercases the scheme, so "HTTP" passes as well; other schemes, such as "file", are
  // dropped silently.
  if (address.isValid() && (address.scheme() == "http" || address.scheme() == "https")) {
    QDesktopServices::openUrl(address);
  }
}

void TMainInfoServices::CloseDownloadWindow() {
  if (notices_) notices_->CloseDownload();
}

}  // namespace qerno::mainwin
