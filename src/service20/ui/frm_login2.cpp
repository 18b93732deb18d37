/*
 * The login window: a view that copies its boxes into the login model, calls the model for each
 * action and repaints itself from it through Refresh. The site list and extra tabs are also built
 * from the model, and boxes and links go through hooks held there. Transport statuses arrive by a
 * queued call and are handled one at a time in the window's thread. The outcome of a login is read
 * from the model's result, not from the dialog's return code.
 */
#include "service20/ui/frm_login2.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/ui/key_sink.h"
#include "platform/ui/plain_text.h"
#include "service20/proxy_settings.h"
#include "service20/ui/frm_addsite.h"
#include "service20/ui/frm_proxyset.h"
#include "service20/web_address.h"
#include "ui_frm_login2.h"

namespace qerno::service {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
// The window's light blue: the site list's rows and header, and disabled inputs.
const QColor kPaleBlue(195, 228, 247);
constexpr int kRetryInputLength = 20;

// kInformation leaves the switch and shares the last return, which also serves as the fallback for
// a value outside the enum.
QMessageBox::Icon IconOf(TLoginBox::TIcon icon) {
  switch (icon) {
    case TLoginBox::TIcon::kWarning:
      return QMessageBox::Warning;
    case TLoginBox::TIcon::kError:
      return QMessageBox::Critical;
    case TLoginBox::TIcon::kQuestion:
      return QMessageBox::Question;
    case TLoginBox::TIcon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

Tfrm_login2::Tfrm_login2(TLogin2Model& model, QWidget* parent)
    : QDialog(parent), model_(model), ui_(new Ui::frm_login2) {
  ui_->setupUi(this);
  // The service's texts (its messages, the transport's, the sites' names) show as they stand.
  platform::MakeLabelsPlain(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // 确定 greys while its login runs: a second Space must not press 取消 after it.
  keySink_ = new platform::TKeySink(this);

  // The hooks are filled in only where the model has none yet, so one set before the window is
  // built stays in force.
  if (!model_.hooks.ShowBox) {
    model_.hooks.ShowBox = [this](const TLoginBox& box) {
      // While the window is hidden the box gets no parent and stands on its own.
      return platform::PlainBox(isVisible() ? this : nullptr, IconOf(box.icon), Q(box.caption), Q(box.text),
                                box.okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok) ==
             QMessageBox::Ok;
    };
  }
  if (!model_.hooks.OpenUrl) {
    model_.hooks.OpenUrl = [](const std::string& url) {
      // Strict parsing turns a malformed address into an invalid QUrl instead of repairing it.
      if (IsWebAddress(url)) QDesktopServices::openUrl(QUrl(Q(url), QUrl::StrictMode));
    };
  }
  if (!model_.hooks.ShowProxyDialog) {
    model_.hooks.ShowProxyDialog = [this] {
      Tfrm_proxyset dialog(this);
      // The dialog edits a copy; the settings in force change only when it returns true.
      TProxyConfig settings = ProxySettings();
      if (dialog.Execute(settings)) SetProxySettings(settings);
    };
  }
  // pnInsertClick and pnModifyClick reach the site dialog through this member, so replacing it
  // replaces the dialog for both.
  RunSiteDialog = [this](const std::string& caption, std::string& name, int& port, std::string& ip) {
    Tfrm_addsite dialog(this);
    return dialog.Execute(caption, name, port, ip);
  };

  // Every row black on pale blue, the header on the same blue.
  QPalette rows = ui_->lv_server->palette();
  rows.setColor(QPalette::Base, kPaleBlue);
  rows.setColor(QPalette::AlternateBase, kPaleBlue);
  rows.setColor(QPalette::Text, Qt::black);
  ui_->lv_server->setPalette(rows);
  ui_->lv_server->header()->setStyleSheet(
      QString("QHeaderView::section { background-color: %1; color: black; }").arg(kPaleBlue.name()));
  ui_->lv_server->header()->setSectionsClickable(true);
  for (QLineEdit* edit : {ui_->Edit1, ui_->Edit2, ui_->Edit3}) {
    QPalette palette = edit->palette();
    // Only the disabled colour group is changed; an enabled box keeps its normal background.
    palette.setColor(QPalette::Disabled, QPalette::Base, kPaleBlue);
    edit->setPalette(palette);
  }
  QPalette link = ui_->Label7->palette();
  link.setColor(QPalette::WindowText, Qt::blue);
  ui_->Label7->setPalette(link);
  // A label has no click signal, so eventFilter watches for the mouse release on it.
  ui_->Label7->installEventFilter(this);

  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenu1");
  pnNew_ = popup_->addAction("增加站点");
  pnNew_->setObjectName("pnNew");
  pnModify_ = popup_->addAction("修改站点");
  pnModify_->setObjectName("pnModify");
  pnDelete_ = popup_->addAction("删除站点");
  pnDelete_->setObjectName("pnDelete");
  connect(pnNew_, &QAction::triggered, this, [this] { pnInsertClick(); });
  connect(pnModify_, &QAction::triggered, this, [this] { pnModifyClick(); });
  connect(pnDelete_, &QAction::triggered, this, [this] { pnDeleteClick(); });
  connect(ui_->lv_server, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The entries are enabled or greyed just before the menu shows, to match the selection of that
    // moment. The position is relative to the list's viewport, hence the mapping through it.
    PopupMenu1Popup();
    popup_->popup(ui_->lv_server->viewport()->mapToGlobal(at));
  });

  connect(ui_->lv_server, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // There is no current item once the list is empty; the model's selection is then left as it
    // is.
    if (item == nullptr) return;
    model_.SelectSite(ui_->lv_server->indexOfTopLevelItem(item));
    PaintInputs();
  });
  connect(ui_->lv_server->header(), &QHeaderView::sectionClicked, this, [this] {
    // The model does the sorting and the rows are rebuilt from it, because a row's index must stay
    // the index of its site.
    model_.SortSites();
    FillSites();
  });
  connect(ui_->lv_server, &QTreeWidget::itemDoubleClicked, this, [this] {
    // The same two conditions guard Enter in the list: a site is selected and the login button is
    // enabled.
    if (model_.Selected() >= 0 && ui_->Button1->isEnabled()) Button1Click();
  });
  for (QLineEdit* edit : {ui_->Edit1, ui_->Edit2, ui_->Edit3}) {
    // textEdited fires for the user's own edits only, so the setText calls in PaintInputs and
    // TakeInputs do not come back here.
    connect(edit, &QLineEdit::textEdited, this, [this] { TakeInputs(); });
    edit->installEventFilter(this);
  }
  ui_->CheckBox1->installEventFilter(this);
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, [this](bool on) { model_.saveUser = on; });
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] {
    model_.Cancel();
    reject();
  });
  connect(ui_->Button3, &QPushButton::clicked, this, [this] {
    if (model_.hooks.ShowProxyDialog) model_.hooks.ShowProxyDialog();
  });
  connect(ui_->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(ui_->pg, &QTabWidget::currentChanged, this, [this](int index) { pgChange(index); });

  // The configuration is loaded before the tabs, the list and the boxes are built, as these three
  // read the model. The signals are connected by now, so building the tabs can already call
  // pgChange.
  model_.LoadServerConfig();
  BuildPages();
  FillSites();
  Refresh();
}

