/*
 * Two dialogs that let the user pick one day or a span of days for a chart. Their widgets are
 * limited to the chart range and start on the market's current day, and their getters test the
 * choice again, returning nullopt when it doesn't hold. In the span dialog the state of the
 * button, the click and the result all go through Dates(), so they can't disagree.
 */
#include "mainwin/dialogs/date_pickers.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QPushButton>

#include "quotechannel/store/trading_day.h"
#include "ui_form_rect_sel.h"
#include "ui_frm_select_date.h"

namespace qerno::mainwin {

namespace {

// Today as the market has it (the server's clock, a weekend back on Friday), never the PC's
// calendar.
QDate MarketToday() {
  // The day is a decimal number yyyymmdd: 20240315 splits into 2024, 3 and 15. A number that makes
  // no chart date, such as 0, comes back as a null QDate.
  const int32_t day = channel::MarketTradingDay();
  const QDate date(day / 10000, day / 100 % 100, day % 100);
  return IsChartDate(date) ? date : QDate();
}

}  // namespace

bool IsChartDate(const QDate& date) { return date.isValid() && date >= kFirstChartDate && date <= kLastChartDate; }

bool IsChartDateSpan(const QDate& start, const QDate& end) {
  return IsChartDate(start) && IsChartDate(end) && start <= end;
}

TfrmSelectDate::TfrmSelectDate(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::frmSelectDate>()) {
  ui_->setupUi(this);
  ui_->MonthCalendar1->setDateRange(kFirstChartDate, kLastChartDate);
  ui_->MonthCalendar1->setLocale(QLocale(QLocale::Chinese, QLocale::China));
}

TfrmSelectDate::~TfrmSelectDate() = default;

// Each showing selects the market's day again, so an earlier choice is not kept.
void TfrmSelectDate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TfrmSelectDate::FormActivate() { ui_->MonthCalendar1->setSelectedDate(MarketToday()); }

std::optional<QDate> TfrmSelectDate::SelectedDate() const {
  const QDate date = ui_->MonthCalendar1->selectedDate();
  if (!IsChartDate(date)) return std::nullopt;
  return date;
}

TForm_RectSel::TForm_RectSel(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::Form_RectSel>()) {
  ui_->setupUi(this);
  for (QDateEdit* edit : {ui_->DateTimePicker1, ui_->DateTimePicker2}) {
    edit->setDateRange(kFirstChartDate, kLastChartDate);
    // Set before the signal is connected, hence the explicit Check() at the end of the
    // constructor. Nothing resets these dates on showing, so a reused dialog keeps its last span.
    edit->setDate(MarketToday());
    connect(edit, &QDateEdit::dateChanged, this, &TForm_RectSel::Check);
  }
  // 确定 answers Yes, and only for a span that can be drawn.
  connect(ui_->Button1, &QPushButton::clicked, this, [this] {
    if (Dates()) done(QDialog::Accepted);
  });
  Check();
}

TForm_RectSel::~TForm_RectSel() = default;

void TForm_RectSel::Check() { ui_->Button1->setEnabled(Dates().has_value()); }

std::optional<std::pair<QDate, QDate>> TForm_RectSel::Dates() const {
  const QDate start = ui_->DateTimePicker1->date();
  const QDate end = ui_->DateTimePicker2->date();
  if (!IsChartDateSpan(start, end)) return std::nullopt;
  return std::pair(start, end);
}

}  // namespace qerno::mainwin
