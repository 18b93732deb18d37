#include "quotetable/ui/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "platform/ui/plain_text.h"
#include "quotetable/align_grid.h"
#include "quotetable/ui/grid_canvas.h"

namespace qerno::quotetable {

TGridView::TGridView(TCustomGrid& grid, QWidget* parent)
    : QAbstractScrollArea(parent), grid_(grid), alignGrid_(dynamic_cast<TStringAlignGrid*>(&grid)) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  timer_ = new QTimer(this);
  timer_->setInterval(60);
  connect(timer_, &QTimer::timeout, this, [this] {
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    grid_.TimerTick(at.x(), at.y());
  });
  frame_ = new platform::TFramePacer(this, [this] { Flush(); });
  grid_.FramedRepaint = true;
  grid_.OnInvalidateRect = [this](const TRect& r) { Gather(r); };
  grid_.OnInvalidateAll = [this] {
    pendingAll_ = true;
    pending_.clear();
    pendingKeys_.clear();
    frame_->Request();
  };
  grid_.OnFrameWanted = [this] { frame_->Request(); };
  grid_.OnMoveRows = [this](const TRect& area, int32_t dy) { MoveRows(QRect(area.Left, area.Top, area.Width(), area.Height()), dy); };
  grid_.OnTimer = [this](bool on) {
    if (on) timer_->start();
    else timer_->stop();
  };
  grid_.OnScrollRangeChanged = [this] { SyncScrollBars(); };
  grid_.OnEditorChanged = [this] { UpdateEditor(); };
  grid_.OnTextWidth = GridTextWidth;
  if (alignGrid_) alignGrid_->OnTextExtent = GridTextExtent;
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnScrollAction(true, a); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnScrollAction(false, a); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    grid_.Scroll(true, TScrollCode::ThumbPosition, verticalScrollBar()->sliderPosition());
    SyncScrollBars();
  });
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    grid_.Scroll(false, TScrollCode::ThumbPosition, horizontalScrollBar()->sliderPosition());
    SyncScrollBars();
  });
}

TGridView::~TGridView() {
  grid_.FramedRepaint = false;
  grid_.OnInvalidateRect = nullptr;
  grid_.OnInvalidateAll = nullptr;
  grid_.OnFrameWanted = nullptr;
  grid_.OnMoveRows = nullptr;
  grid_.OnTimer = nullptr;
  grid_.OnScrollRangeChanged = nullptr;
  grid_.OnEditorChanged = nullptr;
  grid_.OnTextWidth = nullptr;
  if (alignGrid_) alignGrid_->OnTextExtent = nullptr;
}

void TGridView::SyncScrollBars() {
  if (syncing_) return;
  syncing_ = true;
  const bool vertOn = grid_.ScrollBars == TScrollStyle::ssVertical || grid_.ScrollBars == TScrollStyle::ssBoth;
  const bool horzOn = grid_.ScrollBars == TScrollStyle::ssHorizontal || grid_.ScrollBars == TScrollStyle::ssBoth;
  // A bar that appears takes room from the cells, which can make the other axis need its
  // bar too (and one that vanishes gives room back): the ranges are taken again until the
  // room stays the same. Each pass can only add bars or only remove them, so a few do.
  for (int pass = 0; pass < 4; ++pass) {
    for (const bool vertical : {true, false}) {
      QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
      const int max = grid_.ScrollMax(vertical);
      const bool on = (vertical ? vertOn : horzOn) && max > 0;
      if (vertical) setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      else setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      bar->setRange(0, max);
      bar->setPageStep(max > 0 ? std::max(1, max / 8) : 1);
      if (!bar->isSliderDown()) bar->setValue(grid_.ScrollPos(vertical));
    }
    if (viewport()->width() == grid_.ClientWidth() && viewport()->height() == grid_.ClientHeight()) break;
    // A view not laid out yet has Qt's default size, which no table ever shows: told to
    // the grid, a current row chosen meanwhile would scroll to the top of that sliver and
    // stay there once the view has its place. The grid hears of the size it is given.
    if (!testAttribute(Qt::WA_Resized)) break;
    grid_.SetClientSize(viewport()->width(), viewport()->height());
  }
  syncing_ = false;
}

void TGridView::OnScrollAction(bool vertical, int action) {
  QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  TScrollCode code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::LineDown; break;
    case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::LineUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::PageDown; break;
    case QAbstractSlider::SliderPageStepSub: code = TScrollCode::PageUp; break;
    case QAbstractSlider::SliderToMinimum: code = TScrollCode::Top; break;
    case QAbstractSlider::SliderToMaximum: code = TScrollCode::Bottom; break;
    case QAbstractSlider::SliderMove: code = TScrollCode::ThumbTrack; break;
    default: return;
  }
  grid_.Scroll(vertical, code, bar->sliderPosition());
  // The model decides where the thumb goes.
  if (code != TScrollCode::ThumbTrack || (grid_.Options() & goThumbTracking)) {
    bar->setSliderPosition(grid_.ScrollPos(vertical));
  }
}

