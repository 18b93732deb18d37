#include "quotechannel/login/site_list_update.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/app_paths.h"
#include "platform/http_client.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/name_lookup.h"
#include "platform/one_at_a_time.h"
#include "platform/text_codec.h"
#include "quotechannel/login/login_services.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

bool SiteListAutoUpdated = false;
bool SiteListQuiet = false;
bool MainWindowShown = false;
bool SiteListUpdateStop = false;

namespace {

// The keys of a site section an update may write. A published page never sets a stored
// password, so PassWd is not among them.
constexpr std::string_view kSiteKeys[] = {"IP",  "UserName", "UseDNS", "NewMode",    "UDP",
                                          "Tcp", "NewTcp",   "Tcp2",   "Company_ID", "Tel"};

bool IsSiteKey(std::string_view key) {
  return std::any_of(std::begin(kSiteKeys), std::end(kSiteKeys),
                     [&](std::string_view known) { return platform::SameGbkName(known, key); });
}

struct TBlockSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> lines;  // key, value (trimmed)
};

// The INI text of a block. A line without "=" names a key with no value, so a deletions
// block may list bare key names; ';' starts a comment line.
std::vector<TBlockSection> ParseBlock(std::string_view text) {
  std::vector<TBlockSection> sections;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimText(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      sections.push_back({std::string(TrimText(line.substr(1, close - 1))), {}});
      continue;
    }
    if (sections.empty()) continue;
    const size_t eq = line.find('=');
    const std::string_view key = TrimText(line.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : TrimText(line.substr(eq + 1));
    if (!key.empty()) sections.back().lines.emplace_back(std::string(key), std::string(value));
  }
  return sections;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// A value as the login reads it from the write-through file (one pair of matching quotes
// dropped), whichever kind of file the update edits, so that both judge a moved address
// alike.
std::string SiteValue(const platform::IniReadWrite& ini, std::string_view site, std::string_view key) {
  std::string value = ini.ReadBytes(site, key).value_or("");
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(TrimText(platform::GbkToUtf8(value)));
}

bool IsHttpUrl(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// The update waits for the page with window events running: an activation (the automatic
// run) or a click may ask for it meanwhile.
platform::OneAtATime updateRun;

}  // namespace

bool IsEditableSiteName(std::string_view name) {
  if (name.empty() || name.find(']') != std::string_view::npos) return false;
  for (std::string_view reserved : {std::string_view("System"), std::string_view("OutLook"), std::string_view("附加")}) {
    if (platform::SameGbkName(platform::Utf8ToGbk(name), platform::Utf8ToGbk(reserved))) return false;
  }
  // Blanks at either end would not survive the INI file, and the name is a folder name.
  return TrimText(name).size() == name.size() && platform::IsSafeComponent(name);
}

std::optional<std::string> ExtractBlock(std::string_view text, std::string_view startMarker,
                                        std::string_view endMarker) {
  const size_t start = text.find(startMarker);
  const size_t end = text.find(endMarker);
  if (start == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
  const size_t contentStart = start + startMarker.size();
  if (end <= contentStart) return std::nullopt;
  return std::string(TrimText(text.substr(contentStart, end - contentStart)));
}

std::string GetSiteListUrl() {
  const auto program = AutoRunPath();
  if (!program) return {};
  const std::string iniName = CompanionIniName(program->filename().string());
  if (!platform::IsSafeComponent(iniName)) return {};
  const auto iniPath = platform::FindNoCase(platform::ExeFolder(), iniName);
  if (!iniPath) return {};
  platform::IniFile ini(*iniPath);
  const std::string url(TrimText(ini.ReadString(kSiteListUrlSection, kSiteListUrlKey, "")));
  return IsHttpUrl(url) ? url : std::string();
}

std::string HttpGetText(std::string_view url, int timeoutMs, const std::function<bool()>& stop) {
  const std::string address(TrimText(url));
  if (!IsHttpUrl(address)) return {};
  // The login window asks on the GUI thread: the transfer runs on a thread of its own
  // while window messages keep running here, and the end of the program cancels it.
  struct TShared {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    platform::HttpResult result;
  };
  auto shared = std::make_shared<TShared>();
  std::thread worker([shared, address, timeoutMs] {
    platform::HttpOptions options;
    options.connectTimeoutMs = timeoutMs;
    options.cancel = &shared->cancel;
    // Connect and read each have their time; the whole transfer gets both.
    shared->result = platform::HttpGet(address, 2 * timeoutMs, kSiteListPageMaxBytes, options);
    shared->done = true;
  });
  const bool waited =
      platform::RunEventsUntil([&] { return shared->done.load() || AppClosing.load() || (stop && stop()); });
  // A cancelled transfer ends within a few milliseconds, a name lookup included.
  shared->cancel = true;
  worker.join();
  if (!waited || (stop && stop())) return {};
  const platform::HttpResult& result = shared->result;
  if (!result.ok || result.status < 200 || result.status > 299) return {};
  return platform::GbkToUtf8(result.body);
}

TBlockResult ApplySiteDeletions(platform::IniReadWrite& ini, std::string_view text) {
  TBlockResult result;
  const auto block = ExtractBlock(text, kDeletionsStart, kDeletionsEnd);
  if (!block) return result;
  result.found = true;
  for (const auto& section : ParseBlock(*block)) {
    if (!IsEditableSiteName(section.name) || !ini.SectionExists(section.name)) continue;
    bool changed = false;
    if (section.lines.empty()) {
      changed = ini.EraseSection(section.name);
    } else {
      for (const auto& [key, value] : section.lines) {
        if (ini.ValueExists(section.name, key)) changed = ini.DeleteKey(section.name, key) || changed;
      }
    }
    if (changed) ++result.sections;
  }
  return result;
}

TBlockResult ApplySiteAdditions(platform::IniReadWrite& ini, std::string_view text) {
  TBlockResult result;
  const auto block = ExtractBlock(text, kAdditionsStart, kAdditionsEnd);
  if (!block) return result;
  result.found = true;
  for (const auto& section : ParseBlock(*block)) {
    if (!IsEditableSiteName(section.name)) continue;
    const auto ip = std::find_if(section.lines.begin(), section.lines.end(),
                                 [](const auto& line) { return platform::SameGbkName(line.first, "IP"); });
    if (ip == section.lines.end() || ip->second.empty()) continue;
    bool changed = false;
    for (const auto& [key, value] : section.lines) {
      if (value.empty() || !IsSiteKey(key)) continue;
      changed = ini.WriteString(section.name, key, value) || changed;
    }
    if (changed) ++result.sections;
  }
  return result;
}

bool ApplySiteListText(platform::IniReadWrite& ini, std::string_view text) {
  // The addresses before the update: a site sent elsewhere must not take its saved
  // password there.
  std::map<std::string, std::string> addresses;
  for (const auto& site : ListSites(ini)) addresses[site] = SiteValue(ini, site, "IP");

  const TBlockResult deletions = ApplySiteDeletions(ini, text);
  const TBlockResult additions = ApplySiteAdditions(ini, text);

  for (const auto& [site, oldAddress] : addresses) {
    if (!ini.SectionExists(site)) continue;
    if (SiteValue(ini, site, "IP") != oldAddress && !SiteValue(ini, site, "PassWd").empty()) {
      ini.WriteString(site, "PassWd", "");
    }
  }
  return (deletions.found && deletions.sections > 0) || (additions.found && additions.sections > 0);
}

bool SpeedButton_GetNewIPClick(TSiteListUpdateUi& ui, std::optional<std::string> url) {
  const auto pass = updateRun.Enter();
  if (!pass) return false;
  SiteListUpdateStop = false;
  ui.SetUpdateEnabled(false);
  const std::string address = url ? *url : GetSiteListUrl();
  bool applied = false;
  if (!TrimText(address).empty()) {
    // The window's buttons run inside the wait for the page: after 连接, 盘后分析 or
    // closing the window, a page that comes in would rebuild a list the user has left and
    // its speed test would choose a site behind a hidden window.
    const std::string text = HttpGetText(address, kSiteListTimeoutMs, [] { return SiteListUpdateStop; });
    if (!SiteListUpdateStop && !TrimText(text).empty()) {
      // Both blocks edit one document in memory and the file is written once: a write per
      // line rewrote and flushed the whole file thousands of times for a large page.
      auto ini = SiteInfoInMemory();
      applied = ApplySiteListText(ini, text) && ini.UpdateFile();
      ui.ReloadSiteList();
      if (applied && !SiteListQuiet) ui.ShowMessage(kSiteListUpdated, kSiteListUpdatedTitle);
    }
  }
  // The end of the program, or a button of the window, cut the update short: nothing more
  // starts.
  if (ui.AutoDemoCon() && !AppClosing && !SiteListUpdateStop) ui.RunSpeedTest();
  ui.SetUpdateEnabled(true);
  return applied;
}

void AutoUpdateOnActivate(TSiteListUpdateUi& ui, std::optional<std::string> url) {
  if (ui.AutoDemoCon() && !SiteListAutoUpdated && MainWindowShown) {
    // Set first: window messages run while the page is fetched, and an activation meanwhile
    // must neither start a second run nor end this one's quiet.
    SiteListAutoUpdated = true;
    SiteListQuiet = true;
    SpeedButton_GetNewIPClick(ui, std::move(url));
    SiteListQuiet = false;
  }
}

}  // namespace qerno::channel
