/*
 * Shows news in three windows and edits a headline list's look in a fourth. Site articles and
 * single texts pass through PlainTextWithLinks, which escapes them, bounds their length and marks
 * web addresses as links; ConnectLinks hands clicks on these to the desktop. In the category
 * window, user actions call the model, whose Changed callback redraws the window through
 * ShowModel. The favourites window keeps its rows in step with the index lines, as it opens and
 * deletes by row number. The property dialog fills its controls from a look and reads them back on
 * OK.
 */
#include "info/ui/news_windows.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QUrl>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/gui_thread.h"
#include "platform/shown_text.h"
#include "platform/text_runs.h"
#include "platform/text_codec.h"
#include "platform/ui/plain_text.h"
#include "ui_frm_collect_view.h"
#include "ui_frm_news.h"
#include "ui_frm_news_menu_property.h"
#include "ui_frm_view_news.h"

namespace qerno::info {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

void OpenWebLink(const QUrl& url) {
  if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https")) QDesktopServices::openUrl(url);
}

// Links open with the left button only.
void ConnectLinks(QTextBrowser* browser) {
  QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
    if (QGuiApplication::mouseButtons() & Qt::RightButton) return;
    OpenWebLink(url);
    // Calling setSource inside this slot stops QTextBrowser from going to the clicked address
    // itself, so the article stays in view.
    browser->setSource(QUrl());
  });
}

constexpr uint32_t kColours[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                                 0x808080, 0xC0C0C0, 0x000080, 0x008000, 0x800000, 0x008080, 0x808000, 0x800080};

QColor FromBgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

// The item's data keeps the BGR number, by which SelectColour finds the entry and Look reads it
// back; the visible text is the #rrggbb name.
void FillColours(QComboBox* box) {
  for (const uint32_t colour : kColours) {
    QPixmap swatch(16, 12);
    swatch.fill(FromBgr(colour));
    box->addItem(QIcon(swatch), FromBgr(colour).name(), QVariant::fromValue(colour));
  }
}

// A colour outside the table is added, so it survives Fill and Look unchanged. For 0x123456
// findData gives -1, the entry "#563412" goes to the end and is selected; a second call finds it
// there.
void SelectColour(QComboBox* box, uint32_t colour) {
  int at = box->findData(QVariant::fromValue(colour));
  if (at < 0) {
    box->addItem(FromBgr(colour).name(), QVariant::fromValue(colour));
    at = box->count() - 1;
  }
  box->setCurrentIndex(at);
}

}  // namespace

QString PlainTextWithLinks(const QString& whole) {
  // An article read whole up to its bound, as ShownArticle reads one. Its links are found
  // before the cut, so that a break the cut puts in a long address stays out of where the
  // link leads.
  QString text = whole;
  if (text.size() > static_cast<qsizetype>(platform::kMaxShownArticleChars)) {
    qsizetype end = static_cast<qsizetype>(platform::kMaxShownArticleChars);
    // The last kept unit may be the first half of a surrogate pair whose second half is cut off;
    // dropping it avoids a broken character before the mark.
    if (text[end - 1].isHighSurrogate()) --end;
    text = text.first(end) + QString::fromUtf8(platform::kCutMark.data(), static_cast<qsizetype>(platform::kCutMark.size()));
  }
  // Compiled once and reused. White space, angle brackets, quotes and the Chinese comma and full
  // stop end an address, so the sentence around it stays out of the link.
  static const QRegularExpression link(QStringLiteral("https?://[^\\s<>\"'，。]+"), QRegularExpression::CaseInsensitiveOption);
  // The text is cut piece by piece, counted over the whole with a link's start and end as
  // changes of format: links side by side would make one word of thousands of runs.
  platform::TTextRuns runs;
  // Bounded before escaping: an escaped ampersand would count as five characters and could be
  // split by a break. The pieces share runs, so counting goes on from one to the next.
  const auto shown = [&runs](QStringView piece) { return platform::BoundedRuns(piece, runs).toHtmlEscaped(); };
  QString html;
  qsizetype at = 0;
  for (auto it = link.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // The text since the last link, possibly empty. With an address at 5 to 15 in 20 characters,
    // the loop emits 0 to 5 as text and 5 to 15 as a link; the tail after the loop is 15 to 20.
    html += shown(QStringView(text).sliced(at, match.capturedStart() - at));
    const QString address = match.captured();
    runs.FormatChange();
    html += "<a style=\"color: #40c0ff;\" href=\"" + address.toHtmlEscaped() + "\">" + shown(address) + "</a>";
    runs.FormatChange();
    at = match.capturedEnd();
  }
  html += shown(QStringView(text).sliced(at));
  // pre-wrap keeps the article's own line breaks and spaces, yet wraps long lines at the window's
  // edge.
  return "<pre style=\"white-space: pre-wrap; font-family: inherit;\">" + html + "</pre>";
}

