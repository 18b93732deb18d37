#include "quotetable/ui/main_window_hooks.h"

#include <QApplication>
#include <QFont>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/window_hooks.h"
#include "platform/app_paths.h"
#include "quotetable/excel_export.h"
#include "quotetable/prices_grid.h"
#include "quotetable/prices_grid_target.h"
#include "quotetable/ui/depth_market_view.h"
#include "quotetable/ui/frm_selected.h"
#include "quotetable/ui/panel_code_black.h"
#include "quotetable/ui/prices_grid_menu.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "quotetable/ui/quote_popups.h"
#include "quotetable/ui/scrolling_text_view.h"

namespace qerno::quotetable {
namespace {

constexpr int kTickerFontPixels = 14;

mainwin::TStatusTicker MakeStatusTicker(QWidget* parent) {
  auto* ticker = new TCoolScrollingText(parent);
  QFont font(QStringList{"宋体", "Noto Sans CJK SC"});
  font.setPixelSize(kTickerFontPixels);
  ticker->setFont(font);
  ticker->SetBackground(Qt::black);
  ticker->SetTextColor(Qt::yellow);
  ticker->Model().SetShadowSize(0);
  // The status bar's layout sizes the ticker to its panel, so it does not size itself.
  ticker->Model().SetActive(true);
  QPointer<TCoolScrollingText> alive(ticker);
  mainwin::TStatusTicker hooks;
  hooks.Widget = ticker;
  hooks.SetText = [alive](const QString& text) {
    if (alive) alive->SetText(text);
  };
  // An alert marks the whole ticker red until the user clicks it.
  hooks.SetRed = [alive](bool red) {
    if (alive) alive->SetBackground(red ? QColor(Qt::red) : QColor(Qt::black));
  };
  hooks.SetActive = [alive](bool active) {
    if (alive) alive->Model().SetActive(active);
  };
  return hooks;
}

class TMainFactSheet : public mainwin::TFactSheet {
 public:
  explicit TMainFactSheet(mainwin::TfrmMain& main) : main_(main), panel_(new TPanel_CodeBlack(&main)) {
    panel_->setObjectName("FactSheetPanel");
    panel_->hide();
  }
  bool IsShown() const override { return panel_ && panel_->isVisible(); }
  void Hide() override {
    if (panel_) panel_->hide();
  }
  void ShowFor(int32_t /*codeIndex*/, const std::string& displayName) override {
    if (!panel_) return;
    Relayout();
    if (!panel_->isVisible()) panel_->Toggle(displayName);
  }
  // The panel covers the page area; its own resize redraws the caption strip.
  void Relayout() override {
    if (!panel_) return;
    if (QWidget* area = main_.centralWidget()) panel_->setGeometry(area->geometry());
  }

 private:
  mainwin::TfrmMain& main_;
  QPointer<TPanel_CodeBlack> panel_;
};

}  // namespace

TPricesGridModule* FirstQuoteGrid(mainwin::TMyPanel& page) {
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    mainwin::TPageModule& child = page.Child(i);
    if (auto* grid = dynamic_cast<TPricesGridModule*>(&child)) return grid;
    if (auto* panel = dynamic_cast<mainwin::TMyPanel*>(&child)) {
      if (TPricesGridModule* grid = FirstQuoteGrid(*panel)) return grid;
    }
  }
  return nullptr;
}

bool ExportFirstQuoteGrid(mainwin::TfrmMain& main, const std::filesystem::path& textFile) {
  mainwin::TMyPanel* page = main.Pages().CurrentPage;
  TPricesGridModule* module = page ? FirstQuoteGrid(*page) : nullptr;
  if (!module) return false;
  // One export for the program: its failure is told once until an export succeeds again.
  static TExcelTimerExport sheet;
  const std::filesystem::path sheetPath = textFile.parent_path() / kGridExportSheet;
  if (sheet.Path() != sheetPath) sheet.Bind(sheetPath, 0);
  sheet.OnFailure = [&main](const std::string& text, const std::string&) { main.SetStatusText(text); };
  const TPricesGridView* view = module->View();
  if (view && view->isVisible()) sheet.ExportNow(module->Grid());
  sheet.OnFailure = nullptr;
  return module->Grid().SaveGridAsText(textFile.string(), '|');
}

namespace {

class TMainDepthWindow : public mainwin::TDepthWindow {
 public:
  explicit TMainDepthWindow(mainwin::TfrmMain& main) : form_(new TForm_DepthMarket(&main)) {
    form_->setWindowFlag(Qt::Tool);
  }
  bool ShowDepth(int32_t code) override { return form_->ShowDepth(code); }
  void AfterQuote(const channel::TQuoteUpdateItem& item) override { form_->AfterQuote(item); }

