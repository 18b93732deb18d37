/*
 * Maps relative paths written with backslashes onto the spellings that exist on disk. AppPath
 * passes the shared program folder to PathBelow, which walks the path component by component and
 * asks FindNoCase for each entry. The program folder lives in one static behind one mutex, filled
 * on first use or by SetExeFolder. The component checks at the end work on the text alone.
 */
#include "platform/app_paths.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace qerno::platform {
namespace fs = std::filesystem;
namespace {

std::mutex& FolderMutex() {
  static std::mutex m;
  return m;
}

fs::path& FolderStore() {
  static fs::path folder;
  return folder;
}

fs::path FindExeFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return exe.parent_path();
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

// Bytes of UTF-8 sequences pass through unchanged, and the locale plays no part.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

const fs::path& ExeFolder() {
  std::lock_guard lock(FolderMutex());
  fs::path& folder = FolderStore();
  // An empty path means "not found yet", so setting an empty folder makes the next call search
  // again.
  if (folder.empty()) folder = FindExeFolder();
  return folder;
}

void SetExeFolder(const fs::path& folder) {
  std::lock_guard lock(FolderMutex());
  FolderStore() = folder;
}

std::optional<fs::path> FindNoCase(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::path exact = folder / fs::path(std::string(name));
  // symlink_status does not follow links, so a dangling link of the exact name counts as found.
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (SameNoCase(entry, name)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return std::nullopt;
  // Several spellings can exist side by side here; take one the same way every time.
  std::sort(matches.begin(), matches.end());
  // The order is by bytes, capitals first: of "DATA.ini" and "Data.ini" the former is taken.
  return folder / matches.front();
}

fs::path PathBelow(const fs::path& folder, std::string_view backslashPath) {
  fs::path result = folder;
  bool searching = true;
  size_t start = 0;
  while (start <= backslashPath.size()) {
    size_t end = backslashPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = backslashPath.size();
    std::string_view part = backslashPath.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    if (searching) {
      if (auto found = FindNoCase(result, part)) {
        result = *found;
        continue;
      }
      // Nothing can exist below a missing component, so the rest is appended without scanning
      // folders.
      searching = false;
    }
    result /= fs::path(std::string(part));
  }
  return result;
}

fs::path AppPath(std::string_view backslashPath) { return PathBelow(ExeFolder(), backslashPath); }

bool IsSafeComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fail the control
    // character test.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::optional<std::string> SafeComponent(std::string_view name) {
  if (!IsSafeComponent(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace qerno::platform
