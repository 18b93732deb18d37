/*
 * Edits the lines drawn on charts, the named sets they are kept in and the indicator definitions
 * behind them. Open hands the charts to the model and builds one tab for each; after that,
 * handlers pass input to the model and the Show methods refill the widgets from it. Those refills
 * block the signals that would otherwise be taken for user edits. The definition page works
 * differently: its fields live only in the widgets until Button5 runs ReadDefinition and saves.
 */
#include "pagemodules/ui/frm_lines.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QSignalBlocker>

#include "charts/easy_graph.h"
#include "charts/param_editor.h"
#include "platform/ui/plain_text.h"
#include "ui_frm_lines.h"

namespace qerno::pagemodules {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
// Red sits in the lowest byte: 0x000080 gives red 128 with no green or blue, and 0xFF0000 gives
// pure blue.
QColor Bgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QIcon Swatch(uint32_t bgr) {
  QPixmap pixmap(20, 12);
  pixmap.fill(Bgr(bgr));
  // A one-pixel outline reaches one pixel past the given width and height, so 19 by 11 frames the
  // whole 20 by 12 swatch.
  QPainter(&pixmap).drawRect(0, 0, 19, 11);
  return QIcon(pixmap);
}

// The position in this list is the style number passed to SetDrawStyle and read back from
// Controls.DrawStyle, so the order must not change.
const char* const kDrawStyles[charts::kDrawStyleItems] = {
    "连续线", "点", "竖线", "颜色竖线(大于0红，小于0绿)", "K线", "栅条", "自画线", "宝塔线", "美国k线", "颜色矩形", "新价线形"};
// The position is the Field code kept in a definition's slots; 收盘价, for example, is stored as 1.
// Reordering would change the meaning of saved definitions.
const char* const kFields[charts::kFieldItems] = {"记录数", "收盘价", "开盘价", "最高价", "最低价",
                                                  "成交量", "持仓量", "成交金额", "上次计算结果"};
// The colours of the colour box, as $00BBGGRR.
const uint32_t kColors[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                            0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

}  // namespace

TfrmLines::TfrmLines(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::frmLines>()) {
  ui_->setupUi(this);
  // Names and captions of the stored indicators show as they stand.
  platform::MakeLabelsPlain(this);
  resize(580, 490);
  // Messages go through this function object, so a caller can replace the box with something else.
  ShowMessage = [this](const QString& text) { platform::PlainBox(this, QMessageBox::Warning, windowTitle(), text); };
  // A paste takes no more than the definition's field keeps.
  ui_->mmDesc->SetMaxLength(static_cast<qsizetype>(charts::kDescriptionBytes));
  ui_->mmDesc->TooLong = [this] {
    if (ShowMessage) ShowMessage("公式描述不能超过 " + QString::number(charts::kDescriptionBytes) + " 字节");
  };
  ui_->mmFunc->SetMaxLength(static_cast<qsizetype>(charts::kFormulaBytes));
  ui_->mmFunc->TooLong = [this] {
    if (ShowMessage) ShowMessage(QString::fromStdString(charts::FormulaTooLongText()));
  };
  for (const char* style : kDrawStyles) ui_->comboxDrawStyle->addItem(style);
  for (QComboBox* box : findChildren<QComboBox*>()) {
    // Only the combo boxes carrying a tag choose a slot's field; ShowDefinition and ReadDefinition
    // use the same tag to find the slot.
    if (box->property("tag").isValid()) {
      for (const char* field : kFields) box->addItem(field);
    }
  }
  // The raw colour travels as item data: the activated handler reads it back with toUInt, and
  // ShowControls searches for it with findData.
  for (uint32_t c : kColors) ui_->ColorComboBox1->addItem(Swatch(c), QString(), c);

  auto* addAction = new QAction("添加", ui_->EGLegendList1);
  addAction->setShortcut(Qt::Key_Insert);
  auto* deleteAction = new QAction("删除", ui_->EGLegendList1);
  deleteAction->setShortcut(Qt::Key_Delete);
  ui_->EGLegendList1->addAction(addAction);
  ui_->EGLegendList1->addAction(deleteAction);
  auto add = [this] {
    if (!model_.AddLine()) {
      ShowMessage("请先选择画图函数和画图方式");
      return;
    }
    ShowLegend();
  };
  auto remove = [this] {
    model_.DeleteLine();
    ShowLegend();
    ShowControls();
  };
  connect(addAction, &QAction::triggered, this, add);
  connect(deleteAction, &QAction::triggered, this, remove);
  connect(ui_->Button1, &QPushButton::clicked, this, add);
  connect(ui_->Button3, &QPushButton::clicked, this, remove);
  connect(ui_->Button4, &QPushButton::clicked, this, [this] { done(1); });

  connect(ui_->EGLegendList1, &QListWidget::currentRowChanged, this, [this](int row) {
    model_.SelectRow(row);
    ShowControls();
  });
  connect(ui_->EGLegendList1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    charts::TEasyGraph* chart = model_.Chart();
    const int row = ui_->EGLegendList1->row(item);
    // Covers an item that is no longer in the list, whose row is -1, and a chart with fewer series
    // than the list has rows.
    if (chart == nullptr || row < 0 || row >= chart->Series.Count()) return;
    // Visibility is set directly on the chart's series, not through the model, so the chart has to
    // be asked to repaint here.
    chart->Series.GetItem(row).SetVisible(item->checkState() == Qt::Checked);
    chart->RepaintSeries();
  });
  connect(ui_->ColorComboBox1, &QComboBox::activated, this, [this](int i) {
    model_.SetColor(ui_->ColorComboBox1->itemData(i).toUInt());
    ShowLegend();
  });
  connect(ui_->comboxDrawStyle, &QComboBox::activated, this, [this](int i) { model_.SetDrawStyle(i); });
  connect(ui_->edtSymbol, &QLineEdit::textEdited, this, [this](const QString& text) { model_.SetMark(text.toStdString()); });
  connect(ui_->comboxDrawFunc, &QComboBox::activated, this, [this](int i) {
    // The refresh follows even when an error was reported, so the widgets show what the model now
    // holds rather than the rejected choice.
    Report(model_.SetDrawFunc(i));
    ShowLegend();
    ShowControls();
  });
  connect(ui_->sedtDrawParam1, &QSpinBox::valueChanged, this, [this] { ParamsChanged(); });
  // The second and third parameters are sent only when editing ends, while the first also follows
  // each change of value.
  for (QSpinBox* box : {ui_->sedtDrawParam1, ui_->sedtDrawParam2, ui_->sedtDrawParam3}) {
    connect(box, &QSpinBox::editingFinished, this, [this] { ParamsChanged(); });
  }
  connect(ui_->Button2, &QPushButton::clicked, this, [this] {
    // Sends the numbers now in the boxes, so that Modify does not depend on editingFinished having
    // arrived first.
    ParamsChanged();
    Report(model_.Modify());
    ShowLegend();
  });
  for (QCheckBox* box : {ui_->chkboxMainPic, ui_->chkboxFixed, ui_->chkboxKeyboard}) {
    connect(box, &QCheckBox::clicked, this, [this, box](bool on) { model_.SetSwitch(box->property("tag").toInt(), on); });
  }