Tfrm_login2::~Tfrm_login2() { model_.SaveServerConfig(); }

void Tfrm_login2::BuildPages() {
  auto& pages = model_.Pages();
  for (size_t n = 0; n < pages.size(); ++n) {
    // Created without a parent; addTab hands it to the tab widget.
    auto* page = new QWidget;
    page->setObjectName(QString("tab%1").arg(n));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(page);
    // pgChange finds the label by this name, so the two must change together.
    label->setObjectName("PageLink");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    connect(label, &QLabel::linkActivated, this, [this](const QString& url) {
      if (model_.hooks.OpenUrl) model_.hooks.OpenUrl(S(url));
    });
    layout->addWidget(label);
    ui_->pg->addTab(page, platform::ShownText(Q(pages[n].title)));
  }
  // Moving to tab 1 fires pgChange, which visits the first extra page and fills in its label while
  // the window is still being built. showEvent goes back to the login tab.
  if (!pages.empty()) ui_->pg->setCurrentIndex(1);
}

// Tab 0 is the login tab, so tab n shows page n - 1: tab 1 belongs to Pages()[0]. The label stays
// empty until the first visit.
void Tfrm_login2::pgChange(int index) {
  // The extra pages follow the login tab; a page is opened on its first visit only. This
  // system has no browser of its own: the page offers its address to the desktop's.
  if (index < 1 || !model_.VisitPage(static_cast<size_t>(index - 1))) return;
  auto* label = ui_->pg->widget(index)->findChild<QLabel*>("PageLink");
  const std::string& url = model_.Pages()[static_cast<size_t>(index - 1)].url;
  if (label == nullptr) return;
  // An address too long to read is no link: shown plain, cut.
  const QString shown = platform::ShownText(Q(url));
  // Equal lengths mean that ShownText cut nothing off, so the link's target is the full address.
  if (IsWebAddress(url) && shown.size() == Q(url).size()) {
    label->setTextFormat(Qt::RichText);
    // Escaped in both places, so that a quote or an angle bracket in the address cannot end the
    // attribute or start a tag.
    label->setText(QString("<a href=\"%1\">%2</a>").arg(shown.toHtmlEscaped(), shown.toHtmlEscaped()));
  } else {
    label->setTextFormat(Qt::PlainText);
    label->setText(shown);
  }
}