void TGridView::Gather(const TRect& r) {
  if (pendingAll_ || r.Empty()) return;
  // A cell's rectangle once, however often the cell changed.
  const uint64_t key = (uint64_t{static_cast<uint16_t>(r.Left)} << 48) | (uint64_t{static_cast<uint16_t>(r.Top)} << 32) |
                       (uint64_t{static_cast<uint16_t>(r.Right)} << 16) | uint64_t{static_cast<uint16_t>(r.Bottom)};
  if (!pendingKeys_.insert(key).second) return;
  pending_.emplace_back(r.Left, r.Top, r.Width(), r.Height());
  frame_->Request();
}

void TGridView::MoveRows(const QRect& area, int dy) {
  // A table repainted whole anyway moves nothing.
  if (pendingAll_) return;
  // What waits to be repainted in the area moved with it.
  std::vector<QRect> pending;
  pending.reserve(pending_.size());
  for (const QRect& r : pending_) {
    for (const QRect& part : QRegion(r) - area) pending.push_back(part);
    if (const QRect moved = (r & area).translated(0, dy) & area; !moved.isEmpty()) pending.push_back(moved);
  }
  pending_.clear();
  pendingKeys_.clear();
  for (const QRect& r : pending) Gather(TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  // The screen's pixels move at once; Qt paints the strip they leave.
  viewport()->scroll(0, dy, area);
}

namespace {

// The region of a frame's cells, built in one pass: the changed cells of a row become one
// band from the first of them to the last, so a busy table's region holds a rectangle a row
// rather than one a cell (each text the painter clips is clipped against all of them).
// Rectangles that do not fall in such bands (rows moved in part) are joined one by one.
QRegion RegionOfCells(std::vector<QRect> rects) {
  std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  std::vector<QRect> bands;
  bands.reserve(rects.size());
  for (const QRect& r : rects) {
    if (!bands.empty()) {
      QRect& last = bands.back();
      if (r.top() == last.top() && r.height() == last.height()) {
        last.setRight(std::max(last.right(), r.right()));
        continue;
      }
      if (r.top() <= last.bottom()) {
        QRegion joined;
        for (const QRect& each : rects) joined += each;
        return joined;
      }
    }
    bands.push_back(r);
  }
  QRegion region;
  region.setRects(bands.data(), static_cast<int>(bands.size()));
  return region;
}

}  // namespace

void TGridView::Flush() {
  // The model's work put off to the frame (rows of a live tick list) marks what it changed.
  grid_.BeforeFrame();
  if (pendingAll_) {
    viewport()->update();
  } else if (!pending_.empty()) {
    // Handed to Qt at once: a busy stream changes most rows of a table every frame, but
    // not the columns that stay (names, the previous close), which the rectangle around
    // all the cells would paint again.
    viewport()->update(RegionOfCells(std::move(pending_)));
  }
  pendingAll_ = false;
  pending_.clear();
  pendingKeys_.clear();
}

void TGridView::PaintGrid(QPainter& painter, const QRegion& region) {
  TQtGridCanvas canvas(painter, region, textCache_);
  grid_.Paint(canvas);
  const TCustomGrid::TDragLine& line = grid_.DragLine();
  if (line.shown) {
    // Drawn over freshly painted cells (the model repaints where the line was), so no
    // XOR is needed; black dots on white show on the dark and the light tables alike.
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    pen.setWidth(line.width);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    const TGridLayout layout = grid_.CalcLayout();
    if (line.vertical) painter.drawLine(line.pos, 0, line.pos, line.width > 1 ? height() : layout.Vert.GridBoundary);
    else painter.drawLine(0, line.pos, line.width > 1 ? width() : layout.Horz.GridBoundary, line.pos);
  }
}

void TGridView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  PaintGrid(painter, event->region());
}

QImage TGridView::Render() {
  grid_.BeforeFrame();
  grid_.SetClientSize(viewport()->width(), viewport()->height());
  QImage image(viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  PaintGrid(painter, QRegion(image.rect()));
  return image;
}

void TGridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  grid_.SetClientSize(viewport()->width(), viewport()->height());
  if (alignGrid_ && alignGrid_->AutoAdjustLastCol) alignGrid_->AdjustLastColumn();
  SyncScrollBars();
}

TShiftState TGridView::ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  return s;
}