  // A set is loaded when one is picked from the list or "取出" is pressed, never while a
  // new name is being typed.
  connect(ui_->comboxZBName, &QComboBox::activated, this, [this](int i) {
    Report(model_.LoadSet(ui_->comboxZBName->itemText(i).toStdString()));
    ShowLegend();
    ShowControls();
  });
  connect(ui_->comboxZBName, &QComboBox::editTextChanged, this,
          [this](const QString& text) { model_.SetNameText = text.toStdString(); });
  connect(ui_->Button7, &QPushButton::clicked, this, [this] {
    Report(model_.LoadSet(ui_->comboxZBName->currentText().toStdString()));
    ShowLegend();
    ShowControls();
  });
  connect(ui_->Button8, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, "名字", "新增指标组合名字", QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    if (!model_.AddSetName(name.toStdString())) {
      ShowMessage("指标名字不能作为文件名: " + name);
      return;
    }
    ShowLists();
  });
  connect(ui_->Button6, &QPushButton::clicked, this, [this] {
    // Takes the name as it stands in the box, whether it was picked or typed, before the set is
    // saved.
    model_.SetNameText = ui_->comboxZBName->currentText().toStdString();
    Report(model_.SaveSharedSet());
    ShowLists();
  });
  connect(ui_->Button_SaveSpecialPage, &QPushButton::clicked, this, [this] { model_.SaveSpecialPage(); });
  connect(ui_->TabControl_EasyGraphSel, &QTabBar::currentChanged, this, [this](int tab) {
    if (model_.SelectChartTab(tab)) ShowAll();
  });

  connect(ui_->ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    model_.ShowDefinition(ui_->ListBox1->row(item));
    ShowDefinition();
    ShowControls();
  });
  connect(ui_->Button5, &QPushButton::clicked, this, [this] {
    // Must come before SaveDefinition; otherwise the model would save the definition without the
    // edits made on the page.
    ReadDefinition();
    Report(model_.SaveDefinition());
    ShowLists();
  });
  // One unacceptable entry empties the whole field, not just the last character. The signal is
  // textEdited, which clear() does not emit, so clearing does not run the check again.
  connect(ui_->edtFunID, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (charts::TLinesEditor::FunctionNumberAcceptable(text.toStdString())) return;
    QApplication::beep();
    ui_->edtFunID->clear();
  });
  ui_->Label_Func->installEventFilter(this);
}