void Tfrm_login2::FillSites() {
  // Clearing the list and setting the current row would otherwise emit currentItemChanged and
  // select sites in the model during the rebuild.
  const QSignalBlocker block(ui_->lv_server);
  ui_->lv_server->clear();
  // Rows follow the order of Sites(), which lets the row index be passed to SelectSite and
  // Selected() be used as a row.
  for (const TSiteRecord& site : model_.Sites()) {
    auto* item = new QTreeWidgetItem(ui_->lv_server, QStringList{Q(site.name)});
    item->setForeground(0, Qt::black);
    item->setBackground(0, kPaleBlue);
  }
  // A negative selection means none; the list then has no current row and the focus stays where it
  // was.
  if (model_.Selected() >= 0) {
    ui_->lv_server->setCurrentItem(ui_->lv_server->topLevelItem(model_.Selected()));
    ui_->lv_server->setFocus();
  }
}

void Tfrm_login2::PaintInputs() {
  // The check box needs the block, as its toggled signal writes to the model; values painted from
  // the model should not be written back while the rest is still being set.
  const QSignalBlocker user(ui_->Edit1), password(ui_->Edit2), group(ui_->Edit3), save(ui_->CheckBox1);
  ui_->Edit1->setText(Q(model_.user));
  ui_->Edit2->setText(Q(model_.password));
  ui_->Edit3->setText(Q(model_.group));
  ui_->CheckBox1->setChecked(model_.saveUser);
}

// Brings the whole login tab in line with the model. It is called after each step that may change
// the model's state, such as a status, an OK click or a new input length.
void Tfrm_login2::Refresh() {
  PaintInputs();
  const bool on = model_.InputsEnabled();
  for (QWidget* control : {static_cast<QWidget*>(ui_->Label1), static_cast<QWidget*>(ui_->Edit1),
                           static_cast<QWidget*>(ui_->Label2), static_cast<QWidget*>(ui_->Edit2),
                           static_cast<QWidget*>(ui_->CheckBox1), static_cast<QWidget*>(ui_->Button3),
                           static_cast<QWidget*>(ui_->Button1), static_cast<QWidget*>(ui_->Button4)}) {
    keySink_->SetEnabled(control, on);
  }
  // A limit below the length of the text already in the box cuts that text.
  ui_->Edit1->setMaxLength(model_.InputLength());
  ui_->Edit2->setMaxLength(model_.InputLength());
  ui_->Gauge1->setValue(model_.Progress());
  ui_->lb_status->setText(Q(model_.StatusText()));
}

