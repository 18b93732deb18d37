#include "pagemodules/ui/label_graph_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <array>
#include <utility>

#include "mainwin/frm_main.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/ui/frm_label_cfg.h"
#include "platform/text_codec.h"
#include "platform/ui/shaped_text.h"
#include "quotechannel/store/program_files.h"

namespace qerno::pagemodules {

namespace {

QString Gbk(std::string_view bytes) { return QString::fromStdString(platform::GbkToUtf8(bytes)); }
constexpr uint32_t kOrderRowBackground = 0x333333;
constexpr uint32_t kCaptionColor = 0xFFFF00;  // aqua
// A value ends this far right of its field's x, five pixels before its column does.
constexpr int kValueRight = 120;
// The board's faces: 12 points, and the smallest a value is drawn in to stay whole.
constexpr int kBoardPoints = 12;
constexpr int kSmallestValuePoints = 8;
// Blank pixels between a caption and its value.
constexpr int kCaptionGap = 3;
// The rows the instrument's name and code (19 points, bold, from y 3) may reach.
constexpr int kNameRows = 40;

TLabelFieldFit FitLabelField(QPainter& p, const QString& caption, const std::string& value) {
  TLabelFieldFit fit;
  fit.Caption = caption;
  p.setFont(ModuleFont(kBoardPoints));
  const QFontMetrics captionMetrics = p.fontMetrics();
  const int captionWidth = caption.isEmpty() ? 0 : platform::ShapedTextWidth(p, caption);
  // A value too long for the room beside its caption would run into it and read as
  // another value: it is drawn whole in a smaller face, down to the smallest. The blank
  // a price text leaves before its digits to line them up counts as part of the gap.
  int inked = 0;
  for (int points = kBoardPoints; points >= kSmallestValuePoints; --points) {
    p.setFont(ModuleFont(points));
    fit.ValuePoints = points;
    fit.ValueWidth = PriceTextWidth(p, value);
    inked = fit.ValueWidth - PriceTextShift(p, value);
    if (captionWidth + kCaptionGap + inked <= kValueRight) return fit;
  }
  // Still too long: the caption gives way, cut with an ellipsis, and the value stays whole.
  const QString ellipsis(QChar(0x2026));
  const QString least = caption.isEmpty() ? QString() : caption.left(1) + ellipsis;
  const int leastWidth = least.isEmpty() ? 0 : captionMetrics.horizontalAdvance(least);
  const int captionRoom = kValueRight - kCaptionGap - inked;
  if (captionRoom >= leastWidth) {
    fit.Caption = captionMetrics.elidedText(caption, Qt::ElideRight, captionRoom);
    if (fit.Caption.isEmpty() && !caption.isEmpty()) fit.Caption = least;
    return fit;
  }
  // Not even that: the value is cut too, and says so.
  fit.Caption = least;
  const int valueRoom = std::max(0, kValueRight - kCaptionGap - leastWidth);
  fit.ValueCut = p.fontMetrics().elidedText(QString::fromStdString(value), Qt::ElideRight, valueRoom);
  fit.ValueWidth = p.fontMetrics().horizontalAdvance(fit.ValueCut);
  return fit;
}

}  // namespace

TLabelGraphView::TLabelGraphView(TLabelGraph& board, QWidget* parent) : TBaseGraphView(board, parent), board_(board) {
  OpenDialog = [this](TLabelGraph& target) {
    TfrmLabelCFG dialog(target, this);
    dialog.exec();
  };
  // The main window decides what a double click opens (the depth window, an order).
  OnDblClick = [this](int32_t code, const std::string& caption, bool ctrl, uint64_t stamp) {
    if (auto* main = qobject_cast<mainwin::TfrmMain*>(window())) main->LabelGraphDblClick(code, caption, ctrl, stamp);
  };
  setMouseTracking(true);
  // Items repaint the cells they changed, not the board, and at most once a frame
  // however many came: a stream faster than a screen shows costs one paint a frame. An
  // item that leaves its field showing what it showed (a bid volume written again)
  // repaints nothing.
  livePacer_ = new platform::TFramePacer(this, [this] {
    QRegion changed;
    for (int f = 1; f < kLabelFieldCount; ++f) {
      if (!changedFields_.test(static_cast<size_t>(f)) || board_.Places[static_cast<size_t>(f)].x < 0) continue;
      const std::optional<TLabelCell>& shown = shownCells_[static_cast<size_t>(f)];
      const TLabelCell cell = board_.Cell(f);
      if (shown && shown->Text == cell.Text && shown->Color == cell.Color) continue;
      changed += FieldRect(f);
    }
    changedFields_.reset();
    if (!changed.isEmpty()) update(changed);
  });
  board_.OnFieldsChanged = [this](std::span<const int> fields) {
    bool any = false;
    for (const int f : fields) {
      if (f > 0 && f < kLabelFieldCount && board_.Places[static_cast<size_t>(f)].x >= 0) {
        changedFields_.set(static_cast<size_t>(f));
        any = true;
      }
    }
    if (any) livePacer_->Request();
  };
  // The boards' bid and ask rows stand out while the main window can make an order of a
  // double click on them.
  if (!ModuleSwitches().OrderRowsMarked) {
    ModuleSwitches().OrderRowsMarked = [] {
      // Asked at every paint: the main window is looked for when the one found last went.
      static QPointer<mainwin::TfrmMain> found;
      if (!found) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (auto* main = qobject_cast<mainwin::TfrmMain*>(top)) found = main;
        }
      }
      return found && (found->TradeProgramAttached() || found->OrderPanelShown());
    };
  }
}

