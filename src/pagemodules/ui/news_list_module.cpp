/*
 * Keeps a list box and a TNewsListModule in step in both directions. User actions write ItemIndex
 * or TopIndex into the module and then call its methods; the module's OnChange runs Sync, which
 * copies rows, selection and scroll position back. syncing_ marks that second direction, so that
 * the view's own updates are not taken for the user's. The view is made at the first ModuleWidget
 * call, and until then the module's handlers do nothing.
 */
#include "pagemodules/ui/news_list_module.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include "platform/ui/plain_text.h"

namespace qerno::pagemodules {

namespace {

// The lowest byte is red: 0x0000FF gives (255, 0, 0) and 0xFF0000 gives (0, 0, 255).
QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TNewsListView::TNewsListView(TNewsListModule& module, QWidget* parent) : QListWidget(parent), module_(module) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (syncing_) return;
    module_.ItemIndex = row(item);
    module_.OpenHeadline();
  });
  // The first click of the pair has already come through itemClicked, so OpenHeadline runs before
  // MoreNews.
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    module_.ItemIndex = row(item);
    module_.MoreNews();
  });
  connect(this, &QListWidget::currentRowChanged, this, [this](int r) {
    if (!syncing_) module_.ItemIndex = r;
  });
  // The model's top line follows the user's scrolling (rows scroll one item a step).
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int top) {
    if (!syncing_) module_.TopIndex = top;
  });
  Sync();
}

TNewsListView::~TNewsListView() = default;

void TNewsListView::Sync() {
  syncing_ = true;
  // This silences only the list's own signals. The scroll bar is another object and still reports,
  // so syncing_ is what keeps a rebuild from overwriting TopIndex.
  const QSignalBlocker block(this);
  QFont f(QStringList{QString::fromStdString(module_.FontName), "Noto Sans CJK SC"});
  f.setPointSize(module_.FontSize);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, FromBgr(module_.Color));
  pal.setColor(QPalette::Text, FromBgr(module_.FontColor));
  setPalette(pal);
  const auto& items = module_.Items;
  // Headlines are the server's lines: each shown as it stands, cut.
  const auto shown = [](const std::string& line) { return platform::ShownText(QString::fromStdString(line)); };
  // Rows change in place while their count stays, so a click being handled keeps its row.
  if (count() != static_cast<int>(items.size())) {
    clear();
    for (const auto& line : items) addItem(shown(line));
  } else {
    for (int i = 0; i < count(); ++i) {
      const QString text = shown(items[static_cast<size_t>(i)]);
      if (item(i)->text() != text) item(i)->setText(text);
    }
  }
  setCurrentRow(module_.ItemIndex);
  // Set after the current row, because selecting a row may scroll the list to it. An index outside
  // the rows leaves the scroll position alone.
  if (module_.TopIndex >= 0 && module_.TopIndex < count()) verticalScrollBar()->setValue(module_.TopIndex);
  syncing_ = false;
}

void TNewsListView::mousePressEvent(QMouseEvent* event) {
  // The base class goes first: it moves the current row, so ItemIndex is up to date when
  // ActivatePanel runs.
  QListWidget::mousePressEvent(event);
  module_.ActivatePanel();
}

void TNewsListView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
    module_.ItemIndex = currentRow();
    module_.MoreNews();
    return;
  }
  QListWidget::keyPressEvent(event);
}

TNewsListModule::TNewsListModule(mainwin::TPageSystem& pages) : TNewsList(pages) {
  OnChange = [this] {
    if (view_) view_->Sync();
  };
  OnFocus = [this] {
    if (view_) view_->setFocus();
  };
  OnToFront = [this] {
    if (view_) view_->raise();
  };
}

// The handlers go first, so nothing calls into the view while it is torn down. If its Qt parent
// has already deleted the view, view_ is null and the delete does nothing.
TNewsListModule::~TNewsListModule() {
  OnChange = nullptr;
  OnFocus = nullptr;
  OnToFront = nullptr;
  delete view_.data();
}

// Later calls return the same view and ignore their parent argument.
QWidget* TNewsListModule::ModuleWidget(QWidget* parent) {
  if (!view_) {
    view_ = new TNewsListView(*this, parent);
    if (parent) {
      // The window is held by a QPointer, so the height reads as 0 once the window is gone.
      MainFormHeight = [form = QPointer<QWidget>(parent->window())] { return form ? form->height() : 0; };
    }
    view_->setObjectName(QString::fromStdString(Layout.PageKey));
    shownMode_ = AlldispMode();
    // Replaces the constructor's handler: besides Sync it compares the display mode with the one
    // last laid out, and a change that keeps the mode stops there.
    OnChange = [this] {
      if (!view_) return;
      view_->Sync();
      if (AlldispMode() == shownMode_) return;
      shownMode_ = AlldispMode();
      // The split or full display moves the list's panel: the page lays its modules out
      // again, this list in front.
      if (shownMode_) view_->raise();
      if (QWidget* host = view_->parentWidget()) {
        // Resizing the host to the size it already has would send no event, so one is posted by
        // hand. Being posted, it is handled after the current handler has returned.
        QCoreApplication::postEvent(host, new QResizeEvent(host->size(), host->size()));
      }
    };
  }
  return view_;
}

}  // namespace qerno::pagemodules