namespace {
// The grid's key code of a Qt key (0 for keys the grid does not handle); Backtab is
// Shift+Tab.
int GridKeyOf(const QKeyEvent* event, TShiftState& shift) {
  switch (event->key()) {
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_PageUp: return kKeyPrior;
    case Qt::Key_PageDown: return kKeyNext;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Tab: return kKeyTab;
    case Qt::Key_Backtab:
      shift |= ssShift;
      return kKeyTab;
    case Qt::Key_F2: return kKeyF2;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Insert: return kKeyInsert;
    case Qt::Key_Delete: return kKeyDelete;
    case Qt::Key_Backspace: return kKeyBack;
    default: return 0;
  }
}

// The character a key types, as the grid's editor rules see it: Ctrl+V and Ctrl+X as
// their control codes; 0 for keys that type nothing.
char32_t CharOf(const QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
    if (event->key() == Qt::Key_V) return 22;
    if (event->key() == Qt::Key_X) return 24;
  }
  switch (event->key()) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
  }
  if (mods & Qt::ControlModifier) return 0;
  const QString text = event->text();
  if (text.isEmpty()) return 0;
  const char32_t ch = text.toUcs4().value(0);
  return ch >= 32 && ch != 127 ? ch : 0;
}

TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
  }
}
}  // namespace

void TGridView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) lastLeftPress_.start();
  const QPoint at = event->position().toPoint();
  const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
  if (alignGrid_) alignGrid_->GridMouseDown(ButtonOf(event->button()), shift, at.x(), at.y());
  else grid_.MouseDown(ButtonOf(event->button()), shift, at.x(), at.y());
  AfterMouseDown(event);
}

void TGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  grid_.MouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()) | ssDouble, at.x(), at.y());
}

void TGridView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  grid_.MouseMove(ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
  switch (grid_.CursorAt(at.x(), at.y())) {
    case TCustomGrid::TCursor::HSplit: viewport()->setCursor(Qt::SplitHCursor); break;
    case TCustomGrid::TCursor::VSplit: viewport()->setCursor(Qt::SplitVCursor); break;
    default: viewport()->unsetCursor(); break;
  }
}

void TGridView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  grid_.MouseUp(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
  if (alignGrid_ && alignGrid_->AutoAdjustLastCol) alignGrid_->AdjustLastColumn();
  AfterMouseUp(event);
}

void TGridView::wheelEvent(QWheelEvent* event) {
  grid_.MouseWheel(event->angleDelta().y() < 0);
  event->accept();
}

