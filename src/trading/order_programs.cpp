/*
 * Keeps a list of named programs and web addresses in an ini section or a registry key, and
 * decides what choosing an entry may start. Entries, Write and Erase pick the store by fileMode_
 * and open it anew on each call, so no copy is held between calls. The editing methods return an
 * empty string or a message to show, and raise Changed when they get through to the end. The free
 * functions leave the store alone: one turns entries into menu items, another classifies a single
 * entry without starting it, and the last takes that result to decide whether to offer the
 * companion program first.
 */
#include "trading/order_programs.h"

#include <cctype>

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

constexpr const char* kSection = "委托程序";
constexpr const char* kRegistryKey = "software\\qnsoft\\委托程序";

platform::IniFile ProgramFile() { return platform::IniFile(platform::AppPath("委托程序.ini")); }

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A name the store keeps as typed: "=" would split it from its path, "[" or "]" start a
// section, a leading ";" makes a comment, and "*" marks the message entries.
std::string NameProblem(std::string_view name) {
  // front() needs a non-empty name, so callers must refuse an empty one first, as Add and Replace
  // do.
  if (name.front() == ';' || name.find_first_of("=[]*") != std::string_view::npos) return "站点名称不能含有=、[、]、*或以;开头";
  for (char c : name) {
    // Without the cast, bytes of Chinese text would be negative where char is signed and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return "站点名称不能含有控制字符";
  }
  return {};
}

std::string PathProblem(std::string_view path) {
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) return "委托程序不能含有控制字符";
  }
  return {};
}

}  // namespace

std::vector<TOrderProgramEntry> TOrderProgramList::Entries() const {
  std::vector<TOrderProgramEntry> out;
  if (fileMode_) {
    const platform::IniFile ini = ProgramFile();
    for (const std::string& name : ini.ReadSection(kSection)) out.push_back({name, ini.ReadString(kSection, name, "")});
    return out;
  }
  platform::Registry reg;
  if (!reg.OpenKey(kRegistryKey, false)) return out;
  for (const std::string& name : reg.GetValueNames()) out.push_back({name, reg.ReadString(name, "")});
  return out;
}

std::vector<std::string> TOrderProgramList::Names() const {
  std::vector<std::string> names;
  for (const TOrderProgramEntry& e : Entries()) {
    // Leaves out a name with "*" anywhere in it, while OrderProgramMenuItems treats only a leading
    // "*" as special. A name like "a*b" is therefore in the menu but not in this list.
    if (e.name.find('*') == std::string::npos) names.push_back(e.name);
  }
  return names;
}

// An unknown name and an entry with an empty path both give an empty string.
std::string TOrderProgramList::PathOf(const std::string& name) const {
  for (const TOrderProgramEntry& e : Entries()) {
    if (e.name == name) return e.path;
  }
  return {};
}

bool TOrderProgramList::Write(const std::string& name, const std::string& path) {
  if (fileMode_) return ProgramFile().WriteString(kSection, name, path);
  platform::Registry reg;
  return reg.OpenKey(kRegistryKey, true) && reg.WriteString(name, path);
}

bool TOrderProgramList::Erase(const std::string& name) {
  if (fileMode_) return ProgramFile().DeleteKey(kSection, name);
  platform::Registry reg;
  return reg.OpenKey(kRegistryKey, false) && reg.DeleteValue(name);
}

std::string TOrderProgramList::Add(const std::string& name, const std::string& path) {
  // Returns the same empty string as a successful save, but leaves Changed as it was.
  if (name.empty() || path.empty()) return {};
  if (std::string problem = NameProblem(name); !problem.empty()) return problem;
  if (std::string problem = PathProblem(path); !problem.empty()) return problem;
  if (!Write(name, path)) return "保存失败";
  Changed = true;
  return {};
}

std::string TOrderProgramList::Remove(const std::string& name) {
  // Message entries are not the dialog's to change.
  if (name.empty() || name.find('*') != std::string::npos) return "请指定交易程序!";
  Erase(name);
  Changed = true;
  return {};
}

std::string TOrderProgramList::Replace(const std::string& oldName, const std::string& name, const std::string& path) {
  if (oldName.empty() || oldName.find('*') != std::string::npos) return "请指定交易程序!";
  if (name.empty() || path.empty()) return "站点名称和委托程序不能为空";
  if (std::string problem = NameProblem(name); !problem.empty()) return problem;
  if (std::string problem = PathProblem(path); !problem.empty()) return problem;
  // With an unchanged name the write below simply replaces the path, so nothing has to be erased.
  // The checks above run before the store is touched.
  if (name != oldName) Erase(oldName);
  if (!Write(name, path)) return "保存失败";
  Changed = true;
  return {};
}