 private:
  TForm_DepthMarket* form_;  // owned by the main window
};

// The pop-up menu of the current page's first quote table, whose dialogs the main menu's
// items open; null when the page shows none.
TPricesGridMenu* FirstGridMenu(mainwin::TfrmMain& main) {
  mainwin::TMyPanel* page = main.Pages().CurrentPage;
  TPricesGridModule* module = page ? FirstQuoteGrid(*page) : nullptr;
  TPricesGridView* view = module ? module->View() : nullptr;
  return view ? view->findChild<TPricesGridMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Runs one of the table menu's items; without a quote table on the page the user hears
// where the command works.
bool RunGridMenuItem(mainwin::TfrmMain& main, QAction* (TPricesGridMenu::*item)() const) {
  TPricesGridMenu* menu = FirstGridMenu(main);
  if (!menu) {
    main.MessageBox(kBlocksOnQuotePageText, "提示", false);
    return false;
  }
  (menu->*item)()->trigger();
  return true;
}

// The quote table that has the focus, for the font and refresh commands.
TPricesGridView* FocusedGridView() {
  for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
    if (auto* view = dynamic_cast<TPricesGridView*>(widget)) return view;
  }
  return nullptr;
}

// The user's own list: the last block list whose name holds "自选" ("0.自选.Sel"); empty
// when there is none.
std::string OwnListFile() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::AppPath("cfg"), ec)) {
    const std::filesystem::path& path = entry.path();
    if (!entry.is_regular_file(ec) || path.extension() != ".Sel") continue;
    const std::string name = path.filename().string();
    if (name.find("自选") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.back();
}

// 设置自选: the own list's codes or columns, shown on the page's first quote table while
// the dialog is open. Without an own list the first quote table's list is edited.
bool OpenOwnList(mainwin::TfrmMain& main, bool headerMode) {
  const std::string file = OwnListFile();
  if (file.empty()) {
    return RunGridMenuItem(main, headerMode ? &TPricesGridMenu::ActionHeaders : &TPricesGridMenu::ActionCodes);
  }
  mainwin::TMyPanel* page = main.Pages().CurrentPage;
  TPricesGridModule* module = page ? FirstQuoteGrid(*page) : nullptr;
  std::optional<TPricesGridTarget> target;
  if (module) target.emplace(module->Grid());
  TfrmSelected dialog(&main);
  dialog.Open(file, headerMode, target ? &*target : nullptr);
  dialog.exec();
  dialog.Model().Detach(target ? &*target : nullptr);
  return true;
}

void RegisterMenuCommands() {
  mainwin::RegisterMenuCommand(mainwin::kCmdOwnCodes, [](mainwin::TfrmMain& main) { return OpenOwnList(main, false); });
  mainwin::RegisterMenuCommand(mainwin::kCmdOwnColumns, [](mainwin::TfrmMain& main) { return OpenOwnList(main, true); });
  mainwin::RegisterMenuCommand(mainwin::kCmdSelectCodes, [](mainwin::TfrmMain& main) {
    if (!RunGridMenuItem(main, &TPricesGridMenu::ActionCodes)) return false;
    if (TPricesGridView* view = FocusedGridView()) view->Prices().ReloadAndRefresh();
    return true;
  });
  mainwin::RegisterMenuCommand(mainwin::kCmdBlockSetup, [](mainwin::TfrmMain& main) {
    return RunGridMenuItem(main, &TPricesGridMenu::ActionBlocks);
  });
  const auto step = [](bool larger) {
    return [larger](mainwin::TfrmMain&) {
      TPricesGridView* view = FocusedGridView();
      if (!view) return false;
      view->Prices().StepFontSize(larger);
      view->update();
      return true;
    };
  };
  mainwin::RegisterMenuCommand(mainwin::kCmdFontLarger, step(true));
  mainwin::RegisterMenuCommand(mainwin::kCmdFontSmaller, step(false));
  mainwin::RegisterMenuCommand(mainwin::kCmdRefreshTable, [](mainwin::TfrmMain&) {
    TPricesGridView* view = FocusedGridView();
    if (!view) return false;
    view->Prices().ReloadAndRefresh();
    return true;
  });
}

}  // namespace

void RegisterMainWindowHooks() {
  RegisterMenuCommands();
  RegisterQuotePopups();
  mainwin::RegisterDepthWindowFactory(
      [](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TDepthWindow> { return std::make_unique<TMainDepthWindow>(main); });
  mainwin::RegisterTickerFactory(MakeStatusTicker);
  mainwin::RegisterGridExportHook(ExportFirstQuoteGrid);
  mainwin::RegisterFactSheetFactory(
      [](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TFactSheet> {
        return std::make_unique<TMainFactSheet>(main);
      });
}

}  // namespace qerno::quotetable