// --- 分类新闻查看 ----------------------------------------------------------------------------

TfrmNews::TfrmNews(TNewsEndpoint endpoint, QWidget* parent)
    : QWidget(parent),
      ui_(new Ui::frmNews),
      model_(std::move(endpoint), [](std::function<void()> fn) { platform::PostToGui(std::move(fn)); }) {
  ui_->setupUi(this);
  ConnectLinks(ui_->RxRichEdit1);
  model_.Changed = [this] { ShowModel(); };
  model_.Message = [this](const std::string& text) {
    if (MessageHook) return MessageHook(text);
    platform::PlainBox(this, QMessageBox::Information, windowTitle(), Q(text));
  };
  auto* back = new QAction("后退", ui_->ComboBox1);
  // A shortcut works window-wide by default, so Escape goes back from the titles and the article
  // too, not just from the combo box.
  back->setShortcut(Qt::Key_Escape);
  ui_->ComboBox1->addAction(back);
  connect(back, &QAction::triggered, this, [this] { model_.Back(); });
  // activated comes only from a choice by the user. The setCurrentIndex calls in ShowModel and
  // showEvent do not emit it, so a redraw cannot choose a category again.
  connect(ui_->ComboBox1, &QComboBox::activated, this, [this](int index) { model_.ChooseCategory(index); });
  connect(ui_->ListBox1, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { model_.OpenTitle(ui_->ListBox1->row(item)); });
  // Focus events reach the combo box itself, but mouse presses in a scroll area go to its
  // viewport, so the filter sits there for the other two.
  ui_->ComboBox1->installEventFilter(this);
  ui_->ListBox1->viewport()->installEventFilter(this);
  ui_->RxRichEdit1->viewport()->installEventFilter(this);
}

TfrmNews::~TfrmNews() = default;

void TfrmNews::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (EndpointSource) model_.SetEndpoint(EndpointSource());
  if (ui_->ComboBox1->count() > 0) ui_->ComboBox1->setCurrentIndex(0);
}