void Tfrm_login2::TakeInputs() {
  // The user and group boxes refuse the characters a user name may not hold, typed or pasted.
  for (QLineEdit* edit : {ui_->Edit1, ui_->Edit3}) {
    const QString kept = Q(FilterUserText(S(edit->text())));
    if (kept != edit->text()) {
      const QSignalBlocker block(edit);
      // Moves the cursor back by the number of characters removed. If one refused character is
      // typed after "ab", the cursor is at 3, the size drops from 3 to 2 and the cursor returns to
      // 2. With 3 characters removed and the cursor at 1 the result is -2, which becomes 0.
      const int cursor = edit->cursorPosition() - static_cast<int>(edit->text().size() - kept.size());
      edit->setText(kept);
      edit->setCursorPosition(std::max(cursor, 0));
    }
  }
  model_.user = S(ui_->Edit1->text());
  model_.password = S(ui_->Edit2->text());
  model_.group = S(ui_->Edit3->text());
}

void Tfrm_login2::Prepare(int inputLength) {
  // The limit goes to the model first, because Refresh reads it back from there.
  model_.Prepare(inputLength);
  Refresh();
}

std::optional<TLoginChoice> Tfrm_login2::Choice() const {
  // Both conditions are needed: a closed dialog alone is no login, and without a selected site
  // there is no record to index.
  if (model_.Result() != TLogin2Model::TResult::kOk || model_.Selected() < 0) return std::nullopt;
  const TSiteRecord& site = model_.Sites()[static_cast<size_t>(model_.Selected())];
  return TLoginChoice{site.name, site.ip, site.port, model_.user, model_.password};
}

std::optional<TLoginChoice> Tfrm_login2::Execute(int inputLength) {
  Prepare(inputLength);
  // The return code is ignored, since Choice decides by the model's result.
  exec();
  return Choice();
}

void Tfrm_login2::PostCommStatus(TCommStatus status, int64_t value) {
  QPointer<Tfrm_login2> self(this);
  // The call is queued: this method returns at once and the status is handled later by the event
  // loop of the window's thread. The guarded pointer is null by then if the window is gone.
  QMetaObject::invokeMethod(
      this, [self, status, value] { if (self) self->HandleCommStatus(status, value); }, Qt::QueuedConnection);
}

void Tfrm_login2::HandleCommStatus(TCommStatus status, int64_t value) {
  // A status may open a box, whose loop runs the statuses posted meanwhile: those wait for
  // it and follow in order, so that no status is handled inside another's box.
  waiting_.emplace_back(status, value);
  // A status that arrives while another is being handled is only queued; the loop further up the
  // call stack takes it.
  if (handling_) return;
  handling_ = true;
  while (!waiting_.empty()) {
    // Copied out, as pop_front destroys the entry before the model gets it.
    const auto [next, nextValue] = waiting_.front();
    waiting_.pop_front();
    model_.HandleCommStatus(next, nextValue);
    Refresh();
    // Checked after each status, so the dialog closes on the one that completes the login, even
    // with others still waiting.
    CloseIfDone();
  }
  // Reset before exec() below: the dialog's own loop must be able to handle new statuses, which
  // would otherwise pile up until it closed.
  handling_ = false;
  if (model_.WantsShow() && !isVisible()) {
    // Cleared before the modal loop, so that the same request does not open the window a second
    // time after it closes.
    model_.ClearWantsShow();
    Prepare(model_.InputLength());
    exec();
  }
}

// Asks through the ShowBox hook; true means OK, that is, another attempt.
bool Tfrm_login2::AskRetry(const std::string& text) {
  TLoginBox box;
  box.text = text;
  box.caption = "登录失败";
  box.okCancel = true;
  return model_.hooks.ShowBox(box);
}

std::optional<TLoginChoice> Tfrm_login2::ShowForRetry() {
  // The controls are enabled in the model first, so that the Refresh inside Execute shows them
  // usable again.
  model_.SetEnable(true);
  return Execute(kRetryInputLength);
}

