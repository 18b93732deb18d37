// The main window's keyboard, mouse wheel and keyboard wizard: the hot-key model wired to
// the window's controls, and the application event filter that feeds it every key and
// wheel notch meant for the main window.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/chart_operations.h"
#include "mainwin/keys/frm_keyboard.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/menus/runtime_menus.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/clock.h"
#include "quotechannel/ui/message_boxes.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;
using TIcon = channel::IMessageBoxes::TIcon;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The key event the hot keys are handling, while they do: a typed key opens the keyboard
// wizard with itself, in the case it was typed.
const QKeyEvent* keyInHand = nullptr;

// The virtual-key number of a Qt key (0 for keys the main window has no use for).
int VirtualKey(const QKeyEvent& e) {
  const int key = e.key();
  const bool keypad = e.modifiers() & Qt::KeypadModifier;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? 96 + (key - Qt::Key_0) : key;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vkF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Tab: return vkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Control: return vkControl;
    case Qt::Key_Alt: return vkMenu;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Delete: return vkDelete;
    case Qt::Key_Asterisk: return keypad ? 106 : 0;
    case Qt::Key_Plus: return keypad ? 107 : vkEqual;
    case Qt::Key_Equal: return vkEqual;
    case Qt::Key_Minus: return keypad ? 109 : vkMinus;
    case Qt::Key_Period: return keypad ? 110 : vkPeriod;
    case Qt::Key_Slash: return keypad ? 111 : vkSlash;
    case Qt::Key_Greater: return vkPeriod;
    case Qt::Key_Question: return vkSlash;
    default: return 0;
  }
}

uint8_t ShiftOf(Qt::KeyboardModifiers m) {
  uint8_t s = ssNone;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  return s;
}

// Feeds the hot keys with what reaches the main window: keys at their first receiver
// only (a key climbing the parents is the same key), the wheel once per notch.
class THotKeyFilter : public QObject {
 public:
  THotKeyFilter(QWidget& main, THotKeys& keys) : QObject(&main), main_(main), keys_(keys) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::Wheel && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &main_) return false;
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
          keys_.LeftButtonDown = type == QEvent::MouseButtonPress;
        return false;
      case QEvent::Wheel: {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta == 0) return false;
        const int key = keys_.WheelKey(delta > 0);
        if (key == 0) return false;
        keys_.KeyDownStarts();
        keys_.FormKeyDown(key, ssNone);
        // Taken here: the chart under the mouse must not step a second time for the same notch.
        return true;
      }
      default:
        break;
    }
    if (!FirstReceiver(widget)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKey(*key);
    if (vk == 0) return false;
    const uint8_t shift = ShiftOf(key->modifiers());
    if (type == QEvent::ShortcutOverride) {
      // The window's own shortcuts on these keys (后退, the fact sheet) would run before the
      // hot keys and miss their page rules: the key comes through as a key press instead.
      if (vk == vkEscape || vk == vkF9) {
        event->accept();
        return true;
      }
      return false;
    }
    if (type == QEvent::KeyRelease) {
      if (key->isAutoRepeat()) return false;
      const bool acted = keys_.FormKeyUp(vk, shift);
      return acted && vk != vkControl;
    }
    keys_.KeyDownStarts();
    const QScopedValueRollback<const QKeyEvent*> inHand(keyInHand, key);
    bool acted = keys_.FormKeyDown(vk, shift, key->isAutoRepeat());
    if (vk == vkReturn || vk == vkEscape) acted = keys_.FormKeyPress(vk) || acted;
    return acted;
  }

 private:
  bool FirstReceiver(QWidget* widget) const {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == &main_) return widget == focus;
    return widget == &main_;
  }

  QWidget& main_;
  THotKeys& keys_;
};

}  // namespace

void TfrmMain::PerformKey(int virtualKey) {
  // Straight to the handler, as a key sent to the window itself is handled: a key event
  // would reach the hot keys only through the control that has the keyboard.
  if (hotKeys_) hotKeys_->FormKeyDown(virtualKey, ssNone);
}

void TfrmMain::InstrumentStepKey(int virtualKey) {
  TMyPanel* page = pages_.CurrentPage;
  bool table = false;
  bool chart = false;
  if (page) {
    ForEachVisibleModule(*page, [&](TPageModule& module) {
      table = table || module.Kind() == kKindPricesGrid;
      chart = chart || module.Kind() == kKindEasyGraph;
    });
  }
  // A quote table alone on its page takes the keyboard for the page keys, as it does for
  // the tool bar's other items, rather than the item doing nothing that can be seen.
  if (table && !chart && FocusKind() == TFocusKind::None) {
    TQuoteUpdateItem item{};
    item.FieldId = kKindPricesGrid;
    pages_.BroadcastPageCommand(page, pcFocusKind, item);
  }
  if (FocusKind() == TFocusKind::QuoteGrid) {
    // The key itself to the table: the hot keys see it first and step the instrument where
    // the page has a chart as well; otherwise the table pages its rows with it.
    QWidget* focus = QApplication::focusWidget();
    const Qt::Key key = virtualKey == vkNext ? Qt::Key_PageDown : Qt::Key_PageUp;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &release);
    return;
  }
  PerformKey(virtualKey);
}

