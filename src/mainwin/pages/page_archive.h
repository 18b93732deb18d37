#pragma once
// Page archives (".QnPage"): a ZIP archive of one page's layout folder below "模块", with
// paths relative to that folder. An archive comes from another installation and is
// hostile until checked: every member name, size and extension is checked before the
// first byte lands, the members are unpacked into a fresh folder beside the page folders,
// and only a complete unpack takes the page folder's place, so a refused or damaged
// archive leaves the old page as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::mainwin {

inline constexpr char kPageArchiveExtension[] = ".QnPage";
// A page folder holds module files, indicator sets and their visibility lists and the
// bound instrument: nothing else is packed or unpacked.
inline constexpr std::string_view kPageArchiveMemberExtensions[] = {".ini", ".sel", ".zb", ".visible"};
// Far beyond any page of ours (module files are a few hundred bytes, an indicator set 7 KB);
// an archive's directory is the sender's word, so the reader stops at the caps whatever it says.
inline constexpr uint64_t kMaxPageArchiveMemberBytes = 4u << 20;
inline constexpr uint64_t kMaxPageArchiveTotalBytes = 64u << 20;
inline constexpr size_t kMaxPageArchiveMembers = 4096;
// Nested panels nest a few folders deep.
inline constexpr size_t kMaxPageArchiveDepth = 24;

enum class TArchiveError : uint8_t {
  aeNone = 0,
  aeBadPageName,    // the name can't be a page folder (or is a built-in page on import)
  aeNoPageFolder,   // export: the page has no folder below "模块" (a registry page)
  aeNotArchive,     // not a readable ZIP archive
  aeUnsafeMember,   // a member would land outside the page folder or is no layout file
  aeTooLarge,       // a member or the whole archive is beyond the caps
  aeDamaged,        // a member could not be inflated whole
  aeWriteFailed,    // the file system refused
};

struct TArchiveResult {
  TArchiveError error = TArchiveError::aeNone;
  std::string detail;  // the member or file concerned
  std::vector<std::string> members;  // export: the names stored; import: the files written
  bool Ok() const { return error == TArchiveError::aeNone; }
};

// The message shown for a failed export or import.
std::string ArchiveErrorText(const TArchiveResult& result);

// Called once per member before it is packed or unpacked (OnBegin) and with the member's
// percentage (OnProgress); may run on a worker thread.
struct TArchiveProgress {
  std::function<void(const std::string& member)> Begin;
  std::function<void(int percent)> Progress;
};

// The stored name of a member with backslashes as slashes, split into its folders and
// file; empty when the name is absolute, has a drive or a colon, a "." or ".." part, a
// device name or a character a page name may not hold, is too deep, or (for a file) has
// another extension than a page folder holds. A trailing slash marks a folder entry.
struct TMemberPath {
  std::vector<std::string> parts;
  bool folder = false;
};
std::optional<TMemberPath> CheckMemberName(std::string_view stored);

// Packs every file below layoutRoot/pageName (without following links, and never the
// output file itself) into outFile, replacing it whole once the archive is complete.
TArchiveResult ExportPageArchive(const std::filesystem::path& layoutRoot, std::string_view pageName,
                                 const std::filesystem::path& outFile, const TArchiveProgress& progress = {});

// Unpacks archive into layoutRoot/pageName: checks every member first, unpacks into a new
// folder beside it and then swaps it in for the old page folder, which is deleted only
// once the new one is in place. Refuses built-in and unstorable page names.
TArchiveResult ImportPageArchive(const std::filesystem::path& archive, const std::filesystem::path& layoutRoot,
                                 std::string_view pageName, const TArchiveProgress& progress = {});

// The folder of a page below layoutRoot as it exists (found without regard to ASCII case),
// or where it would go; nullopt for a name that can't be a page folder.
std::optional<std::filesystem::path> PageFolderBelow(const std::filesystem::path& layoutRoot,
                                                     std::string_view pageName);

}  // namespace qerno::mainwin