std::vector<TOrderProgramMenuItem> OrderProgramMenuItems(const std::vector<TOrderProgramEntry>& entries) {
  std::vector<TOrderProgramMenuItem> items;
  for (const TOrderProgramEntry& entry : entries) {
    if (entry.name.empty()) continue;
    TOrderProgramMenuItem item;
    item.key = entry.name;
    item.textEntry = entry.name.front() == '*';
    item.caption = item.textEntry ? entry.name.substr(1) : entry.name;
    // An entry named just "*" has nothing to show and is dropped.
    if (item.caption.empty()) continue;
    // Judged by the items kept, not by the entry's position: after entries named "" and "*", which
    // are skipped, the third one gets F12.
    item.f12 = items.empty();
    items.push_back(std::move(item));
  }
  return items;
}

TProgramLaunch LaunchOf(const TOrderProgramEntry& entry, bool fileMode) {
  TProgramLaunch launch;
  std::string path(TrimControls(entry.path));
  // Quotes go wherever they stand, while inner spaces stay. The whole text is taken as one path:
  // nothing is split off as arguments, so "prog -x" is looked for as a file of that name.
  path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
  if (entry.name.empty() || path.empty()) return launch;
  // The lower-case copy serves the scheme tests only. The address keeps its case as typed, because
  // the part after the host can depend on it.
  const std::string lower = Lower(path);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    // Refuses spaces and control characters inside an address. The cast keeps bytes above 0x7F
    // from comparing as negative and being refused too.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
      launch.kind = TProgramLaunch::TKind::kRefused;
      launch.message = "网址不正确：" + path;
      return launch;
    }
    launch.kind = TProgramLaunch::TKind::kWebPage;
    launch.address = path;
    return launch;
  }
  // Any other address (file:, javascript:, a scheme of some handler) is not opened.
  if (lower.find("://") != std::string::npos || lower.rfind("file:", 0) == 0) {
    launch.kind = TProgramLaunch::TKind::kRefused;
    launch.message = "只能打开http或https网址：" + path;
    return launch;
  }
  // A UNC name (two backslashes, a server, a share) is as absolute as a drive path: never a
  // program of the same name below the program folder.
  const bool absolute = path.front() == '/' || path.front() == '\\' || path.find(':') != std::string::npos;
  const std::filesystem::path file =
      absolute ? std::filesystem::u8path(path) : platform::PathBelow(platform::ExeFolder(), path);
  std::error_code ec;
  // With an error code, a failed lookup gives false instead of throwing, and so ends as "not
  // found". The file type is tested as well because a directory can also carry execute permission.
  if (!std::filesystem::is_regular_file(file, ec) || ::access(file.c_str(), X_OK) != 0) {
    launch.kind = TProgramLaunch::TKind::kRefused;
    launch.message = "交易程序：" + path + " 未找到";
    return launch;
  }
  launch.kind = TProgramLaunch::TKind::kProgram;
  launch.program = file;
  // The program runs in its own folder; ours stays where it is, so that our relative
  // paths (cfg\, 模块\, 收藏夹\) keep meaning the program folder.
  launch.workingFolder = file.parent_path();
  return launch;
}

// The order of the tests matters for askedThisRun: it is set only once the companion file has been
// found. A click on a web page, or a run without that file, leaves the offer open for a later
// launch.
std::optional<std::filesystem::path> CompanionProgramToOffer(const TProgramLaunch& launch, bool& askedThisRun) {
  if (askedThisRun || launch.kind != TProgramLaunch::TKind::kProgram) return std::nullopt;
  std::string name = launch.program.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The companion is not offered when it is itself the program being started, in whatever case its
  // name is written. This literal is the upper-case form of kCompanionProgram, and the two must
  // change together.
  if (name == "QERNOJY.EXE") return std::nullopt;
  const std::filesystem::path companion = platform::AppPath(kCompanionProgram);
  std::error_code error;
  if (!std::filesystem::is_regular_file(companion, error)) return std::nullopt;
  askedThisRun = true;
  return companion;
}

}  // namespace qerno::trading