TfrmLines::~TfrmLines() = default;

void TfrmLines::Open(charts::TEasyGraph& chart, const std::vector<charts::TEasyGraph*>& otherCharts) {
  model_.Open(chart, otherCharts);
  {
    // Removing and adding tabs moves the current index, which would call SelectChartTab in the
    // middle of the rebuild.
    const QSignalBlocker blocker(ui_->TabControl_EasyGraphSel);
    while (ui_->TabControl_EasyGraphSel->count() > 0) ui_->TabControl_EasyGraphSel->removeTab(0);
    for (size_t i = 0; i < model_.EditCharts.size(); ++i) ui_->TabControl_EasyGraphSel->addTab("图形" + QString::number(i + 1));
    ui_->TabControl_EasyGraphSel->setCurrentIndex(0);
  }
  ShowAll();
}

void TfrmLines::ShowAll() {
  // Each full refresh, including one after a tab change, returns to the first page. The lists are
  // filled before ShowControls, which needs the function box's items to select one by index.
  ui_->PageControl1->setCurrentIndex(0);
  setWindowTitle(Q(model_.Caption));
  ShowLists();
  ShowLegend();
  ShowControls();
  const QSignalBlocker b0(ui_->chkboxMainPic), b1(ui_->chkboxKeyboard), b2(ui_->chkboxFixed);
  ui_->chkboxMainPic->setChecked(model_.MainPic);
  ui_->chkboxKeyboard->setChecked(model_.AcceptKeyBoard);
  ui_->chkboxFixed->setChecked(model_.FixedDisplay);
}

void TfrmLines::ShowLists() {
  // Clearing the set box would otherwise send an empty text through editTextChanged and wipe
  // SetNameText before it is looked up below.
  const QSignalBlocker b0(ui_->comboxDrawFunc), b1(ui_->comboxZBName);
  ui_->comboxDrawFunc->clear();
  ui_->ListBox1->clear();
  for (const std::string& name : model_.DefinitionNames) {
    ui_->comboxDrawFunc->addItem(Q(name));
    ui_->ListBox1->addItem(Q(name));
  }
  ui_->comboxZBName->clear();
  for (const std::string& name : model_.SetNames) ui_->comboxZBName->addItem(Q(name));
  const int set = ui_->comboxZBName->findText(Q(model_.SetNameText));
  ui_->comboxZBName->setCurrentIndex(set);
  // A name that is not in the list is kept as typed text, since selecting index -1 leaves the box
  // without one.
  if (set < 0) ui_->comboxZBName->setEditText(Q(model_.SetNameText));
  ui_->comboxDrawFunc->setCurrentIndex(model_.Controls.DefIndex);
}

void TfrmLines::ShowLegend() {
  // Filling the list changes items and the current row; unblocked, that would switch series
  // visibility and move the model's selection.
  const QSignalBlocker blocker(ui_->EGLegendList1);
  ui_->EGLegendList1->clear();
  const std::vector<std::string> rows = model_.LegendRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i describes series i, so LegendRows must stay in the order of the chart's series and
    // return no more rows than there are series.
    const charts::TPoints& line = model_.Chart()->Series.GetItem(static_cast<int>(i));
    auto* item = new QListWidgetItem(Swatch(line.Color()), rows[i].empty() ? "----" : Q(rows[i]), ui_->EGLegendList1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(line.Visible() ? Qt::Checked : Qt::Unchecked);
  }
  ui_->EGLegendList1->setCurrentRow(model_.SelectedRow);
}

