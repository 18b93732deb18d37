#pragma once
// Deleting stored layout folders. Both walks treat a symbolic link as a plain entry: it
// is removed as a link and never entered, so a link loop cannot recurse and a link that
// points at the data folder cannot empty it.
#include <filesystem>
#include <string>
#include <string_view>

namespace qerno::mainwin {

// Deletes the files and sub-folders of folder, and the folder itself when removeFolder
// is set. Nothing happens when folder is not an existing directory; a link given as the
// folder, also as "link/" or "link/.", is only unlinked (with removeFolder). Entries that cannot be deleted are left
// and the walk goes on; false when anything was left.
bool DeleteFolderTree(const std::filesystem::path& folder, bool removeFolder);

// The file-store name of a screen set: "1024*768" is kept on disk as "1024X768".
std::string FileSetName(std::string_view screenSetName);

// A layout save writes a set's new layout beside it under the first prefix and moves the
// old one aside under the second before the new one takes the set's name.
inline constexpr char kNewLayoutSetPrefix[] = ".new-";
inline constexpr char kOldLayoutSetPrefix[] = ".old-";

// Deletes the layout folder of one page for one screen set below "模块" of the program
// folder (with what a save cut off short left beside it), and nothing else: the folders of
// other screen sets stay. The page name and the
// set name must each be one safe path component; an empty or unsafe name deletes nothing
// and gives false.
bool DeletePageLayoutFolder(const std::filesystem::path& programFolder, std::string_view pageName,
                            std::string_view screenSetName);

}  // namespace qerno::mainwin