void TfrmMain::PostKey(int virtualKey) {
  QMetaObject::invokeMethod(
      this,
      [this, virtualKey] {
        // A new key: its key-down runs whatever the last key left.
        if (hotKeys_) hotKeys_->KeyDownStarts();
        PerformKey(virtualKey);
      },
      Qt::QueuedConnection);
}

TFocusKind TfrmMain::FocusKind() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus == this || focus->window() != this) return TFocusKind::None;
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)) return TFocusKind::EditBox;
  if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly()) return TFocusKind::EditBox;
  if (auto* text = qobject_cast<QPlainTextEdit*>(focus); text && !text->isReadOnly()) return TFocusKind::EditBox;
  if (qobject_cast<QComboBox*>(focus)) return TFocusKind::ComboBox;
  if (qobject_cast<QAbstractButton*>(focus)) return TFocusKind::Button;
  if (pages_.CurrentPage) {
    auto* self = const_cast<TfrmMain*>(this);
    if (TPageModule* module = ModuleOfWidget(*pages_.CurrentPage, focus, self->centralWidget())) {
      switch (module->Kind()) {
        case kKindPricesGrid: return TFocusKind::QuoteGrid;
        case kKindNewsList: return TFocusKind::NewsList;
        case kKindNewsMemo: return TFocusKind::NewsText;
        default: return TFocusKind::Other;
      }
    }
  }
  return TFocusKind::Other;
}

