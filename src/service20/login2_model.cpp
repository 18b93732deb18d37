/*
 * Holds the login window's logic: a list of sites, the user, password and group inputs, and the
 * status text, progress value and result that the window reads. LoadServerConfig fills the list,
 * Prepare copies a remembered site into the inputs, Ok checks them and starts the Connect hook,
 * and HandleCommStatus follows the session until csReady sets the result. selected_ ties these
 * steps together: it is -1 or a valid index into sites_, and code that changes the list must keep
 * it so. Edits stay in memory until SaveServerConfig is called. Every hook is tested before it is
 * called, so the model also runs with none set.
 */
#include "service20/login2_model.h"

#include <algorithm>
#include <cmath>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "service20/status_texts.h"

namespace qerno::service {
namespace {

constexpr char kSites[] = "Sites";
// NetCFG.Dat keeps the saved passwords: only its owner may read it.
constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Strips only ASCII blanks and line ends; a full-width Chinese space stays. Text made of blanks
// alone comes back empty, which is how Ok detects an unfilled input.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string ServerLostPromptText(const std::vector<std::string>& marketNames) {
  std::string names;
  for (const std::string& name : marketNames) {
    // Empty names are skipped before the comma is considered, so "A", "" and "B" give "A,B". If no
    // name is left the result is empty, and ServerLost then asks nothing.
    if (name.empty()) continue;
    if (!names.empty()) names += ',';
    names += name;
  }
  if (names.empty()) return {};
  return "由于与服务器的连接已经断开,可能导致您看不到[" + names + "]的实时行情,重新登录可以连接到新的站点,要重新登录吗?";
}

std::string FilterUserText(std::string_view text) {
  std::string kept;
  for (char c : text) {
    // Works byte by byte, which suits UTF-8 because the bytes of a multi-byte character are all
    // 0x80 or above. GBK text must not be passed here: its second bytes can equal '\' or '|' and
    // characters would be torn.
    if (std::string_view("%*/:<>?\\|").find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

std::string FitGbkBytes(std::string_view utf8, size_t maxBytes) {
  const std::string gbk = platform::Utf8ToGbk(utf8);
  // Text that fits is returned as it came, without a round trip through GBK. With a limit of 20,
  // ten Chinese characters (20 GBK bytes, 30 in UTF-8) pass whole, while eleven are cut to ten.
  if (gbk.size() <= maxBytes) return std::string(utf8);
  return platform::GbkToUtf8(platform::CutGbk(gbk, maxBytes));
}

TLogin2Model::TLogin2Model(std::filesystem::path programDir) : programDir_(std::move(programDir)) {}

std::filesystem::path TLogin2Model::SitesFile() const { return platform::PathBelow(programDir_, "NetCFG.Dat"); }
std::filesystem::path TLogin2Model::PagesFile() const { return platform::PathBelow(programDir_, "PageCFG.Dat"); }

// Replaces both lists with what the two files hold, so unsaved edits and the pages' loaded flags
// are lost. The inputs are left alone; Prepare fills them afterwards.
void TLogin2Model::LoadServerConfig() {
  pages_.clear();
  {
    const platform::MemIniFile pages(PagesFile());
    const int count = std::clamp(pages.ReadInteger("pages", "pagenum", 0), 0, kMaxSites);
    // Page keys count from 1, while the site keys below count from 0. An entry lacking its title
    // or address is dropped, so pages_ may be shorter than pagenum.
    for (int n = 1; n <= count; ++n) {
      TExtraPage page;
      page.title = pages.ReadString("pages", "title" + std::to_string(n), "");
      page.url = pages.ReadString("pages", "page" + std::to_string(n), "");
      if (!page.title.empty() && !page.url.empty()) pages_.push_back(std::move(page));
    }
  }
  sites_.clear();
  const platform::MemIniFile ini(SitesFile(), kOwnerOnly);
  const int count = std::clamp(ini.ReadInteger(kSites, "SitesNum", 0), 0, kMaxSites);
  int last = ini.ReadInteger(kSites, "LastSite", 0);
  // Must be read before the loop, which uses it to decide whether user, password and group are
  // taken from the file. When it is off they keep the defaults of TSiteRecord.
  saveUser = ini.ReadBool(kSites, "SaveUser", false);
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    TSiteRecord site;
    site.ip = FitGbkBytes(ini.ReadString(kSites, "SiteIP" + n, kDefaultSiteIp), kSiteIpBytes);
    site.name = FitGbkBytes(ini.ReadString(kSites, "SiteName" + n, ""), kSiteNameBytes);
    const int port = ini.ReadInteger(kSites, "SitePort" + n, kDefaultSitePort);
    // A port no socket can have is the file's fault, not the server's new port.
    site.port = port >= 1 && port <= 0xFFFF ? static_cast<uint16_t>(port) : kDefaultSitePort;
    if (saveUser) {
      site.user = FitGbkBytes(ini.ReadString(kSites, "SiteUser" + n, ""), kSiteUserBytes);
      // Undoes SaveServerConfig's steps in reverse: Base64 first, then GBK to UTF-8. A value that
      // does not decode becomes an empty password, and Ok will ask for it again.
      const auto password = platform::Base64Decode(ini.ReadString(kSites, "SiteCheck" + n, ""));
      site.password = FitGbkBytes(platform::GbkToUtf8(password.value_or("")), kSitePasswordBytes);
      site.group = FitGbkBytes(ini.ReadString(kSites, "SiteGroup" + n, kDefaultGroup), kSiteGroupBytes);
    }
    sites_.push_back(std::move(site));
  }
  // A stored index outside the list falls back to the first site: LastSite 7 with 3 sites selects
  // 0. With no sites the selection is -1.
  if (last < 0 || last >= count) last = 0;
  selected_ = count == 0 ? -1 : last;
}

bool TLogin2Model::SaveServerConfig() const {
  platform::MemIniFile ini(SitesFile(), kOwnerOnly);
  ini.WriteInteger(kSites, "SitesNum", static_cast<int>(sites_.size()));
  // With an empty list only SitesNum is written; LastSite and SaveUser are not touched.
  if (!sites_.empty()) {
    // "Nothing selected" (-1) is stored as 0, so the next load selects the first site.
    ini.WriteInteger(kSites, "LastSite", std::max(selected_, 0));
    ini.WriteBool(kSites, "SaveUser", saveUser);
    for (size_t i = 0; i < sites_.size(); ++i) {
      const std::string n = std::to_string(i);
      const TSiteRecord& site = sites_[i];
      ini.WriteString(kSites, "SiteIP" + n, site.ip);
      ini.WriteString(kSites, "SiteName" + n, site.name);
      ini.WriteInteger(kSites, "SitePort" + n, site.port);
      // With saveUser off the three login fields are written as empty strings rather than skipped,
      // so values saved earlier are overwritten. The records in memory keep theirs.
      ini.WriteString(kSites, "SiteUser" + n, saveUser ? site.user : "");
      ini.WriteString(kSites, "SiteCheck" + n, saveUser ? platform::Base64Encode(platform::Utf8ToGbk(site.password)) : "");
      ini.WriteString(kSites, "SiteGroup" + n, saveUser ? site.group : "");
    }
  }
  return ini.UpdateFile();
}

void TLogin2Model::Prepare(int inputLength) {
  inputLength_ = inputLength;
  // Without a selected site or with saveUser off, the inputs keep whatever they held before.
  if (selected_ >= 0 && saveUser) FillInputs();
  result_ = TResult::kOpen;
}

void TLogin2Model::SetVisible(bool visible) {
  // Stored before the hook runs, so a hook that asks Visible() gets the new state.
  visible_ = visible;
  if (hooks.VisibilityChanged) hooks.VisibilityChanged(visible);
}

void TLogin2Model::Shown() {
  if (!firstShow_) return;
  // Cleared before the hook is called, so a second Shown from inside it does not size the tables
  // again.
  firstShow_ = false;
  if (hooks.SizePriceTables) hooks.SizePriceTables();
}

// Needs selected_ >= 0, since it indexes sites_ without a check; both callers test that first.
void TLogin2Model::FillInputs() {
  const TSiteRecord& site = sites_[static_cast<size_t>(selected_)];
  user = site.user;
  password = site.password;
  group = site.group;
}

void TLogin2Model::SelectSite(int index) {
  // An index outside the list means no selection. The inputs then stay as they are, because the
  // method returns before filling or clearing them.
  selected_ = index >= 0 && index < static_cast<int>(sites_.size()) ? index : -1;
  if (selected_ < 0) return;
  if (saveUser) {
    FillInputs();
  } else {
    user.clear();
    password.clear();
    group.clear();
  }
}

void TLogin2Model::SortSites() {
  // Flipped before sorting: the flag starts as true, so the first call sorts ascending and the
  // second descending. Names compare by their UTF-8 bytes, not by a dictionary order.
  sortDescending_ = !sortDescending_;
  const TSiteRecord* chosen = selected_ >= 0 ? &sites_[static_cast<size_t>(selected_)] : nullptr;
  // A copy is needed because the sort moves records about, and the pointer would then refer to
  // another site. The copy is what the loop below searches for to restore the selection.
  const TSiteRecord keep = chosen ? *chosen : TSiteRecord{};
  std::stable_sort(sites_.begin(), sites_.end(), [this](const TSiteRecord& a, const TSiteRecord& b) {
    return sortDescending_ ? b.name < a.name : a.name < b.name;
  });
  if (!chosen) return;
  for (size_t i = 0; i < sites_.size(); ++i) {
    if (sites_[i].name == keep.name && sites_[i].ip == keep.ip && sites_[i].port == keep.port) {
      selected_ = static_cast<int>(i);
      break;
    }
  }
}

int TLogin2Model::AddSite(const std::string& name, const std::string& ip, uint16_t port) {
  // Trimmed and cut before the comparison, because the list holds names and addresses in that
  // form. Thus " A " matches an existing "A" with the same address and port instead of adding a
  // twin.
  const std::string fittedName = FitGbkBytes(Trim(name), kSiteNameBytes);
  const std::string fittedIp = FitGbkBytes(Trim(ip), kSiteIpBytes);
  for (size_t i = 0; i < sites_.size(); ++i) {
    if (sites_[i].name == fittedName && sites_[i].ip == fittedIp && sites_[i].port == port) {
      selected_ = static_cast<int>(i);
      return selected_;
    }
  }
  TSiteRecord site;
  site.name = fittedName;
  site.ip = fittedIp;
  site.port = port;
  sites_.push_back(std::move(site));
  selected_ = static_cast<int>(sites_.size()) - 1;
  return selected_;
}

// Changes only name, address and port; the record keeps its user, password and group. Nothing
// happens without a selection.
void TLogin2Model::ModifySite(const std::string& name, const std::string& ip, uint16_t port) {
  if (selected_ < 0) return;
  TSiteRecord& site = sites_[static_cast<size_t>(selected_)];
  site.name = FitGbkBytes(Trim(name), kSiteNameBytes);
  site.ip = FitGbkBytes(Trim(ip), kSiteIpBytes);
  site.port = port;
}

bool TLogin2Model::DeleteSite() {
  if (selected_ < 0) return false;
  if (!Box("您确定要删除站点[" + sites_[static_cast<size_t>(selected_)].name + "]", TLoginBox::TIcon::kQuestion, true)) {
    return false;
  }
  sites_.erase(sites_.begin() + selected_);
  // The index stays put and so points at the site that followed the deleted one. When the last of
  // three goes, min(2, 1) selects the new last site. The inputs are not refilled.
  selected_ = sites_.empty() ? -1 : std::min(selected_, static_cast<int>(sites_.size()) - 1);
  return true;
}

// Returning kNone does not mean success: a missing site and a failed connect return it too. After
// a started connect result_ is unchanged, and csReady later sets it to kOk.
TLogin2Model::TFocus TLogin2Model::Ok() {
  if (selected_ < 0) {
    Box(kNoSiteText, TLoginBox::TIcon::kWarning);
    return TFocus::kNone;
  }
  if (Trim(group).empty()) group = kDefaultGroup;
  if (Trim(user).empty()) {
    Box(kNoUserText);
    return TFocus::kUser;
  }
  if (password.empty()) {
    Box(kNoPasswordText);
    return TFocus::kPassword;
  }
  // The limit from Prepare can only narrow the field widths: 16 cuts user and password to 16 GBK
  // bytes, 50 leaves the limit at 20. A negative length counts as 0.
  const size_t inputBytes = static_cast<size_t>(std::max(inputLength_, 0));
  user = FitGbkBytes(FilterUserText(user), std::min(inputBytes, kSiteUserBytes));
  password = FitGbkBytes(password, std::min(inputBytes, kSitePasswordBytes));
  group = FitGbkBytes(FilterUserText(group), kSiteGroupBytes);
  TSiteRecord& site = sites_[static_cast<size_t>(selected_)];
  // The site remembers the inputs before the connect is tried, so they are kept even if it fails.
  if (saveUser) {
    site.user = user;
    site.password = password;
    site.group = group;
  }
  if (hooks.SetOffline) hooks.SetOffline(false);
  const TResultCode code =
      hooks.Connect ? hooks.Connect(site.ip, std::to_string(site.port), group, password, user) : kErrConnectFailed;
  if (code != kOk) {
    status_.clear();
    Box(kInitFailedText + TcpErrorText(code, true));
    return TFocus::kNone;
  }
  progress_ = 0;
  SetEnable(false);
  status_ = kConnectingText;
  return TFocus::kNone;
}

void TLogin2Model::Offline() {
  if (hooks.SetOffline) hooks.SetOffline(true);
  if (hooks.Disconnect) hooks.Disconnect();
  // Set before the cache is loaded, so the text is already in place while the hook runs.
  status_ = kLoadingCacheText;
  if (hooks.LoadCachedData) hooks.LoadCachedData();
  result_ = TResult::kOk;
}

void TLogin2Model::OpenAccountPage() {
  if (hooks.OpenUrl) hooks.OpenUrl(kAccountPageUrl);
}

void TLogin2Model::SetEnable(bool on) {
  if (on) {
    status_.clear();
    progress_ = 0;
  }
  enabled_ = on;
}

// The usual climb of the gauge is 10 at csConnected, 20 at csAuthenticated, then steps or
// percentages up to 100. SetEnable(true) clears both status and gauge, so a text meant to stay
// must be set after it.
void TLogin2Model::HandleCommStatus(TCommStatus status, int64_t value) {
  switch (status) {
    case csInitFailed:
      status_.clear();
      Box(kInitFailedText + TcpErrorText(static_cast<TResultCode>(value), true));
      SetEnable(true);
      break;
    case csConnected:
      progress_ = 10;
      status_ = "连接成功,开始登录认证...";
      break;
    case csLoginRefused:
      status_.clear();
      Box("登录服务器失败:" + LoginStatusText(static_cast<uint8_t>(value & 0xFF)));
      SetEnable(true);
      break;
    case csCodeTableChanged:
      status_ = "代码表已经发生变化,正在更新...";
      break;
    case csCodeTableProgress: {
      // A percentage from the transport; anything else would push the gauge off its scale.
      const int percent = static_cast<int>(std::clamp<int64_t>(value, 0, 100));
      // Moves the gauge by a share of the distance still left, so it never falls or passes 100.
      // From 20, a report of 50 adds 50 * 80 / 100 = 40 and gives 60; a report of 100 then gives
      // 100.
      progress_ += percent * (100 - progress_) / 100;
      status_ = "代码表更新已下载" + std::to_string(percent) + "%";
      break;
    }
    case csReady:
      progress_ = 100;
      SetEnable(true);
      if (hooks.SetOffline) hooks.SetOffline(false);
      result_ = TResult::kOk;
      break;
    case csAuthenticated:
      progress_ = 20;
      status_ = "认证通过,准备连接行情服务器...";
      break;
    case csNoServers:
      Box(kNoServersText);
      if (visible_) {
        status_.clear();
        SetEnable(true);
      } else {
        wantsShow_ = true;
      }
      break;
    case csServerLost:
      ServerLost(value);
      // Must follow ServerLost, whose SetEnable(true) would otherwise erase this text.
      status_ = "登录服务器失败";
      break;
    case csMessage:
      Box(messageText, TLoginBox::TIcon::kError, false, "重要信息");
      break;
    case csProgressStep:
      progress_ = std::min(progress_ + 10, 100);
      break;
  }
}

void TLogin2Model::ServerLost(int64_t value) {
  const std::string question =
      ServerLostPromptText(hooks.LostServerMarkets ? hooks.LostServerMarkets(value) : std::vector<std::string>{});
  if (question.empty()) return;
  const bool again = Box(question, TLoginBox::TIcon::kQuestion, true);
  // Called whichever way the user answered, but not when no market name was found and no question
  // was shown.
  if (hooks.ClearLostReported) hooks.ClearLostReported();
  if (!again) return;
  SetEnable(true);
  if (!visible_) wantsShow_ = true;
}

bool TLogin2Model::VisitPage(size_t index) {
  if (index >= pages_.size() || pages_[index].loaded) return false;
  pages_[index].loaded = true;
  return true;
}

bool TLogin2Model::Box(std::string text, TLoginBox::TIcon icon, bool okCancel, std::string caption) {
  // With no one to answer, a plain notice counts as confirmed and a question as declined. So
  // DeleteSite removes nothing and ServerLost does not reopen the login.
  if (!hooks.ShowBox) return !okCancel;
  TLoginBox box;
  box.text = std::move(text);
  box.icon = icon;
  box.okCancel = okCancel;
  box.caption = std::move(caption);
  return hooks.ShowBox(box);
}

}  // namespace qerno::service
