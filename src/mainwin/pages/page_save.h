#pragma once
// Saving the page on screen back to the store it came from: the page list entry with its
// number and the module tree of the page, nested panels below their panel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::mainwin {

inline constexpr char kSelfPageInfoFile[] = "SelfPageInfo.ini";

// The questions and messages of a save (message boxes in the window, scripted in tests).
class TSaveDialogs {
 public:
  virtual ~TSaveDialogs() = default;
  virtual void Information(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // The input box "请输入页面名称"; nullopt when cancelled.
  virtual std::optional<std::string> AskPageName() = 0;
  // The leave step of page editing.
  virtual void LeavePageEditing() {}
};

struct TSaveContext {
  bool ViewCombinationUsed = false;
  std::string ScreenSetName = "1024*768";  // "*" form, as the loader reads it
  int ScreenWidth = 1024;
  int ScreenHeight = 768;
  // The size of the page panel (the main form's client area).
  int PageWidth = 0;
  int PageHeight = 0;
  int32_t CurrentCodeIndex = -1;
  int32_t CurrentPeriodKind = 0;
  int32_t CurrentPeriodLength = 0;
};

enum class TSaveOutcome {
  kSaved,
  kRefused,    // the K-line page with a view combination, or a name that can't be stored
  kCancelled,  // no name
  kFailed,     // the store refused; the old layout is as it was
};

struct TSaveResult {
  TSaveOutcome outcome = TSaveOutcome::kFailed;
  std::string error;
  std::string pageName;
};

// True when a chart is a child of the panel or of a visible nested panel inside it.
bool PanelHasChart(const TMyPanel& panel);

// The module tree of a panel: entries kind × 100 + serial, nested panels with their own
// entries. With fileStore, nested panels that hold a chart and are aligned top or bottom
// get their height and width percentages (and keep the height one for the resize); a
// holder without height gives none. nullopt (and why) when a panel holds more than 100
// modules of one kind, whose numbers would run into the next kind.
std::optional<TLayoutNode> BuildLayoutTree(TMyPanel& panel, int holderWidth, int holderHeight,
                                           bool fileStore, std::string* error);

// The screen set a save writes to: the file store keeps large screens in "1024*768"; the
// registry store writes the set the loader reads.
std::string SaveScreenSet(const TLayoutStore& store, const TSaveContext& context);

// SavePageToIni and SavePageToRegistry in one: the store decides the few differences (the
// K-line refusal and the instrument question belong to the file store).
TSaveResult SavePage(TPageSystem& pages, TLayoutStore& store, const TSaveContext& context,
                     TSaveDialogs& dialogs);

// Writes the page's instrument and period into its section of "SelfPageInfo.ini".
bool WriteSelfPageInfo(const std::string& name, int32_t code, int32_t periodType, int32_t periodDay);

}  // namespace qerno::mainwin