void TGridView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (alignGrid_) {
    QClipboard* clipboard = QApplication::clipboard();
    const bool copy = (event->key() == Qt::Key_Insert && mods == Qt::ControlModifier) ||
                      event->matches(QKeySequence::Copy);
    const bool cut = event->key() == Qt::Key_Delete && mods == Qt::ShiftModifier;
    const bool paste = event->key() == Qt::Key_Insert && mods == Qt::ShiftModifier;
    if (copy) {
      clipboard->setText(QString::fromStdString(alignGrid_->CopySelection()));
      return;
    }
    if (cut) {
      clipboard->setText(QString::fromStdString(alignGrid_->CutSelection()));
      return;
    }
    if (paste) {
      alignGrid_->PasteIntoSelection(clipboard->text().toStdString());
      return;
    }
  }
  TShiftState shift = ShiftOf(mods);
  int key = GridKeyOf(event, shift);
  if (key == kKeyReturn) {
    char c = '\r';
    grid_.KeyPress(c);
    if (c != 0) QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  if (key == kKeyEscape || key == kKeyInsert || key == kKeyDelete) key = 0;
  if (key == 0 || key == kKeyBack) {
    // With editing on, typing on the grid opens the editor with what was typed.
    const char32_t ch = CharOf(event);
    if (ch != 0 && grid_.ShowEditorChar(ch) && editor_) {
      QKeyEvent typed(QEvent::KeyPress, event->key(), mods, event->text());
      QApplication::sendEvent(editor_, &typed);
      return;
    }
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // Left and Right without Ctrl belong to the page (they step the instrument there).
  if ((key == kKeyLeft || key == kKeyRight) && !(shift & ssCtrl)) {
    event->ignore();
    return;
  }
  grid_.KeyDown(key, shift);
}

void TGridView::focusInEvent(QFocusEvent* event) {
  grid_.Focused = true;
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void TGridView::focusOutEvent(QFocusEvent* event) {
  // A drag or selection cannot go on without the focus.
  if (grid_.State() != TGridState::gsNormal) grid_.CancelMode();
  if (!editor_ || !editor_->hasFocus()) grid_.Focused = false;
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

bool TGridView::focusNextPrevChild(bool next) {
  // With tabs on, Tab moves between cells instead of leaving the grid.
  if ((grid_.Options() & goTabs) && !(grid_.Options() & goRowSelect)) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

bool TGridView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress) return EditorKey(static_cast<QKeyEvent*>(event));
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  if (watched == editor_ && press && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // A press on the editor soon after the press on the grid that opened it is the second
    // half of a double click; so is the editor's own double click.
    const bool second = event->type() == QEvent::MouseButtonDblClick ||
                        (lastLeftPress_.isValid() && lastLeftPress_.elapsed() < QApplication::doubleClickInterval());
    lastLeftPress_.invalidate();
    if (second && grid_.OnDblClick) grid_.OnDblClick();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool TGridView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && alignGrid_) {
    auto* help = static_cast<QHelpEvent*>(event);
    std::string hint;
    TRect cell;
    if (alignGrid_->HintAt(help->pos().x(), help->pos().y(), hint, cell)) {
      // Below the cell's lower left corner, as the grid always placed it.
      QToolTip::showText(viewport()->mapToGlobal(QPoint(cell.Left, cell.Bottom + 6)),
                         platform::PlainAsRich(QString::fromStdString(hint)),
                         viewport(), QRect(cell.Left, cell.Top, cell.Width(), cell.Height()));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

bool TGridView::EditorKey(QKeyEvent* event) {
  TCustomGrid::TEditorCaret caret;
  caret.TextLength = static_cast<int32_t>(editor_->text().size());
  caret.SelStart = editor_->hasSelectedText() ? editor_->selectionStart() : editor_->cursorPosition();
  caret.SelLength = static_cast<int32_t>(editor_->selectedText().size());
  TShiftState shift = ShiftOf(event->modifiers());
  const int key = GridKeyOf(event, shift);
  TCustomGrid::TEditorKey action = TCustomGrid::TEditorKey::Edit;
  if (key != 0 && key != kKeyBack) action = grid_.EditorKeyDown(key, shift, caret);
  if (action == TCustomGrid::TEditorKey::Edit) {
    const char32_t ch = CharOf(event);
    if (ch != 0) action = grid_.EditorKeyPress(ch, caret);
  }
  using K = TCustomGrid::TEditorKey;
  switch (action) {
    case K::Edit: return false;
    case K::ToGrid: {
      int gridKey = key;
      grid_.KeyDown(gridKey, shift);
      break;
    }
    case K::Drop: break;
    case K::Beep: QApplication::beep(); break;
    case K::CaretToEnd:
      editor_->deselect();
      editor_->end(false);
      break;
    case K::SelectAll:
      if (caret.WholeSelected() && caret.TextLength > 0) {
        editor_->deselect();
        editor_->end(false);
      } else {
        editor_->selectAll();
      }
      break;
    case K::EndEdit:
      if (alignGrid_) alignGrid_->EndEdit();
      else grid_.HideEditor();
      break;
    case K::CancelEdit:
      if (alignGrid_) alignGrid_->CancelEdit();
      else grid_.HideEditor();
      break;
  }
  // An editor that closed gives the keys back to the grid.
  if (!grid_.EditorShowing()) setFocus();
  return true;
}

void TGridView::UpdateEditor() {
  if (!grid_.EditorShowing()) {
    if (editor_) editor_->hide();
    return;
  }
  if (!editor_) {
    editor_ = new QLineEdit(viewport());
    editor_->setFrame(false);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
      grid_.EditorTextChanged(text.toStdString());
    });
    editor_->installEventFilter(this);
  }
  const TGridCoord cell = grid_.EditorCell();
  const TRect r = grid_.CellRect(cell.X, cell.Y);
  editor_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  if (alignGrid_) {
    // The editor looks like the cell it edits: its alignment, font and colours.
    const TTextAlign align = alignGrid_->GetCellAlignment(cell.X, cell.Y);
    editor_->setAlignment(align == TTextAlign::alLeft     ? Qt::AlignLeft
                          : align == TTextAlign::alCenter ? Qt::AlignHCenter
                                                          : Qt::AlignRight);
    const TGridFont& font = alignGrid_->GetCellFont(cell.X, cell.Y);
    editor_->setFont(ToQFont(font));
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, ToQColor(alignGrid_->GetCellBrush(cell.X, cell.Y)));
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    editor_->setPalette(palette);
  }
  editor_->setReadOnly(!grid_.CanEditModify());
  // A pasted text is cut at the cell's limit like a typed one.
  editor_->setMaxLength(grid_.EditorLimit() > 0 ? grid_.EditorLimit() : 32767);
  if (editor_->text().toStdString() != grid_.EditorText()) editor_->setText(QString::fromStdString(grid_.EditorText()));
  editor_->show();
  editor_->setFocus();
  editor_->selectAll();
}

}  // namespace qerno::quotetable
