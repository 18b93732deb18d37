#pragma once
// The trading window's lists of server data (orders, positions, funds, fills, the history
// grid, the message list) as Qt item models that read the trading model's own rows where
// they lie. A view asks only for the rows it draws, so showing a table of any size costs
// the GUI thread the rows on screen, not the rows in the table: there is no item per row
// to build, colour or delete.
//
// The rows belong to the trading model and may change in place between two refreshes of
// the window; every read is checked against the rows as they are at that moment, and the
// row count the view was told changes only in Show.
#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trading/table_reply.h"

class QTableView;

namespace qerno::trading {

// A table reply's columns and rows: column 0 is a row's caption, column k its cell k - 1;
// cells beyond the columns are not shown. No columns show as one column without a caption.
class TTableRowsModel final : public QAbstractTableModel {
 public:
  // A row's text colour, from the row's own state; none: the view's own.
  using RowColour = std::function<std::optional<QColor>(size_t row)>;
  // What Show changed in what the views know.
  enum class TShown { kSameRows, kRowCount, kReset };

  explicit TTableRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows rows under columns from now on. Both must stay where they are until the next
  // Show (members of the trading model do). salt stands for what else the look depends
  // on: other columns or another salt reset the model; another row count inserts or
  // removes rows at the end. The texts shown are read at each paint.
  TShown Show(const std::vector<std::string>& columns, const std::vector<TTableRow>& rows, uint64_t salt,
              RowColour colour);
  // A print of the table as it is now (columns, salt, every row's texts), to tell whether
  // it changed between two moments.
  uint64_t Print() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<std::string> columns_;
  QStringList headers_;
  uint64_t salt_ = 0;
  const std::vector<TTableRow>* rows_ = nullptr;
  int count_ = 0;  // the rows the views know
  RowColour colour_;
};

// A table view showing a table of the trading model through a TTableRowsModel, as a list
// of whole rows (no grid, no row numbers, rows as high as a list's), with the rule for the
// user's selection: a refresh that brings the same table keeps it; any other drops it,
// since the row under it may now be another order or position, and a cancel or a close
// must never act on a row the user did not choose. Telling the two apart reads every row,
// so it is done only while the list has a selected or current row.
//
// A table view, not a tree view: a tree view lays out every row when the rows change,
// a table view with rows of one height only the rows it draws.
class TTableList : public QObject {
 public:
  // Sets the view's model and look; the list lives as long as the view (its parent).
  explicit TTableList(QTableView* view);
  void Show(const std::vector<std::string>& columns, const std::vector<TTableRow>& rows, uint64_t salt = 0,
            TTableRowsModel::RowColour colour = {});
  TTableRowsModel& Model() { return *model_; }

 private:
  bool Chosen() const;
  void SelectionChanged();

  QTableView* view_;
  TTableRowsModel* model_;
  // The table's print when the selection was made (or last kept); none without one.
  std::optional<uint64_t> chosenPrint_;
  bool showing_ = false;
};

// The history grid: its cells, the caption row bold when there are data rows below it.
class THistoryGridModel final : public QAbstractTableModel {
 public:
  explicit THistoryGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  // The grid must stay where it is until the next Show.
  void Show(const THistoryGrid& grid);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const THistoryGrid* grid_ = nullptr;
  int rows_ = 0, columns_ = 0;
};

// The message list: lines that only ever come in at the top, newest first.
class TMessageListModel final : public QAbstractListModel {
 public:
  explicit TMessageListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  // The lines must stay where they are until the next Show. Lines added since the last
  // Show are inserted at the top; fewer lines than before reset the list.
  void Show(const std::deque<std::string>& lines);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  const std::deque<std::string>* lines_ = nullptr;
  int count_ = 0;
};

}  // namespace qerno::trading
