#include "pagemodules/ui/news_popups.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "info/news_favourites.h"
#include "mainwin/frm_main.h"
#include "mainwin/news_state.h"
#include "pagemodules/news_list.h"
#include "pagemodules/news_memo.h"
#include "pagemodules/news_popup_commands.h"
#include "pagemodules/ui/news_memo_module.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_queue.h"

namespace qerno::pagemodules {

namespace {

constexpr char kNewsPage[] = "新闻";
constexpr char kFullScreenWord[] = "全屏";
constexpr char kFullScreenCaption[] = "全屏显示";
constexpr char kSplitScreenCaption[] = "分屏显示";
constexpr char kNoFavourites[] = "还没有收藏任何信息";
constexpr const char* kSegmentCaptions[kNewsSegments] = {"第一段", "第二段", "第三段", "第四段",
                                                         "第五段", "第六段", "第七段", "第八段",
                                                         "第九段", "第十段", "第十一段", "第十二段"};

QString Q(const std::string& s) { return QString::fromStdString(s); }

QAction* AddItem(QMenu& menu, const std::string& name, const QString& caption, int tag = 0) {
  QAction* item = menu.addAction(caption);
  item->setObjectName(Q(name));
  item->setData(tag);
  return item;
}

QMenu* AddSubmenu(QMenu& menu, const char* name, const QString& caption) {
  QMenu* sub = menu.addMenu(caption);
  sub->setObjectName(name);
  sub->menuAction()->setObjectName(name);
  return sub;
}

// 后退 as an item of the menu that runs acEsc.
QAction* AddBack(mainwin::TfrmMain& main, QMenu& menu, const char* name) {
  QAction* item = AddItem(menu, name, main.acEsc->text());
  QObject::connect(item, &QAction::triggered, main.acEsc, &QAction::trigger);
  return item;
}

void Queue(const channel::TTcpRequest& request) { channel::SendTcpRequest(request, true); }

}  // namespace

// ---- popmnNewsDir ----------------------------------------------------------------------

TNewsDirPopup::TNewsDirPopup(mainwin::TfrmMain& main, QMenu& menu) : QObject(&menu), main_(main) {
  setObjectName("popmnNewsDirCommands");
  N76 = AddBack(main, menu, "N76");

  N49 = AddSubmenu(menu, "N49", "最新新闻");
  N302 = AddItem(*N49, "N302", "最新30条", 30);
  N303 = AddItem(*N49, "N303", "最新100条", 100);
  N4001 = AddItem(*N49, "N4001", "最新300条", 300);
  for (QAction* item : {N302, N303, N4001}) {
    connect(item, &QAction::triggered, this, [this, item] { N302Click(item->data().toInt()); });
  }
  N79 = AddItem(*N49, "N79", "全部刷新");
  connect(N79, &QAction::triggered, this, [this] { N79Click(); });

  N184 = AddSubmenu(menu, "N184", "新闻分段");
  for (int tag = 1; tag <= kNewsSegments; ++tag) {
    QAction* item = AddItem(*N184, "N" + std::to_string(184 + tag), kSegmentCaptions[tag - 1], tag);
    connect(item, &QAction::triggered, this, [this, tag] { N185Click(tag); });
    Segments.push_back(item);
  }

  N201 = AddSubmenu(menu, "N201", "其它信息");
  N202 = AddItem(*N201, "N202", "收藏信息");
  connect(N202, &QAction::triggered, this, [this] { N202Click(); });
  N203 = AddItem(*N201, "N203", "公司信息");  // an item without a command

  N110 = AddItem(menu, "N110", "属性");
  connect(N110, &QAction::triggered, this, [this] { N110Click(); });
}

TNewsList* TNewsDirPopup::List() const { return dynamic_cast<TNewsList*>(main_.PopupComponent()); }

void TNewsDirPopup::N302Click(int tag) { Queue(NewsMenuRequest(mainwin::CompanyNewsMode, LatestNewsRange(tag))); }

void TNewsDirPopup::N79Click() {
  channel::DropRepeatedRequest = true;
  Queue(NewsMenuRequest(mainwin::CompanyNewsMode, {0, 0}));
}

void TNewsDirPopup::N185Click(int tag) { Queue(NewsMenuRequest(0, NewsSegmentRange(tag))); }

void TNewsDirPopup::N202Click() {
  TNewsList* list = List();
  if (!list) return;
  info::TFavourites favourites(platform::ExeFolder());
  const bool found = favourites.Load();
  list->ShowHeadlineItems(found ? favourites.Lines : std::vector<std::string>{});
  // The list shows the favourites until the next request goes out.
  channel::NewsFavouritesMode = true;
  if (!found) {
    main_.MessageBox(favourites.IndexRefused() ? info::kFavouritesRefused : kNoFavourites,
                     main_.Settings().Custom_ShowCap, favourites.IndexRefused());
  }
}

void TNewsDirPopup::N110Click() {
  TNewsList* list = List();
  if (!list) return;
  info::TNewsListLook look;
  look.background = list->Color;
  look.text = list->FontColor;
  look.fontName = list->FontName;
  look.fontSize = list->FontSize;
  look.wholePanel = list->AlldispMode();
  std::optional<info::TNewsListLook> edited;
  if (RunProperties) {
    edited = RunProperties(look);
  } else {
    info::TfrmNewsMenuProperty dialog(&main_);
    edited = dialog.Execute(look);
  }
  // The dialog ran its own event loop: the list may have left with its page.
  list = List();
  if (!edited || !list) return;
  list->FontSize = edited->fontSize;
  list->Color = edited->background & 0xFFFFFF;
  list->FontColor = edited->text & 0xFFFFFF;
  list->FontName = edited->fontName;
  list->SetAllDispMode(edited->wholePanel);
}

// ---- RxPopupMenu1 ----------------------------------------------------------------------

TNewsTextPopup::TNewsTextPopup(mainwin::TfrmMain& main, QMenu& menu) : QObject(&menu), main_(main) {
  setObjectName("RxPopupMenu1Commands");
  N144 = AddItem(menu, "N144", kFullScreenCaption);
  connect(N144, &QAction::triggered, this, [this] { N144Click(); });
  N103 = AddBack(main, menu, "N103");
  N130 = AddItem(menu, "N130", "保存");
  connect(N130, &QAction::triggered, this, [this] { N130Click(); });
  N167 = AddItem(menu, "N167", "添加到收藏夹");
  connect(N167, &QAction::triggered, this, [this] { N167Click(); });
  N149 = AddItem(menu, "N149", "打印");
  connect(N149, &QAction::triggered, this, [this] { N149Click(); });

  // A double click on any news text runs the display item of the newest main window. It
  // comes in a mouse handler of the text: the item runs after that handler has returned.
  TNewsMemo::OnDblClick = [item = QPointer<QAction>(N144)](TNewsMemo&) {
    if (item) QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
  };
}

TNewsMemo* TNewsTextPopup::Memo() const { return dynamic_cast<TNewsMemo*>(main_.PopupComponent()); }

void TNewsTextPopup::N144Click() {
  mainwin::TPageSystem& pages = main_.Pages();
  if (N144->text().contains(kFullScreenWord)) {
    if (mainwin::TMyPanel* page = pages.CurrentPage) {
      flipped_ = FlipNewsListHolders(*page);
      // The texts take the room the lists leave.
      for (TNewsMemo* memo : NewsTexts(*page)) {
        auto* module = dynamic_cast<TNewsMemoModule*>(memo);
        if (!module || !module->View()) continue;
        module->View()->setEnabled(false);
        module->View()->setEnabled(true);
      }
    }
    main_.RefreshPage();
    N144->setText(kSplitScreenCaption);
    return;
  }
  main_.ShowPage(kNewsPage, false);
  // The lists come back where the full display hid them: the item's caption and the
  // screen agree again, and the next full display hides them once more.
  FlipBack(flipped_, pages);
  main_.RefreshPage();
  N144->setText(kFullScreenCaption);
}

void TNewsTextPopup::N130Click() {
  if (!Memo()) return;
  std::optional<std::string> file;
  if (AskSaveFile) {
    file = AskSaveFile();
  } else {
    QFileDialog dialog(&main_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("纯文本文件 (*.txt)");
    dialog.setDefaultSuffix("txt");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      file = dialog.selectedFiles().front().toStdString();
    }
  }
  // The dialog ran its own event loop: the text may have left with its page.
  TNewsMemo* memo = Memo();
  if (!file || file->empty() || !memo) return;
  if (!SaveNewsText(*memo, std::filesystem::path(*file))) {
    main_.MessageBox("文件无法写入：" + *file, "错误", true);
  }
}

void TNewsTextPopup::N167Click() {
  TNewsMemo* memo = Memo();
  if (!memo) return;
  info::TFavourites favourites(platform::ExeFolder());
  if (favourites.AddTitled(mainwin::CurrentNewsTitle, NewsTextLines(*memo))) return;
  // Nothing was added: the user hears why rather than finding the favourite missing.
  if (!favourites.Load() && favourites.IndexRefused()) {
    main_.MessageBox(info::kFavouritesRefused, "错误", true);
    return;
  }
  const bool full = !favourites.FirstUnusedNumber();
  main_.MessageBox(full ? info::kFavouritesFull : "无法写入收藏夹：" + favourites.Folder().string(), "错误", true);
}

void TNewsTextPopup::N149Click() {
  if (!Memo()) return;
  QPrinter printer;
  bool confirmed = false;
  if (RunPrintDialog) {
    confirmed = RunPrintDialog(printer);
  } else {
    QPrintDialog dialog(&printer, &main_);
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  // The dialog ran its own event loop: the text may have left with its page.
  TNewsMemo* memo = Memo();
  if (!confirmed || !memo) return;
  PrintNewsText(*memo, mainwin::CurrentNewsTitle, printer);
}

void PrintNewsText(const TNewsMemo& memo, const std::string& title, QPrinter& printer) {
  // Black on white whatever the screen's colours: a document of its own, so that the
  // text on screen never changes colour while the printer works.
  QTextDocument document;
  QFont font(QStringList{Q(memo.FontName), "Noto Sans CJK SC"});
  font.setPointSize(std::clamp(memo.FontSize, 6, 72));
  document.setDefaultFont(font);
  QTextCursor cursor(&document);
  QTextCharFormat text;
  text.setForeground(Qt::black);
  text.setBackground(Qt::white);
  QTextCharFormat heading = text;
  heading.setFontWeight(QFont::Bold);
  if (!title.empty()) {
    cursor.insertText(Q(title), heading);
    cursor.insertBlock();
    cursor.insertBlock();
  }
  // Inserted as text: nothing of a news file is read as markup.
  cursor.insertText(Q(memo.Text()), text);
  document.print(&printer);
}

// ---- registration ----------------------------------------------------------------------

void RegisterNewsPopups() {
  mainwin::RegisterModulePopup("popmnNewsDir",
                               [](mainwin::TfrmMain& main, QMenu& menu) { new TNewsDirPopup(main, menu); });
  mainwin::RegisterModulePopup("RxPopupMenu1",
                               [](mainwin::TfrmMain& main, QMenu& menu) { new TNewsTextPopup(main, menu); });
  mainwin::RegisterModulePopup("PopMnStats", [](mainwin::TfrmMain& main, QMenu& menu) { AddBack(main, menu, "N199"); });
  mainwin::RegisterNewsPrintHook([](mainwin::TfrmMain& main, const std::function<bool(QPrinter&)>& confirm) {
    mainwin::TMyPanel* page = main.Pages().CurrentPage;
    if (!page) return;
    for (TNewsMemo* memo : NewsTexts(*page)) {
      QPrinter printer;
      if (!confirm(printer)) continue;
      // The dialog ran its own event loop: print only a text that is still on the page shown.
      mainwin::TMyPanel* now = main.Pages().CurrentPage;
      if (!now) return;
      const auto texts = NewsTexts(*now);
      if (std::find(texts.begin(), texts.end(), memo) == texts.end()) return;
      PrintNewsText(*memo, mainwin::CurrentNewsTitle, printer);
      return;
    }
  });
}

}  // namespace qerno::pagemodules
