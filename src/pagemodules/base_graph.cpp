/*
 * Keeps one instrument in step between a module, its layout record, its stored settings and the
 * page's commands. LayoutApplied sets ModuleKey and the storage mode first, then takes the
 * layout's MarketID through the virtual SetCodeIndex, so a derived module's own work runs too.
 * PageCommand sends code changes down the same path, and the destructor stores the last instrument
 * under ModuleKey. The free functions choose between INI file and registry, and both ways refuse a
 * key with a component that can't be a path name.
 */
#include "pagemodules/base_graph.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/protocol/subscriptions.h"

namespace qerno::pagemodules {

namespace {

// The components of a module key, each one a name that may be part of a path.
std::optional<std::vector<std::string>> KeyParts(std::string_view key) {
  // Key "12\3" gives "12" and "3". The loop also runs with start at the key's end, so an empty key
  // or a trailing backslash puts an empty component through the check as well.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    auto part = platform::SafeComponent(key.substr(start, end - start));
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    start = end + 1;
  }
  return parts;
}

// "模块\<key>.ini" and its section, when the key is a path below "模块".
std::optional<std::pair<std::filesystem::path, std::string>> ModuleFile(std::string_view key) {
  // Key "12\3" names the file "12\3.ini" below the layout folder and the section "3".
  const auto parts = KeyParts(key);
  if (!parts || parts->empty()) return std::nullopt;
  std::string relative = mainwin::kLayoutFolderName;
  for (const std::string& part : *parts) relative += "\\" + part;
  return std::pair{platform::AppPath(relative + ".ini"), parts->back()};
}

std::string RegistryKey(std::string_view key) {
  return std::string("\\") + mainwin::kLayoutRegistryKey + "\\" + std::string(key);
}

}  // namespace

bool SaveModuleInteger(std::string_view moduleKey, bool fileMode, std::string_view name, int32_t value) {
  if (moduleKey.empty()) return false;
  if (fileMode) {
    const auto file = ModuleFile(moduleKey);
    std::error_code ec;
    // The error_code form doesn't throw: a file that can't be examined counts as missing and
    // nothing is written.
    if (!file || !std::filesystem::is_regular_file(file->first, ec)) return false;
    return platform::IniFile(file->first).WriteInteger(file->second, name, value);
  }
  // Here KeyParts serves only as a check; the registry path is built from the key as given.
  if (!KeyParts(moduleKey)) return false;
  platform::Registry reg;
  if (!reg.OpenKey(RegistryKey(moduleKey), true)) return false;
  return reg.WriteInteger(name, value);
}

int32_t ReadModuleInteger(std::string_view moduleKey, bool fileMode, std::string_view name, int32_t def) {
  if (moduleKey.empty()) return def;
  if (fileMode) {
    const auto file = ModuleFile(moduleKey);
    // Reading needs no check that the file exists, since it can't bring back a deleted page.
    if (!file) return def;
    return platform::IniFile(file->first).ReadInteger(file->second, name, def);
  }
  if (!KeyParts(moduleKey)) return def;
  platform::Registry reg;
  if (!reg.OpenKey(RegistryKey(moduleKey), false)) return def;
  return reg.ReadInteger(name, def);
}

bool SaveModuleString(std::string_view moduleKey, bool fileMode, std::string_view name, std::string_view value) {
  if (moduleKey.empty()) return false;
  if (fileMode) {
    const auto file = ModuleFile(moduleKey);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(file->first, ec)) return false;
    return platform::IniFile(file->first).WriteString(file->second, name, value);
  }
  if (!KeyParts(moduleKey)) return false;
  platform::Registry reg;
  if (!reg.OpenKey(RegistryKey(moduleKey), true)) return false;
  return reg.WriteString(name, value);
}

std::string ReadModuleString(std::string_view moduleKey, bool fileMode, std::string_view name, std::string_view def) {
  if (moduleKey.empty()) return std::string(def);
  if (fileMode) {
    const auto file = ModuleFile(moduleKey);
    if (!file) return std::string(def);
    return platform::IniFile(file->first).ReadString(file->second, name, def);
  }
  if (!KeyParts(moduleKey)) return std::string(def);
  platform::Registry reg;
  if (!reg.OpenKey(RegistryKey(moduleKey), false)) return std::string(def);
  return reg.ReadString(name, def);
}

TBaseGraph::TBaseGraph(int kind, mainwin::TPageSystem* pages) : mainwin::TLayoutModule(kind), pages_(pages) {}

// SaveMarketID isn't virtual and uses base members only, so it can run here, after the derived
// part is gone.
TBaseGraph::~TBaseGraph() { SaveMarketID(); }

void TBaseGraph::SetCodeIndex(int64_t codeIndex) {
  // The instrument is set before Repaint, because the view's callback may read it. An index such
  // as 10001 becomes kNoCode, and the layout record then takes kNoCode too.
  codeIndex_ = ModuleCodeOf(codeIndex);
  // The page's save and the main window read the instrument from the layout record.
  Layout.Settings.SetInteger("MarketID", codeIndex_);
  Repaint();
}

bool TBaseGraph::SaveMarketID() const {
  // A module without an instrument leaves the last one it stored.
  if (ModuleKey.empty() || !HasCode()) return false;
  return SaveModuleInteger(ModuleKey, FileSYSMode, "MarketID", codeIndex_);
}

void TBaseGraph::LayoutApplied() {
  ModuleKey = Layout.PageKey;
  FileSYSMode = ModuleSwitches().FileSYSMode;
  // The instrument of a layout that has no MarketID.
  const int32_t def = mainwin::kKindPricesStats == Kind() ? 16 : 11;
  // The flag must be up during the call, as SetCodeIndex overrides can ask TakingLayoutCode before
  // they request data.
  takingLayoutCode_ = true;
  SetCodeIndex(Layout.Settings.ReadInteger("MarketID", def));
  takingLayoutCode_ = false;
}

void TBaseGraph::PageCommand(int command, const TQuoteUpdateItem& item) {
  // The listener runs first, so on a code change it still sees the module's old instrument.
  if (OnCommand) OnCommand(*this, command, item);
  if (command == mainwin::pcCodeChange) {
    // A page shown with no instrument in focus carries none: the module keeps its own.
    if (channel::IsValidCodeIndex(item.CodeIndex)) SetCodeIndex(item.CodeIndex);
    return;
  }
  if (command == mainwin::pcRequestData) {
    // The main window asks every module of the page for the codes it shows.
    if (HasCode()) channel::Subscribe(codeIndex_);
    return;
  }
  ModuleCommand(command, item);
}

void TBaseGraph::Repaint() {
  // The count rises even when no view is attached.
  ++repaints_;
  if (OnRepaint) OnRepaint();
}

void TBaseGraph::SendMainCommand(int command, int64_t lParam) const {
  if (!pages_) return;
  if (mainwin::TMainCommandTarget* target = pages_->MainCommandTarget()) target->SendMainCommand(command, lParam);
}

}  // namespace qerno::pagemodules
