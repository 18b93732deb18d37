/*
 * Feeds Qt views from tables, a history grid and a message list that live elsewhere. Each model
 * keeps a pointer to its data and the row count it last announced; Show compares the new data with
 * these and signals a reset, an insertion, a removal or a change, while data() converts a text
 * only when the view asks for it. TTableList sits on top of the table model and compares a hash of
 * the whole table across refreshes to decide whether the user's selection may stay.
 */
#include "trading/ui/list_models.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QBrush>
#include <QFont>
#include <QItemSelectionModel>
#include <algorithm>
#include <climits>

#include "platform/shown_text.h"

namespace qerno::trading {

namespace {

// Every text of these lists is the server's: a cell of megabytes is cut before the view
// lays it out, as every text from a peer is.
QString Q(const std::string& text) {
  return QString::fromStdString(platform::ShownWhole(text) ? text : platform::ShownText(text));
}

// The count a view can hold: Qt counts rows in int.
int ViewCount(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

// FNV-1a, every text with its length so that no two tables read alike.
class TPrint {
 public:
  void Mix(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      value_ ^= bytes[i];
      value_ *= 1099511628211ull;
    }
  }
  // Hashes the number's bytes as they lie in memory, so prints are comparable within one running
  // process and are not a format to store.
  void Number(uint64_t n) { Mix(&n, sizeof n); }
  // Without the length, the cells "ab", "c" and "a", "bc" would feed the same bytes; with it they
  // feed 2ab1c and 1a2bc.
  void Text(const std::string& t) {
    Number(t.size());
    Mix(t.data(), t.size());
  }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 14695981039346656037ull;
};

}  // namespace

TTableRowsModel::TShown TTableRowsModel::Show(const std::vector<std::string>& columns,
                                              const std::vector<TTableRow>& rows, uint64_t salt, RowColour colour) {
  const int count = ViewCount(rows.size());
  // The rows are compared by address and the columns by content. Another vector resets the model
  // even if its rows are equal, while new contents in the same vector do not.
  if (&rows != rows_ || columns != columns_ || salt != salt_) {
    beginResetModel();
    columns_ = columns;
    headers_.clear();
    for (const std::string& c : columns_) headers_ << Q(c);
    salt_ = salt;
    rows_ = &rows;
    colour_ = std::move(colour);
    count_ = count;
    endResetModel();
    return TShown::kReset;
  }
  colour_ = std::move(colour);
  if (count == count_) return TShown::kSameRows;
  // Where the rows came or went is not known (a list of the newest first grows at the
  // top): the rows the view already has are read again at the next paint either way.
  if (count > count_) {
    // Qt wants the first and last new row, both inclusive, and the count changed between begin and
    // end: going from 3 rows to 5 announces rows 3 to 4. Removal mirrors this, so going from 5 to
    // 3 also names rows 3 to 4.
    beginInsertRows({}, count_, count - 1);
    count_ = count;
    endInsertRows();
  } else {
    beginRemoveRows({}, count, count_ - 1);
    count_ = count;
    endRemoveRows();
  }
  return TShown::kRowCount;
}

// Covers the full texts and the vector's present size, not the cut texts or count_, so a change
// beyond what a cell displays still changes the print. The cost grows with the whole table.
uint64_t TTableRowsModel::Print() const {
  TPrint print;
  print.Number(salt_);
  print.Number(columns_.size());
  for (const std::string& c : columns_) print.Text(c);
  if (rows_ == nullptr) return print.Value();
  print.Number(rows_->size());
  for (const TTableRow& row : *rows_) {
    print.Number(row.cells.size());
    print.Text(row.caption);
    for (const std::string& cell : row.cells) print.Text(cell);
  }
  return print.Value();
}

int TTableRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int TTableRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(headers_.size()));
}

QVariant TTableRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || rows_ == nullptr || index.row() >= count_) return {};
  const auto row = static_cast<size_t>(index.row());
  // count_ is what the views were told at the last Show; the vector may have shrunk since then,
  // and such a row reads as blank until the next Show.
  if (row >= rows_->size()) return {};
  if (role == Qt::DisplayRole) {
    const TTableRow& r = (*rows_)[row];
    return index.column() == 0 ? Q(r.caption) : Q(r.Cell(static_cast<size_t>(index.column()) - 1));
  }
  if (role == Qt::ForegroundRole && colour_) {
    if (const auto c = colour_(row)) return QBrush(*c);
  }
  return {};
}

QVariant TTableRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return section >= 0 && section < headers_.size() ? headers_[section] : QString();
}

Qt::ItemFlags TTableRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

