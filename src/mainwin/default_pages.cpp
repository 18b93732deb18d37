/*
 * Holds a set of default layout files compiled into the program and writes them out in two forms:
 * as files below the program folder and as text for a registry import. Both forms come from the
 * same table, whose UTF-8 text is recoded to GBK before it is parsed or written. The install step
 * fills in what is absent and leaves existing files alone. It writes the page list last, because a
 * list already on disk ends a later run before any page is looked at.
 */
#include "mainwin/default_pages.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "mainwin/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_document.h"
#include "platform/text_codec.h"

namespace qerno::mainwin {

namespace fs = std::filesystem;

namespace {

constexpr TDefaultPageFile kFiles[] = {
#include "pages/default_pages.inc"
};

constexpr char kPageListPath[] = "模块/模块.ini";
constexpr char kRegistryRoot[] = "HKEY_CURRENT_USER\\software\\qnsoft\\模块";
constexpr char kRegistrySet[] = "1024*768";

std::string Backslashed(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Takes an optional minus and one to nine digits, so std::stol on the result can't overflow and
// the number fits 32 bits. An empty text, a lone "-" and "+5" count as text.
bool IsInteger(std::string_view text) {
  if (text.empty()) return false;
  size_t i = text.front() == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string RegValue(const TLayoutValue& value) {
  const std::string text = value.AsText();
  if (IsInteger(text)) {
    char buf[20];
    // Eight hex digits in two's complement: 1024 gives dword:00000400 and -1 gives dword:ffffffff.
    std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(std::stol(text)));
    return buf;
  }
  return "\"" + text + "\"";
}

}  // namespace

std::span<const TDefaultPageFile> DefaultPageFiles() { return kFiles; }

std::string DefaultPagesRegistryExport() {
  platform::IniDocument doc;
  const auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
    doc.Set(platform::Utf8ToGbk(section), platform::Utf8ToGbk("\"" + key + "\""), platform::Utf8ToGbk(value));
  };
  for (const TDefaultPageFile& file : kFiles) {
    const std::string_view path = file.Path;
    // The list's values belong to the root key itself, so it skips the path splitting below.
    if (path == kPageListPath) {
      const TLayoutNode list = ParseModuleFile(platform::Utf8ToGbk(file.Text), kPageListSection);
      for (const auto& [name, value] : list.Values.Items()) set(kRegistryRoot, name, RegValue(value));
      continue;
    }
    // "模块/<page>/1024X768/<panels>/<n>.ini"
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      parts.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    // A path "模块/P/1024X768/A/3.ini" has five parts and becomes the key root\P\1024*768\A\3: the
    // third part gives way to the fixed set name, and the loop adds the folders between it and the
    // file. With just four parts the loop adds nothing.
    if (parts.size() < 4) continue;
    std::string module = parts.back();
    module = module.substr(0, module.rfind('.'));
    std::string section = std::string(kRegistryRoot) + "\\" + parts[1] + "\\" + kRegistrySet;
    for (size_t i = 3; i + 1 < parts.size(); ++i) section += "\\" + parts[i];
    section += "\\" + module;
    const TLayoutNode node = ParseModuleFile(platform::Utf8ToGbk(file.Text), module);
    for (const auto& [name, value] : node.Values.Items()) set(section, name, RegValue(value));
  }
  return doc.Serialize();
}

TDefaultPagesInstall InstallDefaultPages(const fs::path& programFolder) {
  TDefaultPagesInstall result;
  std::error_code ec;
  const fs::path layouts = platform::PathBelow(programFolder, kLayoutFolderName);
  // A link in place of the layout folder ends the install before anything is written, so no file
  // lands wherever the link points.
  if (fs::is_symlink(fs::symlink_status(layouts, ec))) {
    result.Ok = false;
    return result;
  }
  const fs::path regFile = platform::PathBelow(programFolder, kRegistryImportFile);
  // symlink_status looks at the entry itself, so even a dangling link counts as present and is not
  // replaced.
  if (!fs::exists(fs::symlink_status(regFile, ec))) {
    result.RegistryFileWritten = platform::WriteFileAtomic(regFile, DefaultPagesRegistryExport());
    // A failed export is reported in Ok but doesn't keep the pages from being installed.
    result.Ok = result.RegistryFileWritten;
  }
  const fs::path list = platform::PathBelow(programFolder, Backslashed(kPageListPath));
  if (fs::exists(fs::symlink_status(list, ec))) return result;

  const TDefaultPageFile* listFile = nullptr;
  for (const TDefaultPageFile& file : kFiles) {
    if (std::string_view(file.Path) == kPageListPath) {
      listFile = &file;
      continue;
    }
    const fs::path target = platform::PathBelow(programFolder, Backslashed(file.Path));
    // Pages from an earlier, interrupted run are kept, so a retry writes just the remaining ones.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (!platform::WriteFileAtomic(target, platform::Utf8ToGbk(file.Text))) {
      result.Ok = false;
      return result;  // without the list the next start tries again
    }
    ++result.FilesWritten;
  }
  if (listFile) {
    result.PageListWritten = platform::WriteFileAtomic(list, platform::Utf8ToGbk(listFile->Text));
    result.Ok = result.Ok && result.PageListWritten;
  }
  return result;
}

}  // namespace qerno::mainwin
