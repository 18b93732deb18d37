#pragma once
// The date pickers of the chart menus: TfrmSelectDate ("选择日期", one day) and
// TForm_RectSel ("区域选择", a span). Only days the history files can name are offered:
// their keys are DOS date-times, 1980 to 2107.
#include <QDate>
#include <QDialog>

#include <memory>
#include <optional>
#include <utility>

namespace Ui {
class frmSelectDate;
class Form_RectSel;
}

namespace qerno::mainwin {

inline const QDate kFirstChartDate{1980, 1, 1};
inline const QDate kLastChartDate{2107, 12, 31};

bool IsChartDate(const QDate& date);
// A span of chart dates, its start not after its end.
bool IsChartDateSpan(const QDate& start, const QDate& end);

class TfrmSelectDate : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSelectDate(QWidget* parent = nullptr);
  ~TfrmSelectDate() override;
  Ui::frmSelectDate& Form() { return *ui_; }
  // FormActivate: the calendar on today's date.
  void FormActivate();
  // The chosen day; nullopt when it is no chart date.
  std::optional<QDate> SelectedDate() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::frmSelectDate> ui_;
};

class TForm_RectSel : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_RectSel(QWidget* parent = nullptr);
  ~TForm_RectSel() override;
  Ui::Form_RectSel& Form() { return *ui_; }
  // The two days; nullopt unless both are chart dates with the start first.
  std::optional<std::pair<QDate, QDate>> Dates() const;

 private:
  void Check();
  std::unique_ptr<Ui::Form_RectSel> ui_;
};

}  // namespace qerno::mainwin