bool TfrmNews::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->ComboBox1 && event->type() == QEvent::FocusIn) model_.CategoriesWanted();
  if ((watched == ui_->ListBox1->viewport() || watched == ui_->RxRichEdit1->viewport()) &&
      event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    model_.Back();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmNews::ShowModel() {
  if (ui_->ComboBox1->count() != static_cast<int>(model_.Categories.size())) {
    ui_->ComboBox1->clear();
    for (const std::string& name : model_.Categories) ui_->ComboBox1->addItem(platform::ShownText(Q(name)));
  }
  ui_->ComboBox1->setCurrentIndex(model_.Category);
  ui_->ListBox1->clear();
  // Rows follow the order of Titles, so a double-clicked row number goes to OpenTitle as it is.
  for (const std::string& title : model_.Titles) ui_->ListBox1->addItem(platform::ShownText(Q(title)));
  ui_->RxRichEdit1->setHtml(PlainTextWithLinks(Q(model_.Article)));
  // The cast gives both branches a common type; pointers to a list widget and to a text browser
  // have none by themselves.
  QWidget* front = model_.TitlesInFront ? static_cast<QWidget*>(ui_->ListBox1) : ui_->RxRichEdit1;
  ui_->Views->setCurrentWidget(front);
  front->setFocus();
}

// --- 看新闻 ----------------------------------------------------------------------------------

TfrmViewNews::TfrmViewNews(QWidget* parent) : QWidget(parent), ui_(new Ui::frmViewNews) {
  ui_->setupUi(this);
  // Qt::Window makes a widget that has a parent a window of its own, while the parent still owns
  // it.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  ConnectLinks(ui_->RxRichEdit1);
  ui_->RxRichEdit1->installEventFilter(this);
  auto* close = new QAction("关闭", this);
  connect(close, &QAction::triggered, this, &QWidget::close);
  auto* save = new QAction("保存新闻", this);
  connect(save, &QAction::triggered, this, [this] {
    // An empty result means the user cancelled, and nothing is written. The dialog branch is a
    // lambda called on the spot; it adds a missing ending, so "news" becomes "news.txt".
    const std::optional<std::string> path =
        AskFileName ? AskFileName()
                    : [this]() -> std::optional<std::string> {
                        const QString name = QFileDialog::getSaveFileName(this, "保存新闻", QString(), "纯文本文件 (*.txt)");
                        if (name.isEmpty()) return std::nullopt;
                        return name.endsWith(".txt") ? name.toStdString() : (name + ".txt").toStdString();
                      }();
    if (path) SaveTo(*path);
  });
  ui_->RxRichEdit1->addAction(close);
  ui_->RxRichEdit1->addAction(save);
}

TfrmViewNews::~TfrmViewNews() = default;

// text_ keeps the text uncut, so SaveTo works from all of it even when the window shows a
// shortened form. For an empty text the placeholder is stored and would be saved too.
void TfrmViewNews::ShowText(const std::string& key, const std::string& text) {
  setWindowTitle(Q(key));
  text_ = text.empty() ? "没有收到信息" : text;
  ui_->RxRichEdit1->setHtml(PlainTextWithLinks(Q(text_)));
  show();
}

bool TfrmViewNews::SaveTo(const std::string& path) const {
  return platform::WriteFileAtomic(std::filesystem::path(path), platform::Utf8ToGbk(text_));
}

void TfrmViewNews::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // With the main window at 100, 50 this one opens at 120, 60. Without a parent the position is
  // left alone.
  if (QWidget* main = parentWidget()) move(main->geometry().left() + 20, main->geometry().top() + 10);
}

bool TfrmViewNews::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->RxRichEdit1 && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// --- 新闻收藏夹 ------------------------------------------------------------------------------

TfrmCollectView::TfrmCollectView(QWidget* parent)
    : QWidget(parent), ui_(new Ui::frmCollectView), favourites_(platform::ExeFolder()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  ui_->ListBox1->addItem("全部");
  connect(ui_->ListBox2, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenLine(ui_->ListBox2->row(item)); });
  auto* deleteOne = new QAction("删除此条新闻", this);
  connect(deleteOne, &QAction::triggered, this, [this] { DeleteLine(ui_->ListBox2->currentRow()); });
  auto* deleteAll = new QAction("删除所有新闻", this);
  connect(deleteAll, &QAction::triggered, this, [this] { DeleteAll(); });
  ui_->ListBox2->addAction(deleteOne);
  ui_->ListBox2->addAction(deleteAll);
  ui_->RxRichEdit1->installEventFilter(this);
  ui_->RxRichEdit1->viewport()->installEventFilter(this);
}

TfrmCollectView::~TfrmCollectView() = default;

void TfrmCollectView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Reload();
}

// Builds the rows anew from the index lines, one row per line. If loading fails, a single
// placeholder row tells whether the index was refused or there are no favourites.
void TfrmCollectView::Reload() {
  ui_->Panel1->setVisible(favourites_.HasCategories());
  // The list takes the room of a hidden category panel at once, not at the next event.
  layout()->activate();
  ui_->ListBox2->clear();
  if (favourites_.Load()) {
    for (const std::string& line : favourites_.Lines) ui_->ListBox2->addItem(platform::ShownText(Q(line)));
  } else {
    ui_->ListBox2->addItem(favourites_.IndexRefused() ? kFavouritesRefused : kNoFavourites);
  }
  ui_->Views->setCurrentWidget(ui_->ListBox2);
}

