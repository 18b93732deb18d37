#pragma once
// The service login window: the site list of "NetCFG.Dat", the extra pages of
// "PageCFG.Dat", the inputs, the OK and offline buttons and the session's progress
// messages. The model holds every rule; the window (service20/ui) only paints it and
// forwards input, so tests drive a whole login without a display.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service20/general_comm.h"
#include "service20/result_codes.h"

namespace qerno::service {

// Field widths of a site, in GBK bytes without the NUL.
inline constexpr size_t kSiteNameBytes = 20;
inline constexpr size_t kSiteIpBytes = 15;
inline constexpr size_t kSiteUserBytes = 20;
inline constexpr size_t kSitePasswordBytes = 20;
inline constexpr size_t kSiteGroupBytes = 15;
inline constexpr uint16_t kDefaultSitePort = 443;
inline constexpr char kDefaultSiteIp[] = "127.0.0.1";
inline constexpr char kDefaultGroup[] = "qerno";
// A site list longer than this is no list a user made; the rest is not read.
inline constexpr int kMaxSites = 256;
// Where a user without an account gets one.
inline constexpr char kAccountPageUrl[] = "https://www.qerno.example/account";

inline constexpr char kLoginTitle[] = "确定";
inline constexpr char kNoSiteText[] = "没有选择站点!";
inline constexpr char kNoUserText[] = "没有输入用户名!";
inline constexpr char kNoPasswordText[] = "没有输入用户口令!";
inline constexpr char kInitFailedText[] = "初始化登录失败,错误信息:\r\n";
inline constexpr char kConnectingText[] = "正在连接服务器...";
inline constexpr char kNoServersText[] = "当前站点已经没有可用服务器,请更换站点再试!";
inline constexpr char kLoadingCacheText[] = "正在加载缓冲数据...";

// A site: a login server of the service.
struct TSiteRecord {
  std::string name;
  std::string ip;
  uint16_t port = kDefaultSitePort;
  std::string user;
  std::string password;
  std::string group = kDefaultGroup;
};

// An extra page of "PageCFG.Dat".
struct TExtraPage {
  std::string title;
  std::string url;
  bool loaded = false;
};

// A message box the window shows; the answer is true for OK (or Yes).
struct TLoginBox {
  enum class TIcon { kInformation, kWarning, kError, kQuestion };
  std::string text;
  std::string caption = kLoginTitle;
  TIcon icon = TIcon::kInformation;
  bool okCancel = false;
};

// The lost-server question for the names of the lost server's markets; empty when none.
std::string ServerLostPromptText(const std::vector<std::string>& marketNames);
// The user and group boxes refuse these characters; the rest is kept in order.
std::string FilterUserText(std::string_view text);
// Cuts UTF-8 text so that its GBK form fits maxBytes, never inside a character.
std::string FitGbkBytes(std::string_view utf8, size_t maxBytes);

class TLogin2Model {
 public:
  // What the window asks of the session and the rest of the program.
  struct THooks {
    std::function<TResultCode(const std::string& ip, const std::string& port, const std::string& group,
                              const std::string& password, const std::string& user)>
        Connect;
    std::function<void(bool offline)> SetOffline;
    std::function<void()> Disconnect;
    // Offline analysis: the saved price tables and the market files of markets 5, 6 and 50.
    std::function<void()> LoadCachedData;
    // The first show sizes the price tables of every market.
    std::function<void()> SizePriceTables;
    // Names of the markets of a lost server (its ServerValue, as csServerLost carries it) that
    // the code table knows.
    std::function<std::vector<std::string>(int64_t lostServer)> LostServerMarkets;
    std::function<void()> ClearLostReported;
    std::function<void()> ShowProxyDialog;
    std::function<void(const std::string& url)> OpenUrl;
    // A message box; true for OK.
    std::function<bool(const TLoginBox& box)> ShowBox;
    // The window was shown or hidden: the session posts its progress only while it shows.
    std::function<void(bool visible)> VisibilityChanged;
  };

  enum class TResult { kOpen, kOk, kCancel };

  explicit TLogin2Model(std::filesystem::path programDir);

  THooks hooks;

  // --- Files --------------------------------------------------------------------------
  void LoadServerConfig();
  bool SaveServerConfig() const;
  std::filesystem::path SitesFile() const;
  std::filesystem::path PagesFile() const;

  // --- Showing ------------------------------------------------------------------------
  // Execute's start: the save box and, with a site selected and the box set, the inputs
  // from the site; the maximum input length.
  void Prepare(int inputLength);
  int InputLength() const { return inputLength_; }
  // FormShow: the first show sizes the price tables.
  void Shown();
  void SetVisible(bool visible);
  bool Visible() const { return visible_; }
  TResult Result() const { return result_; }
  void Cancel() { result_ = TResult::kCancel; }
  void Reopen() { result_ = TResult::kOpen; }

  // --- Sites --------------------------------------------------------------------------
  const std::vector<TSiteRecord>& Sites() const { return sites_; }
  int Selected() const { return selected_; }
  // lv_serverChange: a selected site fills the inputs when the save box is set; otherwise
  // they are cleared.
  void SelectSite(int index);
  // lv_serverColumnClick: every click reverses the order.
  void SortSites();
  // pnInsertClick after the dialog's OK: a site equal in name, address and port is only
  // selected. Returns the selected index.
  int AddSite(const std::string& name, const std::string& ip, uint16_t port);
  // pnModifyClick after the dialog's OK.
  void ModifySite(const std::string& name, const std::string& ip, uint16_t port);
  // pnDeleteClick: asks first; true when the site went.
  bool DeleteSite();

  // --- Inputs -------------------------------------------------------------------------
  std::string user, password, group = kDefaultGroup;
  bool saveUser = false;

  // --- Buttons ------------------------------------------------------------------------
  enum class TFocus { kNone, kUser, kPassword };
  // Button1Click; the control to focus after a refusal.
  TFocus Ok();
  // Button4Click.
  void Offline();
  void OpenAccountPage();

  // --- Progress -----------------------------------------------------------------------
  void HandleCommStatus(TCommStatus status, int64_t value);
  // SetEnable.
  void SetEnable(bool on);
  bool InputsEnabled() const { return enabled_; }
  int Progress() const { return progress_; }
  const std::string& StatusText() const { return status_; }
  // Shown for csMessage.
  std::string messageText;
  // csNoServers while the window is hidden asks for it to be shown.
  bool WantsShow() const { return wantsShow_; }
  void ClearWantsShow() { wantsShow_ = false; }

  // --- Extra pages --------------------------------------------------------------------
  std::vector<TExtraPage>& Pages() { return pages_; }
  // pgChange: the first visit of a page opens its address; false when it was visited.
  bool VisitPage(size_t index);

 private:
  bool Box(std::string text, TLoginBox::TIcon icon = TLoginBox::TIcon::kInformation, bool okCancel = false,
           std::string caption = kLoginTitle);
  void FillInputs();
  void ServerLost(int64_t value);

  std::filesystem::path programDir_;
  std::vector<TSiteRecord> sites_;
  std::vector<TExtraPage> pages_;
  int selected_ = -1;
  bool sortDescending_ = true;
  int inputLength_ = 16;
  bool firstShow_ = true;
  bool visible_ = false;
  bool enabled_ = true;
  bool wantsShow_ = false;
  int progress_ = 0;
  std::string status_;
  TResult result_ = TResult::kOpen;
};

}  // namespace qerno::service
