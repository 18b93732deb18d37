#pragma once
// Special pages: a copy of the page on screen kept under a name of the user's choice,
// optionally bound to the chart lines, the chart period and the instrument the user sees
// when saving. Saved into the file store below "模块" with the module writer of the public
// save, plus the bound indicator sets beside each chart's module file and
// "SelfPageInfo.Sel" in the layout folder; and the deletion of a stored page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mainwin/pages/page_save.h"

namespace qerno::mainwin {

inline constexpr char kSpecialPageSuffix[] = "专用模式";
inline constexpr char kEmptyNameText[] = "名称不能不空";
inline constexpr char kBuiltInNameText[] = "不能为系统默认页面";
inline constexpr char kReservedPageText[] = "保留页面不允许删除";

// What the dialog proposes for the page on screen: its caption, with "专用模式" added
// unless it holds it already.
std::string ProposedSpecialPageName(std::string_view caption);

// The dialog's check of a typed name: the message to show, or nullopt when it may be
// saved. A name of blanks passes here (the save trims it to nothing and writes nothing).
std::optional<std::string> SpecialPageNameError(std::string_view text);

struct TSpecialPageRequest {
  std::string Name;
  bool BindIndicator = false;
  bool BindCode = false;
  bool BindPeriod = false;
};

// SaveSpecialPage: the page on screen into the file store under the trimmed name. An
// empty or built-in name does nothing (kCancelled). The layout folder of the screen set
// written is replaced whole, so nothing of an earlier save under the name survives, and
// nothing else is deleted.
TSaveResult SaveSpecialPage(TPageSystem& pages, TFileLayoutStore& store, const TSaveContext& context,
                            const TSpecialPageRequest& request, TSaveDialogs& dialogs);

enum class TDeleteOutcome {
  kDeleted,
  kReserved,   // the page on screen is a built-in one: "保留页面不允许删除"
  kRefused,    // a name the page list can't hold: nothing deleted
  kNothing,    // no name
};

// DeletePage: removes a page from the stored layouts. File store: the page's key of the
// page list (its folder stays on disk); registry store: the page's value and its layout
// for the screen set in use. The name is checked before anything is deleted.
TDeleteOutcome DeleteStoredPage(TLayoutStore& store, std::string_view name, std::string_view screenSet,
                                bool builtInPageOnScreen);

}  // namespace qerno::mainwin