void TfrmCollectView::OpenLine(int line) {
  const std::optional<std::string> article = favourites_.Article(line);
  if (!article) return;
  ui_->RxRichEdit1->clear();
  // Saved articles may be rich text of an older version; shown as the plain text they hold,
  // cut as every article is.
  ui_->RxRichEdit1->setPlainText(platform::ShownArticle(Q(*article)));
  ui_->Views->setCurrentWidget(ui_->RxRichEdit1);
}

void TfrmCollectView::DeleteLine(int line) {
  // currentRow() is -1 when nothing is selected. A refused index is left alone, since deleting
  // would write over content that could not be read.
  if (line < 0 || line >= ui_->ListBox2->count() || favourites_.IndexRefused()) return;
  // The placeholder line of an empty folder is a line too: deleting it writes an empty index.
  if (!favourites_.Lines.empty()) {
    favourites_.DeleteLine(line);
  } else {
    favourites_.DeleteAll();
  }
  // takeItem() gives up ownership, so the item is deleted here. Rows and lines stay aligned: once
  // row 1 of 3 is gone, the old row 2 is row 1 in both.
  delete ui_->ListBox2->takeItem(line);
}

void TfrmCollectView::DeleteAll() {
  const bool yes = Confirm ? Confirm()
                           : QMessageBox::question(this, "删除收藏新闻", "您确定要删除所有收藏新闻？",
                                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  if (!yes || favourites_.IndexRefused()) return;
  favourites_.DeleteAll();
  ui_->ListBox2->clear();
}

// Keys arrive at the browser and mouse events at its viewport, hence two watched objects. Enter, a
// right press or a double click leads back to the list; other events go on as usual.
bool TfrmCollectView::eventFilter(QObject* watched, QEvent* event) {
  const bool back =
      (watched == ui_->RxRichEdit1 && event->type() == QEvent::KeyPress &&
       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter)) ||
      (watched == ui_->RxRichEdit1->viewport() &&
       ((event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) ||
        event->type() == QEvent::MouseButtonDblClick));
  if (back) {
    ui_->Views->setCurrentWidget(ui_->ListBox2);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// --- 新闻目录属性 ----------------------------------------------------------------------------

TfrmNewsMenuProperty::TfrmNewsMenuProperty(QWidget* parent) : QDialog(parent), ui_(new Ui::frmNewsMenuProperty) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  FillColours(ui_->comboxBGcolor);
  FillColours(ui_->comboxFontcolor);
  connect(ui_->Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmNewsMenuProperty::~TfrmNewsMenuProperty() = default;

void TfrmNewsMenuProperty::Fill(const TNewsListLook& look) {
  SelectColour(ui_->comboxBGcolor, look.background);
  SelectColour(ui_->comboxFontcolor, look.text);
  ui_->comboxFontName->setCurrentFont(QFont(Q(look.fontName)));
  ui_->SpinEdit_FontSiz->setValue(look.fontSize);  // the box keeps it within 6..72
  ui_->CheckBox1->setChecked(look.wholePanel);
}

// The inverse of Fill. The size comes back as the spin box limited it, so 100 given to Fill
// returns as 72.
TNewsListLook TfrmNewsMenuProperty::Look() const {
  TNewsListLook look;
  look.background = ui_->comboxBGcolor->currentData().toUInt();
  look.text = ui_->comboxFontcolor->currentData().toUInt();
  look.fontName = ui_->comboxFontName->currentFont().family().toStdString();
  look.fontSize = ui_->SpinEdit_FontSiz->value();
  look.wholePanel = ui_->CheckBox1->isChecked();
  return look;
}

// An empty result stands for cancel or close, so the caller can keep its old look. The abandoned
// edits stay in the controls until the next Fill overwrites them.
std::optional<TNewsListLook> TfrmNewsMenuProperty::Execute(const TNewsListLook& look) {
  Fill(look);
  if (exec() != QDialog::Accepted) return std::nullopt;
  return Look();
}

}  // namespace qerno::info