void TfrmLines::ShowControls() {
  const charts::TLineControls& c = model_.Controls;
  // Without these, setting the first spin box would run ParamsChanged while the other two still
  // show the previous line's numbers, and those would go to the model.
  const QSignalBlocker b0(ui_->ColorComboBox1), b1(ui_->comboxDrawStyle), b2(ui_->comboxDrawFunc), b3(ui_->sedtDrawParam1),
      b4(ui_->sedtDrawParam2), b5(ui_->sedtDrawParam3), b6(ui_->edtSymbol);
  int color = ui_->ColorComboBox1->findData(c.Color);
  // A line may use a colour outside the sixteen listed. It is added as a new item, which stays in
  // the box and is found by findData next time.
  if (color < 0) {
    ui_->ColorComboBox1->addItem(Swatch(c.Color), QString(), c.Color);
    color = ui_->ColorComboBox1->count() - 1;
  }
  ui_->ColorComboBox1->setCurrentIndex(color);
  ui_->comboxDrawStyle->setCurrentIndex(c.DrawStyle);
  ui_->edtSymbol->setText(Q(c.Mark));
  ui_->comboxDrawFunc->setCurrentIndex(c.DefIndex);
  ui_->sedtDrawParam1->setValue(c.P1);
  ui_->sedtDrawParam2->setValue(c.P2);
  ui_->sedtDrawParam3->setValue(c.P3);
  ui_->Label_Param2->setText(Q(c.Param2Label));
  ui_->Label_Param3->setText(Q(c.Param3Label));
}

void TfrmLines::ParamsChanged() {
  // An empty first box holds no number to send, so all three parameters stay as the model has
  // them.
  if (ui_->sedtDrawParam1->text().isEmpty()) return;
  model_.SetParams(ui_->sedtDrawParam1->value(), ui_->sedtDrawParam2->value(), ui_->sedtDrawParam3->value());
}

void TfrmLines::ShowDefinition() {
  const charts::TDefinitionForm& d = model_.Definition;
  ui_->edtGsName->setText(Q(d.Name));
  ui_->mmDesc->setPlainText(Q(d.Description));
  ui_->mmFunc->setPlainText(Q(d.Formula));
  ui_->edtFunID->setText(Q(d.FunctionNumber));
  for (QWidget* control : findChildren<QWidget*>()) {
    const QVariant tag = control->property("tag");
    if (!tag.isValid()) continue;
    const int t = tag.toInt();
    // The tens digit of a tag picks the part (1 Func, 2 Field, 3 Count) and the units digit the
    // slot, so tag 23 is the Field of slot 3. Units digits must stay within Slots; tags outside 10
    // to 35 are ignored.
    if (t < 10 || t > 35) continue;
    const channel::TIndicatorSlot& slot = d.Slots[static_cast<size_t>(t % 10)];
    const int32_t value = t < 20 ? slot.Func : t < 30 ? slot.Field : slot.Count;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(QString::number(value));
    // A Field code the box has no item for shows no item and stays as it is.
    if (auto* box = qobject_cast<QComboBox*>(control)) box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
  }
}

void TfrmLines::ReadDefinition() {
  charts::TDefinitionForm& d = model_.Definition;
  d.Name = ui_->edtGsName->text().toStdString();
  d.Description = ui_->mmDesc->toPlainText().toStdString();
  d.Formula = ui_->mmFunc->toPlainText().toStdString();
  d.FunctionNumber = ui_->edtFunID->text().toStdString();
  for (QWidget* control : findChildren<QWidget*>()) {
    const QVariant tag = control->property("tag");
    if (!tag.isValid()) continue;
    const int t = tag.toInt();
    if (t < 10 || t > 35) continue;
    channel::TIndicatorSlot& slot = d.Slots[static_cast<size_t>(t % 10)];
    int32_t& target = t < 20 ? slot.Func : t < 30 ? slot.Field : slot.Count;
    // Text that does not parse as an integer is stored as 0.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) target = charts::ParseIntegerText(edit->text().toStdString()).value_or(0);
    // A box showing no item leaves the slot untouched. With the nine entries of kFields, a Field
    // code of 12 shows as blank and is still 12 after saving.
    if (auto* box = qobject_cast<QComboBox*>(control); box != nullptr && box->currentIndex() >= 0) target = box->currentIndex();
  }
}

void TfrmLines::Report(const std::optional<std::string>& error) {
  // No value means success, so results can be passed in without a check at the call.
  if (error && ShowMessage) ShowMessage(Q(*error));
}

bool TfrmLines::eventFilter(QObject* watched, QEvent* event) {
  // The label has no double-click signal of its own, so its event is caught here and its tooltip
  // text is opened in a message box.
  if (watched == ui_->Label_Func && event->type() == QEvent::MouseButtonDblClick) {
    QMessageBox::information(this, "提示", ui_->Label_Func->toolTip());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qerno::pagemodules
