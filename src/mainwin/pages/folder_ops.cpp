#include "mainwin/pages/folder_ops.h"

#include <system_error>
#include <vector>

#include "platform/app_paths.h"

namespace qerno::mainwin {

namespace fs = std::filesystem;

namespace {

// Layouts nest a few panels deep; a deeper tree is not ours and is left alone below this.
constexpr int kMaxDepth = 64;

bool DeleteTree(const fs::path& folder, bool removeFolder, int depth) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) return true;
  if (fs::is_symlink(status)) {
    if (!removeFolder) return true;
    return fs::remove(folder, ec) && !ec;
  }
  if (!fs::is_directory(status)) return true;
  if (depth > kMaxDepth) return false;

  bool all = true;
  std::vector<fs::path> folders;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::path entry = it->path();
    std::error_code sec;
    const fs::file_status s = it->symlink_status(sec);
    if (!sec && fs::is_directory(s) && !fs::is_symlink(s)) {
      folders.push_back(entry);
    } else {
      std::error_code rec;
      if (!fs::remove(entry, rec) || rec) all = false;
    }
  }
  for (const auto& sub : folders) all = DeleteTree(sub, true, depth + 1) && all;
  if (removeFolder) {
    std::error_code rec;
    if (!fs::remove(folder, rec) || rec) all = false;
  }
  return all;
}

// "L/" and "L/." name what a link L points at, and the status of such a name is that of
// the target: without its trailing separators and dots the name is the entry itself.
fs::path WithoutTrailingSeparators(const fs::path& folder) {
  std::string text = folder.native();
  while (text.size() > 1) {
    if (text.back() == '/') {
      text.pop_back();
    } else if (text.size() >= 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      break;
    }
  }
  return text.empty() ? folder : fs::path(text);
}

}  // namespace

bool DeleteFolderTree(const fs::path& folder, bool removeFolder) {
  return DeleteTree(WithoutTrailingSeparators(folder), removeFolder, 0);
}

std::string FileSetName(std::string_view screenSetName) {
  std::string name(screenSetName);
  for (char& c : name) {
    if (c == '*') c = 'X';
  }
  return name;
}

bool DeletePageLayoutFolder(const fs::path& programFolder, std::string_view pageName,
                            std::string_view screenSetName) {
  const auto page = platform::SafeComponent(pageName);
  const auto set = platform::SafeComponent(FileSetName(screenSetName));
  if (!page || !set) return false;
  const fs::path folder = platform::PathBelow(programFolder, std::string("模块\\") + *page + "\\" + *set);
  // Only a real folder below real folders: a link met on the way is not followed.
  std::error_code ec;
  const fs::path pageFolder = folder.parent_path();
  if (fs::is_symlink(fs::symlink_status(pageFolder, ec)) ||
      fs::is_symlink(fs::symlink_status(pageFolder.parent_path(), ec))) {
    return false;
  }
  // An old layout left aside would otherwise come back as the set's layout.
  const std::string setName = folder.filename().string();
  bool all = DeleteFolderTree(pageFolder / (kNewLayoutSetPrefix + setName), true);
  all = DeleteFolderTree(pageFolder / (kOldLayoutSetPrefix + setName), true) && all;
  return DeleteFolderTree(folder, true) && all;
}

}  // namespace qerno::mainwin