void TfrmMain::BuildHotKeys() {
  THotKeyHost host;
  host.Focus = [this] { return FocusKind(); };
  host.ClearFocus = [this] {
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == this) focus->clearFocus();
    setFocus();
  };
  host.ShowPage = [this](const std::string& page, bool back) { ShowPage(page, back); };
  host.LastPageName = [this]() -> const std::string& { return pageShow_->LastPageName; };
  host.GoBack = [this] { GoBack(); };
  host.ChangeCurrentCode = [this] { instrument_->ChangeCurrentCode(); };
  host.StepChartPeriod = [this](int step) {
    TPeriodStepInput in;
    in.ComparisonMode = pageShow_->ComparisonMode;
    in.Caption = pages_.CurrentCaption();
    in.Kind = ch::CurrentPeriodKind;
    in.Length = ch::CurrentPeriodLength;
    in.CodeIndex = ch::CurrentCodeIndex;
    in.Step = step;
    const TPeriodStepResult r = StepChartPeriod(in);
    if (r.ShowKLinePage) ShowPage("K线", false, false);  // with the period stepped to, next
    if (r.Entry >= 1) {
      const TPeriodStep& e = kPeriodStepTable[static_cast<size_t>(r.Entry - 1)];
      instrument_->ChangePeriod(e.kind, e.length);
    }
  };
  host.MessageBox = [this](const std::string& title, const std::string& text) {
    if (QuietBoxes) {
      QuietBoxTexts.push_back(text);
      return;
    }
    PageBoxes().Show(this, TIcon::kInformation, title, text);
  };
  host.OpenWizard = [this](const std::string& typed) {
    const QPoint corner = mapToGlobal(QPoint(width(), statusBar()->geometry().top()));
    if (keyInHand && !keyInHand->text().isEmpty()) {
      keyboard_->OpenWith(*keyInHand, corner);
    } else if (!typed.empty()) {
      // Digits, capitals and the keypad's signs are their own key codes.
      const QKeyEvent key(QEvent::KeyPress, static_cast<unsigned char>(typed[0]), Qt::NoModifier, Q(typed));
      keyboard_->OpenWith(key, corner);
    }
  };
  host.WizardVisible = [this] { return keyboard_->isVisible(); };
  host.CloseWizard = [this] { keyboard_->hide(); };
  host.OrderPanelVisible = [this] { return orderEntry_ && orderEntry_->IsShown(); };
  // The order window installs its quick keys as shortcuts of this window (they act before
  // any key press reaches the hot keys, and never on a repeat); QuickKeyMode and QuickTrade
  // stay unset here so that one key press can never reach two order buttons.
  host.FactSheetCommand = [this] { FactSheetCommand(); };
  host.FactSheetShown = [this] { return factSheet_ && factSheet_->IsShown(); };
  host.HideFactSheet = [this] {
    if (factSheet_ && factSheet_->IsShown()) FactSheetCommand();
  };
  host.ToggleRaveloOverlay = [this] {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::AppPath("指标\\Ravelo.zb"), ec)) return;
    instrument_->RaveloOverlay = !instrument_->RaveloOverlay;
    instrument_->ApplyRaveloOverlay(nullptr, instrument_->RaveloOverlay);
  };
  host.ItemVisible = [this](const std::string& item) {
    auto* action = findChild<QAction*>(Q(item));
    return action && action->isVisible();
  };
  host.ClickItem = [this](const std::string& item) {
    if (auto* action = findChild<QAction*>(Q(item))) action->trigger();
  };
  host.SetHint = [this](const std::string& text) { SetStatusText(text); };
  host.ModuleFullScreen = [this] { return ModuleFullScreen(); };
  host.FullScreenParent = [this]() -> TMyPanel* { return fullScreenModule_ ? fullScreenModule_->Parent : nullptr; };
  host.EndModuleFullScreen = [this] { ShowModuleFullScreen(fullScreenControl_, false); };
  host.QuotePanelsVisible = [this] {
    for (const char* name : {"Panel2", "plDaily"}) {
      if (auto* panel = findChild<QWidget*>(name); panel && panel->isVisible()) return true;
    }
    return false;
  };
  host.HideQuotePanels = [this] {
    for (const char* name : {"Panel2", "plDaily"}) {
      if (auto* panel = findChild<QWidget*>(name)) panel->hide();
    }
  };
  host.StopRequestThreads = [] { ch::DropPendingRequests(); };
  host.LoadIntradayDay = [this](int32_t code, int32_t date) {
    if (date != 0) {
      // The day file's name comes from the code table: it stays inside the site's folder.
      const std::string codeText = platform::GbkToUtf8(
          std::string(ch::CodeTable[static_cast<size_t>(code)].Code,
                      strnlen(ch::CodeTable[static_cast<size_t>(code)].Code, sizeof ch::CodeTable[0].Code)));
      const auto site = platform::SafeComponent(ch::CurrentSiteName);
      const auto file = platform::SafeComponent(codeText + ".Acm");
      if (site && file) {
        const auto path = platform::ExeFolder() / *site / "Daily" / std::to_string(date) / *file;
        // Within the store's bound, and only a plain file: a pipe in its place would hold
        // the key press for ever.
        if (const std::optional<std::string> stream = platform::ReadWholeFile(path, ch::kMaxStoreFileBytes)) {
          pages_.LoadMinuteStreamIntoPage(nullptr, *stream);
          return;
        }
      }
    }
    ch::TTcpRequest request{};
    request.Type = 16;
    request.Code = code;
    request.SubArg = date;
    ch::SendTcpRequest(request, true);
  };
  host.RequestTicks = [](int32_t code) {
    const uint32_t from = platform::DateTimeToDos(ch::ServerNow() - 1.0);
    ch::RequestTickData(1, code, 0, 101, static_cast<int32_t>(from));
  };
  host.CoordinatesLocked = [] { return charts::AxisLocked; };
  host.ApplyPendingViewRect = [this] {
    if (!pages_.CurrentPage) return;
    mainwin::ApplyPendingViewRect(
        *pages_.CurrentPage,
        [this](const TChartModule& source, const charts::TViewRect& rect) {
          // Every chart of the page with the same axes shows the marked range.
          ForEachVisibleModule(*pages_.CurrentPage, [&](TPageModule& m) {
            auto* chart = dynamic_cast<TChartModule*>(&m);
            if (!chart || chart->Graph.KLineMode != source.Graph.KLineMode) return;
            chart->Graph.SetViewRect(rect);
            chart->Graph.NeedsRender = 1;
            if (chart->Graph.OnRepaint) chart->Graph.OnRepaint();
          });
        },
        charts::AxisLocked, [this] {
          charts::LockAxis();
          instrument_->CoordinatesLocked = true;
        });
  };
  host.ShowRegionStatistics = [this] {
    if (!pages_.CurrentPage) return false;
    const std::optional<std::string> text = RegionStatistics(*pages_.CurrentPage);
    if (!text) return false;
    if (QuietBoxes) {
      QuietBoxTexts.push_back(*text);
    } else {
      PageBoxes().Show(this, TIcon::kInformation, "区域统计", *text);
    }
    return true;
  };
  host.ChartPeriodState = [] { return ch::CurrentPeriodKind; };
  host.StoredListNames = [] {
    // As the block tabs list them.
    std::vector<std::string> names;
    ch::ListFileNamesWith("cfg\\*.Sel", &names, '.');
    return names;
  };
  host.SelectStoredList = [this](int32_t index) { SelectStoredList(index); };

  hotKeys_ = std::make_unique<THotKeys>(pages_, std::move(host));
  hotKeys_->F2NoShow = settings_.F2NoShow;
  hotKeys_->RZVMode = settings_.RZVMode;

  TKeyboardWizard::THooks wizard;
  wizard.ShowPage = [this](const std::string& page) { ShowPage(page, false); };
  wizard.CurrentCaption = [this] { return pages_.CurrentCaption(); };
  wizard.ChangeCurrentCode = [this] { instrument_->ChangeCurrentCode(); };
  wizard.PostHotKey = [this](int vk) { PostKey(vk); };
  wizard.LoadIndicatorSet = [this](int32_t set) {
    IndicatorSetIndex = set;
    TQuoteUpdateItem item{};
    item.FieldId = static_cast<uint16_t>(set);
    pages_.BroadcastPageCommand(nullptr, pcLoadIndicatorSet, item);
  };
  keyboard_ = new Tfrmkeyboard(std::move(wizard), this);

  keyFilter_ = new THotKeyFilter(*this, *hotKeys_);
  qApp->installEventFilter(keyFilter_);
}

}  // namespace qerno::mainwin