TLabelGraphView::~TLabelGraphView() { board_.OnFieldsChanged = nullptr; }

QRect TLabelGraphView::FieldRect(int field) const {
  const TLabelPlace& place = board_.Places.at(static_cast<size_t>(field));
  // The caption and the value stand in the field's column; their glyphs may reach a few
  // pixels above and below its row.
  return QRect(place.x - 8, place.y - 8, kColumnWidth + 16, board_.RowHeight + 16);
}

std::string TLabelGraphView::LookKey() const {
  std::string key;
  const auto put = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
  const auto text = [&key](std::string_view value) {
    key += value;
    key += '\0';
  };
  put(width());
  put(height());
  put(channel::KBG);
  text(ModuleFont(kBoardPoints).key().toStdString());
  text(ModuleFont(19, true).key().toStdString());
  const TModuleSwitches& s = ModuleSwitches();
  put(s.alas);
  put(s.alasNoShow);
  put(board_.OrderRowsMarked());
  if (board_.HasCode()) {
    put(board_.CodeIndex());
    const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(board_.CodeIndex())];
    text(channel::FixedText(entry.Name));
    text(channel::FixedText(entry.Code));
    text(channel::FixedText(entry.TradeCode));
  }
  put(board_.Places);
  put(board_.Lines);
  put(board_.RowHeight);
  put(board_.SelectedField);
  put(board_.HighlightField);
  for (const std::string& caption : board_.Titles.Fields) text(caption);
  return key;
}

QRegion TLabelGraphView::Renewed(const QRegion& asked, bool fresh) {
  std::string look = LookKey();
  QRegion renewed;
  if (fresh || look != paintedLook_) {
    renewed = rect();
    paintedLook_ = std::move(look);
  } else {
    // A field is drawn again whole, never a part of it: its record of what it shows
    // speaks for all of its pixels.
    for (int f = 0; f < kLabelFieldCount; ++f) {
      if (board_.Places[static_cast<size_t>(f)].x < 0) continue;
      const std::optional<TLabelCell>& shown = shownCells_[static_cast<size_t>(f)];
      const TLabelCell cell = board_.Cell(f);
      if (!shown || shown->Text != cell.Text || shown->Color != cell.Color) renewed += FieldRect(f);
    }
    renewed &= rect();
  }
  // What the frame now shows anew outside the part asked for reaches the screen too.
  if (const QRegion rest = renewed - asked; !rest.isEmpty()) update(rest);
  return renewed;
}

int32_t TLabelGraphView::FieldAt(QPoint at) const {
  std::array<std::pair<int32_t, int32_t>, kLabelFieldCount> places;
  for (size_t f = 0; f < places.size(); ++f) places[f] = {board_.Places[f].x, board_.Places[f].y};
  return mainwin::BoardFieldAt(places, board_.RowHeight, at.x(), at.y());
}