void Tfrm_login2::CloseIfDone() {
  // accept() is for a visible dialog only; a login that completes with the window hidden leaves
  // just its result in the model.
  if (model_.Result() == TLogin2Model::TResult::kOk && isVisible()) accept();
}

void Tfrm_login2::Button1Click() {
  // The boxes are read once more before Ok(), so the model works with what the user sees.
  TakeInputs();
  const TLogin2Model::TFocus focus = model_.Ok();
  Refresh();
  // The focus comes after Refresh, which sets the enabled state: a disabled widget takes no focus.
  if (focus == TLogin2Model::TFocus::kUser) ui_->Edit1->setFocus();
  if (focus == TLogin2Model::TFocus::kPassword) ui_->Edit2->setFocus();
}

void Tfrm_login2::Button4Click() {
  model_.Offline();
  Refresh();
  accept();
}

void Tfrm_login2::PopupMenu1Popup() {
  const bool selected = model_.Selected() >= 0;
  pnModify_->setEnabled(selected);
  pnDelete_->setEnabled(selected);
}

void Tfrm_login2::pnInsertClick() {
  std::string name, ip;
  int port = kDefaultSitePort;
  // A cancelled dialog ends here, before the model or the list is touched.
  if (!RunSiteDialog("增加站点", name, port, ip)) return;
  model_.AddSite(name, ip, static_cast<uint16_t>(port));
  FillSites();
}

void Tfrm_login2::pnModifyClick() {
  if (model_.Selected() < 0) return;
  // A copy, not a reference: the modal dialog runs an event loop, in which the site list may
  // change.
  const TSiteRecord site = model_.Sites()[static_cast<size_t>(model_.Selected())];
  std::string name = site.name, ip = site.ip;
  int port = site.port;
  if (!RunSiteDialog("修改站点", name, port, ip)) return;
  model_.ModifySite(name, ip, static_cast<uint16_t>(port));
  FillSites();
}

void Tfrm_login2::pnDeleteClick() {
  if (model_.DeleteSite()) FillSites();
}

void Tfrm_login2::showEvent(QShowEvent* event) {
  model_.SetVisible(true);
  model_.Shown();
  // Each showing starts on the login tab; pgChange returns at once for index 0.
  ui_->pg->setCurrentIndex(0);
  QDialog::showEvent(event);
}

void Tfrm_login2::hideEvent(QHideEvent* event) {
  model_.SetVisible(false);
  QDialog::hideEvent(event);
}

void Tfrm_login2::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ui_->lv_server->hasFocus()) {
    if (ui_->Button1->isEnabled() && model_.Selected() >= 0) Button1Click();
    // Returns even when no login was started, so that Enter in the list does not reach QDialog and
    // press its default button.
    return;
  }
  if (key == Qt::Key_Escape) {
    // QDialog would only reject on Escape; the model has to be told as well, just as the cancel
    // button does.
    model_.Cancel();
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Tfrm_login2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Label7 && event->type() == QEvent::MouseButtonRelease) {
    model_.OpenAccountPage();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter in an input or the check box moves on to the next control. The site list has no such
    // filter set here, so its Enter is left to keyPressEvent.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The borderless window is dragged by any free point of it.
void Tfrm_login2::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    // The offset of the pointer from the window's corner. With the window at (100, 50) and a press
    // at (130, 60) it is (30, 10); a pointer at (230, 160) then moves the window to (200, 150).
    dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(event);
}

void Tfrm_login2::mouseMoveEvent(QMouseEvent* event) {
  // The left button must still be held; the flag alone does not move the window.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragFrom_);
  QDialog::mouseMoveEvent(event);
}

void Tfrm_login2::resizeEvent(QResizeEvent* event) {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4.5, 4.5);
  // The mask has the size of the window at this moment, so it is built anew on every resize; it
  // cuts the corners round.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
  QDialog::resizeEvent(event);
}

}  // namespace qerno::service
