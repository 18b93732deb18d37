#pragma once
// The site-list update of the login window (更新站点列表): a page fetched over HTTP holds a
// deletions block and an additions block of INI text that edit the site sections of
// "SiteInfo.ini"; the automatic run at activation does the same quietly once per run.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::platform {
class IniReadWrite;
}

namespace qerno::channel {

inline constexpr char kDeletionsStart[] = "删除配置<";
inline constexpr char kDeletionsEnd[] = ">删除配置";
inline constexpr char kAdditionsStart[] = "配置信息<";
inline constexpr char kAdditionsEnd[] = ">配置信息";
inline constexpr char kSiteListUrlSection[] = "UPInfo";
inline constexpr char kSiteListUrlKey[] = "UP_Html";
inline constexpr char kSiteListUpdated[] = "站点列表更新成功!";
inline constexpr char kSiteListUpdatedTitle[] = "更新";
inline constexpr int kSiteListTimeoutMs = 3000;
inline constexpr size_t kSiteListPageMaxBytes = 1u << 20;

extern bool SiteListAutoUpdated;  // the automatic run happened in this run
extern bool SiteListQuiet;        // no message box while set
extern bool MainWindowShown;      // set by the main window when it is first shown
// Set with SpeedTestStop by the buttons of the login window and by closing it: an update
// still waiting for its page then drops it and starts no speed test, since the window has
// gone on to something else (a login may already have hidden it).
extern bool SiteListUpdateStop;

// A name the site-list update and the site dialogs may create, edit or delete: not
// "System", "OutLook" or "附加" in any letter case, no "]", and a safe path component
// (the name becomes the site's data folder).
bool IsEditableSiteName(std::string_view name);

// The text between the first start marker and the first end marker, trimmed; nullopt
// unless the end marker begins after the start marker with at least one character
// between them.
std::optional<std::string> ExtractBlock(std::string_view text, std::string_view startMarker,
                                        std::string_view endMarker);

// UP_Html of the INI file beside the auto-run program; empty when there is none. Only an
// http or https address is returned.
std::string GetSiteListUrl();
// The page at an http or https address as UTF-8 (the page is GBK); empty on any failure,
// a status other than 2xx, or a page over 1 MiB. Window messages keep running while it
// waits (it is called on the GUI thread); the end of the program (AppClosing) ends it, and
// so does `stop` (asked every few milliseconds) when set.
std::string HttpGetText(std::string_view url, int timeoutMs = kSiteListTimeoutMs,
                        const std::function<bool()>& stop = {});

// What one block changed.
struct TBlockResult {
  bool found = false;   // the block was there and used
  int sections = 0;     // sections it changed
};
// Deletions: a section listing keys loses those keys, one listing none is erased. Only
// editable site names are touched.
TBlockResult ApplySiteDeletions(platform::IniReadWrite& ini, std::string_view text);
// Additions: each editable section with an IP gets its non-empty values of the keys of a
// site section written over the old ones (never a stored password).
TBlockResult ApplySiteAdditions(platform::IniReadWrite& ini, std::string_view text);

// Both blocks of a page applied to "SiteInfo.ini" (deletions first). A site whose address
// changed loses its saved password. true when either block was used.
bool ApplySiteListText(platform::IniReadWrite& ini, std::string_view text);

// The login window as the update needs it.
class TSiteListUpdateUi {
 public:
  virtual ~TSiteListUpdateUi() = default;
  virtual void SetUpdateEnabled(bool enabled) = 0;  // SpeedButton_GetNewIP
  // ListView_Long rebuilt from the site sections; Label1 := "选择服务器：".
  virtual void ReloadSiteList() = 0;
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  virtual bool AutoDemoCon() const = 0;  // 自动更新选择最快站点
  virtual void RunSpeedTest() = 0;
};

// 更新站点列表. `url` overrides GetSiteListUrl (tests). true when a block was applied and
// "SiteInfo.ini" written (once, whatever the size of the page). Asked while an update
// runs, it does nothing; SiteListUpdateStop set while it waits ends it with nothing done.
bool SpeedButton_GetNewIPClick(TSiteListUpdateUi& ui, std::optional<std::string> url = std::nullopt);
// The automatic run of FormActivate (after the focus has gone to 连接).
void AutoUpdateOnActivate(TSiteListUpdateUi& ui, std::optional<std::string> url = std::nullopt);

}  // namespace qerno::channel