void TLabelGraphView::PaintModule(QPainter& p) {
  const QColor background = Bgr(static_cast<uint32_t>(channel::KBG));
  p.fillRect(QRect(0, 0, width(), height()), background);
  // A paint of some cells lays out and draws only the fields that reach them, and the
  // name only when it reaches the rows above the first field.
  const QRegion painted = p.hasClipping() ? p.clipRegion() : QRegion(rect());
  if (board_.HasCode() && painted.intersects(QRect(0, 0, width(), kNameRows))) {
    const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(board_.CodeIndex())];
    p.setFont(ModuleFont(19, true));
    p.setPen(QColor(255, 255, 0));
    const QString name = Gbk(channel::FixedText(entry.Name));
    // A name and code longer than the board are drawn smaller, or cut with an ellipsis,
    // not cut by its edge into another code.
    const int edge = width() - kTextEdgeGap;
    const int nameEnd = DrawTextWithin(p, 10, edge, 3, name);
    const TModuleSwitches& s = ModuleSwitches();
    if (!s.alasNoShow && nameEnd + 20 < edge) {
      const QString code = Gbk(s.alas ? channel::FixedText(entry.TradeCode) : channel::FixedText(entry.Code));
      DrawTextWithin(p, nameEnd + 20, edge, 3, code);
    }
  }

  const bool marked = board_.OrderRowsMarked();
  // The rows are marked or not as the main window can make orders: a change of that,
  // which no item tells, repaints the whole board.
  if (marked != markedShown_) update();
  markedShown_ = marked;
  p.setFont(ModuleFont(kBoardPoints));
  const int cellWidth = platform::ShapedTextWidth(p, QStringLiteral("8888888"));
  for (int f = 0; f < kLabelFieldCount; ++f) {
    const TLabelPlace& place = board_.Places[static_cast<size_t>(f)];
    if (place.x < 0 || !painted.intersects(FieldRect(f))) continue;
    const TLabelCell cell = board_.Cell(f);
    shownCells_[static_cast<size_t>(f)] = cell;
    ++fieldsDrawn_;
    const bool valueShown = !cell.Text.empty() && cell.Text != channel::kNoValueText;
    const QString caption = QString::fromStdString(board_.Titles.Fields[static_cast<size_t>(f)]);
    TLabelFieldFit& fit = shown_[static_cast<size_t>(f)];
    fit = {};
    fit.Caption = caption;
    if (valueShown) fit = FitLabelField(p, caption, cell.Text);
    // The value's cell first, so that it never covers the end of a long caption. It spans
    // the field's row, not the font's taller line, which would reach the row below.
    const int right = place.x + kValueRight;
    if (valueShown) {
      const QColor cellBack = marked && board_.IsOrderRow(f) ? Bgr(kOrderRowBackground) : background;
      const int left = std::min(right - cellWidth, right - fit.ValueWidth);
      p.fillRect(QRect(left, place.y, place.x + kColumnWidth - left, board_.RowHeight), cellBack);
    }
    p.setFont(ModuleFont(kBoardPoints));
    p.setPen(Bgr(kCaptionColor));
    const int baseline = TextBaseline(p, place.y);
    platform::DrawShapedText(p, place.x, baseline, fit.Caption);
    if (!valueShown) continue;
    // Right-aligned by what is drawn (point, smaller decimals and shift included): the
    // value ends at its column's edge, before the next column's caption. A smaller face
    // stands on the caption's baseline.
    p.setPen(Bgr(cell.Color));
    p.setFont(ModuleFont(fit.ValuePoints));
    const int top = place.y + baseline - TextBaseline(p, place.y);
    if (fit.ValueCut.isEmpty()) DrawPriceText(p, right - fit.ValueWidth, top, cell.Text);
    else p.drawText(right - fit.ValueWidth, baseline, fit.ValueCut);
  }

  p.setFont(ModuleFont(kBoardPoints));
  p.setPen(QPen(QColor(180, 0, 0), 1));
  for (int line = 1; line <= 5; ++line) {
    if (auto y = board_.LineY(line)) p.drawLine(1, *y, width(), *y);
  }
  p.drawLine(1, height() - 1, width(), height() - 1);

  // The field a Ctrl-click picked: framed in red, its caption in yellow.
  if (board_.HighlightField > 0 && board_.HighlightField < kLabelFieldCount) {
    const TLabelPlace& place = board_.Places[static_cast<size_t>(board_.HighlightField)];
    if (place.x >= 0) {
      const QRect box(place.x, place.y, kColumnWidth, board_.RowHeight);
      p.fillRect(box, Qt::black);
      p.setPen(Qt::red);
      p.drawRect(box);
      p.setPen(Qt::yellow);
      p.drawText(place.x + 1, TextBaseline(p, place.y + 1),
                 QString::fromStdString(board_.Titles.Fields[static_cast<size_t>(board_.HighlightField)]));
    }
  }
}

void TLabelGraphView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    if (ModuleSwitches().LabelCfg_Enabled && OpenDialog) {
      OpenDialog(board_);
      update();
    }
    return;
  }
  if (!(e->modifiers() & Qt::ControlModifier)) return;
  const QPoint at = e->position().toPoint();
  board_.CtrlClick(at.x(), at.y(), (e->modifiers() & Qt::AltModifier) != 0);
}

void TLabelGraphView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!OnDblClick || !board_.HasCode()) return;
  const std::string caption = mainwin::TfrmMain::BoardFieldCaption(FieldAt(e->position().toPoint()));
  OnDblClick(board_.CodeIndex(), caption, (e->modifiers() & Qt::ControlModifier) != 0, e->timestamp());
}

void TLabelGraphView::mouseMoveEvent(QMouseEvent* e) {
  // TfrmMain.LabelGraphMouseMove: the hand over a bid or ask field while an order can be
  // made from it.
  auto* main = qobject_cast<mainwin::TfrmMain*>(window());
  const bool hand = main && board_.HasCode() &&
                    main->LabelGraphMouseMove(mainwin::TfrmMain::BoardFieldCaption(FieldAt(e->position().toPoint())));
  if (hand) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
  TBaseGraphView::mouseMoveEvent(e);
}

}  // namespace qerno::pagemodules