TTableList::TTableList(QTableView* view) : QObject(view), view_(view), model_(new TTableRowsModel(this)) {
  view_->setModel(model_);
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setCornerButtonEnabled(false);
  view_->setTabKeyNavigation(false);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* columns = view_->horizontalHeader();
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setHighlightSections(false);
  columns->setStretchLastSection(true);
  // Rows as high as the style makes a list's line of text.
  QStyleOptionViewItem line;
  line.initFrom(view_);
  line.font = view_->font();
  line.fontMetrics = view_->fontMetrics();
  line.features = QStyleOptionViewItem::HasDisplay;
  line.text = "测";
  const int height = view_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), view_).height();
  QHeaderView* rows = view_->verticalHeader();
  rows->hide();
  // Lets the measured height apply even where the header's own minimum would be larger.
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(height);
  // setModel gives the view a new selection model, so these connections must come after it and
  // would not follow a later setModel.
  QItemSelectionModel* selection = view_->selectionModel();
  connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  connect(selection, &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
}

bool TTableList::Chosen() const {
  // A current row counts even when nothing is selected, which is why both signals are connected.
  const QItemSelectionModel* selection = view_->selectionModel();
  return selection->hasSelection() || selection->currentIndex().isValid();
}

void TTableList::SelectionChanged() {
  // Show clears the selection itself, and the signals from that must not take or drop a print
  // halfway through a refresh.
  if (showing_) return;
  if (!Chosen()) {
    chosenPrint_.reset();
  } else if (!chosenPrint_) {
    // The table as the user saw it when choosing.
    chosenPrint_ = model_->Print();
  }
}

void TTableList::Show(const std::vector<std::string>& columns, const std::vector<TTableRow>& rows, uint64_t salt,
                      TTableRowsModel::RowColour colour) {
  showing_ = true;
  // The model must take the new rows first, because Print below has to read the refreshed table.
  const TTableRowsModel::TShown shown = model_->Show(columns, rows, salt, std::move(colour));
  if (shown == TTableRowsModel::TShown::kReset || !Chosen()) {
    chosenPrint_.reset();  // a reset drops the selection itself
  } else if (shown == TTableRowsModel::TShown::kRowCount) {
    view_->selectionModel()->clear();
    chosenPrint_.reset();
  } else if (const uint64_t now = model_->Print(); now != chosenPrint_) {
    // clear() drops the current index along with the selection, so Chosen() is false afterwards.
    view_->selectionModel()->clear();
    chosenPrint_.reset();
  } else {
    chosenPrint_ = now;
  }
  // Rows changed in place are read again when drawn.
  view_->viewport()->update();
  showing_ = false;
}

void THistoryGridModel::Show(const THistoryGrid& grid) {
  const int rows = ViewCount(grid.rows), columns = ViewCount(grid.columns);
  if (grid_ != &grid || rows != rows_ || columns != columns_) {
    beginResetModel();
    grid_ = &grid;
    rows_ = rows;
    columns_ = columns;
    endResetModel();
    return;
  }
  // With the same grid and size, the whole area is announced as changed, since no record is kept
  // of which cells differ. An empty grid has no corner indexes to name, hence the check.
  if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

int THistoryGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int THistoryGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant THistoryGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || grid_ == nullptr || index.row() >= rows_ || index.column() >= columns_) return {};
  const auto row = static_cast<size_t>(index.row()), column = static_cast<size_t>(index.column());
  if (role == Qt::DisplayRole) return Q(grid_->Cell(row, column));
  if (role == Qt::FontRole && row == 0 && grid_->rows > 1) {
    // The caption row stays fixed in look: bold.
    QFont font;
    font.setBold(true);
    return font;
  }
  return {};
}

Qt::ItemFlags THistoryGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TMessageListModel::Show(const std::deque<std::string>& lines) {
  const int count = ViewCount(lines.size());
  // Fewer lines cannot be expressed as an insertion at the top, so they reset the list.
  if (lines_ != &lines || count < count_) {
    beginResetModel();
    lines_ = &lines;
    count_ = count;
    endResetModel();
  } else if (count > count_) {
    // Growing from 10 lines to 12 announces rows 0 to 1, and Qt moves the selection and the older
    // lines down by two.
    beginInsertRows({}, 0, count - count_ - 1);
    count_ = count;
    endInsertRows();
  }
}

int TMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || lines_ == nullptr || role != Qt::DisplayRole || index.row() >= count_) return {};
  const auto row = static_cast<size_t>(index.row());
  // The deque's size is checked again at each read, since count_ dates from the last Show.
  return row < lines_->size() ? QVariant(Q((*lines_)[row])) : QVariant();
}

}  // namespace qerno::trading
