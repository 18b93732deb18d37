/*
 * Packs a page's layout folder into a ZIP archive and unpacks one in its place. Export gathers the
 * names and bytes into memory, sorts them and hands them to libzip, which writes them on close.
 * Import first plans all members through CheckMemberName and the size caps, then writes them to a
 * staging folder, and at the end renames that folder to the page's name. Both use CheckMemberName,
 * so export packs just what import would accept by name. Failures come back as a TArchiveResult
 * made by Fail, with the member or file concerned as detail.
 */
#include "mainwin/pages/page_archive.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <system_error>

#include "mainwin/current_instrument.h"
#include "mainwin/pages/folder_ops.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"

namespace qerno::mainwin {
namespace fs = std::filesystem;

namespace {

struct ArchiveDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Lowers byte by byte. The cast to unsigned char is needed because tolower is undefined for the
// negative values a plain char can take from UTF-8 bytes.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HasPageFileExtension(std::string_view name) {
  const std::string lower = Lower(name);
  return std::any_of(std::begin(kPageArchiveMemberExtensions), std::end(kPageArchiveMemberExtensions),
                     [&](std::string_view ext) { return lower.size() >= ext.size() && lower.ends_with(ext); });
}

TArchiveResult Fail(TArchiveError error, std::string detail) {
  TArchiveResult result;
  result.error = error;
  result.detail = std::move(detail);
  return result;
}

// A percentage of 0 stands for the start of a member: Begin gets the name first, then Progress
// gets the 0. Either callback may be empty.
void Report(const TArchiveProgress& progress, const std::string& member, int percent) {
  if (percent == 0 && progress.Begin) progress.Begin(member);
  if (progress.Progress) progress.Progress(percent);
}

// A member name as text: archives of our own mark UTF-8; older ones hold GBK bytes.
std::string MemberText(zip_t* zip, zip_uint64_t index) {
  // The raw bytes are asked for so that libzip does no conversion of its own; the choice between
  // UTF-8 and GBK is made below. A null name turns into an empty one, which CheckMemberName
  // refuses.
  const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return {};
  const std::string_view bytes(raw);
  return platform::IsValidUtf8(bytes) ? std::string(bytes) : platform::GbkToUtf8(bytes);
}

std::optional<std::string> ReadWhole(const fs::path& file, uint64_t cap) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  // The last read usually falls short and fails, yet gcount still tells of bytes in the buffer;
  // without that second test the tail of the file would be lost. A file of exactly cap bytes is
  // accepted, one byte more is not.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (bytes.size() > cap) return std::nullopt;
  }
  return bytes;
}

std::string UniqueSuffix() {
  std::random_device device;
  return std::to_string(device()) + std::to_string(device());
}

// Both paths are resolved before the comparison, so different spellings of one file match.
// weakly_canonical also copes with a file that does not exist yet; an error on either side counts
// as different.
bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const fs::path ca = fs::weakly_canonical(a, ec1);
  const fs::path cb = fs::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && ca == cb;
}

}  // namespace

std::string ArchiveErrorText(const TArchiveResult& result) {
  switch (result.error) {
    case TArchiveError::aeNone: return {};
    case TArchiveError::aeBadPageName: return "页面名称无效：" + result.detail;
    case TArchiveError::aeNoPageFolder: return "页面文件夹不存在：" + result.detail;
    case TArchiveError::aeNotArchive: return "不是有效的页面文件：" + result.detail;
    case TArchiveError::aeUnsafeMember: return "页面文件含有不允许的内容：" + result.detail;
    case TArchiveError::aeTooLarge: return "页面文件过大：" + result.detail;
    case TArchiveError::aeDamaged: return "页面文件已损坏：" + result.detail;
    case TArchiveError::aeWriteFailed: return "文件写入失败：" + result.detail;
  }
  return {};
}

std::optional<TMemberPath> CheckMemberName(std::string_view stored) {
  std::string name(stored);
  // Backslashes become slashes before any test, so "a\\b.ini" and "a/b.ini" go through the same
  // checks and give the same parts.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/') return std::nullopt;
  TMemberPath path;
  if (name.back() == '/') {
    path.folder = true;
    name.pop_back();
    if (name.empty()) return std::nullopt;
  }
  size_t start = 0;
  // The bound is <= so that the last part, which has no slash after it, is also checked. For
  // "a/b.ini" (7 characters) the first slash is at 1 and start becomes 2; the next search finds
  // nothing and is clamped to 7, and start becomes 8, which ends the loop.
  while (start <= name.size()) {
    const size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = std::string_view(name).substr(start, slash - start);
    // The page-name check covers what a path part needs: no separator, colon (drive or
    // stream), "." or "..", control character, device name or reserved character.
    if (!IsStorablePageName(part)) return std::nullopt;
    path.parts.emplace_back(part);
    start = slash + 1;
  }
  if (path.parts.size() > kMaxPageArchiveDepth) return std::nullopt;
  if (!path.folder && !HasPageFileExtension(path.parts.back())) return std::nullopt;
  return path;
}

std::optional<fs::path> PageFolderBelow(const fs::path& layoutRoot, std::string_view pageName) {
  if (!IsStorablePageName(pageName)) return std::nullopt;
  // An existing folder wins with the spelling it has on disk. Otherwise the path is built from
  // char8_t, so the name is taken as UTF-8 whatever the system's narrow code page is.
  if (auto found = platform::FindNoCase(layoutRoot, pageName)) return *found;
  return layoutRoot / fs::path(std::u8string(reinterpret_cast<const char8_t*>(pageName.data()), pageName.size()));
}

TArchiveResult ExportPageArchive(const fs::path& layoutRoot, std::string_view pageName, const fs::path& outFile,
                                 const TArchiveProgress& progress) {
  const auto folder = PageFolderBelow(layoutRoot, pageName);
  if (!folder) return Fail(TArchiveError::aeBadPageName, std::string(pageName));
  std::error_code ec;
  if (fs::is_symlink(*folder, ec) || !fs::is_directory(*folder, ec)) {
    return Fail(TArchiveError::aeNoPageFolder, std::string(pageName));
  }

  // Gather first: names, sizes and bytes are known before the archive is opened.
  struct TEntry {
    std::string name;
    std::string bytes;
    fs::file_time_type time;
  };
  std::deque<TEntry> entries;
  uint64_t total = 0;
  fs::recursive_directory_iterator it(*folder, fs::directory_options::none, ec);
  if (ec) return Fail(TArchiveError::aeNoPageFolder, std::string(pageName));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Fail(TArchiveError::aeWriteFailed, it->path().string());
    const fs::directory_entry& entry = *it;
    // Links are neither followed nor packed: a link to the program folder would carry
    // its settings and passwords out with the page.
    if (entry.is_symlink(ec)) {
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    // The output may lie inside the page folder; an archive left there by an earlier export must
    // not be packed into the new one.
    if (SamePath(entry.path(), outFile)) continue;
    const fs::path relative = entry.path().lexically_relative(*folder);
    const std::u8string utf8 = relative.generic_u8string();
    const std::string name(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    // Only what an import takes back is packed.
    if (!CheckMemberName(name)) continue;
    if (entries.size() >= kMaxPageArchiveMembers) return Fail(TArchiveError::aeTooLarge, name);
    auto bytes = ReadWhole(entry.path(), kMaxPageArchiveMemberBytes);
    if (!bytes) return Fail(TArchiveError::aeTooLarge, name);
    total += bytes->size();
    // The total is tested after each file, so the gathering stops at the first file that goes
    // beyond the cap instead of reading the whole folder into memory.
    if (total > kMaxPageArchiveTotalBytes) return Fail(TArchiveError::aeTooLarge, name);
    entries.push_back({name, std::move(*bytes), entry.last_write_time(ec)});
  }
  // Directory iteration has no fixed order; sorting by name gives the same member order for the
  // same files. It must come before the buffers are handed out below, since it moves the entries.
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.name < b.name; });

  int zipError = 0;
  // libzip writes a temporary file beside the output and renames it on close, so an old
  // archive of that name survives a failed export.
  std::unique_ptr<zip_t, ArchiveDiscard> zip(zip_open(outFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError));
  if (!zip) return Fail(TArchiveError::aeWriteFailed, outFile.string());
  TArchiveResult result;
  for (const TEntry& entry : entries) {
    Report(progress, entry.name, 0);
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
    // zip_close. The entries must therefore stay unchanged until then; they are declared before
    // zip, so they also outlive it on an early return.
    zip_source_t* source = zip_source_buffer(zip.get(), entry.bytes.data(), entry.bytes.size(), 0);
    if (source == nullptr) return Fail(TArchiveError::aeWriteFailed, entry.name);
    const zip_int64_t index = zip_file_add(zip.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // libzip takes over the source only when zip_file_add succeeds, so after a failure it has to
      // be freed here.
      zip_source_free(source);
      return Fail(TArchiveError::aeWriteFailed, entry.name);
    }
    zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it is cut to the whole seconds libzip expects.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(entry.time).time_since_epoch());
    zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), static_cast<time_t>(seconds.count()), 0);
    result.members.push_back(entry.name);
    Report(progress, entry.name, 100);
  }
  // A successful zip_close frees the handle, so it is released without a second discard. After a
  // failure the handle is still valid and the deleter discards it.
  if (zip_close(zip.get()) != 0) return Fail(TArchiveError::aeWriteFailed, outFile.string());
  (void)zip.release();
  return result;
}

TArchiveResult ImportPageArchive(const fs::path& archive, const fs::path& layoutRoot, std::string_view pageName,
                                 const TArchiveProgress& progress) {
  if (IsBuiltInPageName(pageName)) return Fail(TArchiveError::aeBadPageName, std::string(pageName));
  const auto target = PageFolderBelow(layoutRoot, pageName);
  if (!target) return Fail(TArchiveError::aeBadPageName, std::string(pageName));

  int zipError = 0;
  // ZIP_CHECKCONS makes libzip compare the central directory with the local headers and refuse an
  // archive where they disagree.
  std::unique_ptr<zip_t, ArchiveDiscard> zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
  if (!zip) return Fail(TArchiveError::aeNotArchive, archive.filename().string());
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return Fail(TArchiveError::aeNotArchive, archive.filename().string());
  if (static_cast<uint64_t>(count) > kMaxPageArchiveMembers) return Fail(TArchiveError::aeTooLarge, "");

  // Every member is checked before anything is written: one bad member refuses the whole.
  struct TPlanned {
    zip_uint64_t index;
    std::string name;
    TMemberPath path;
    uint64_t size;
  };
  std::vector<TPlanned> planned;
  std::set<std::string> seen;  // a second member of the same file, in any case, is refused
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const std::string name = MemberText(zip.get(), i);
    auto path = CheckMemberName(name);
    if (!path) return Fail(TArchiveError::aeUnsafeMember, name);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
      return Fail(TArchiveError::aeDamaged, name);
    }
    if (path->folder) {
      planned.push_back({i, name, std::move(*path), 0});
      continue;
    }
    if (stat.size > kMaxPageArchiveMemberBytes) return Fail(TArchiveError::aeTooLarge, name);
    total += stat.size;
    if (total > kMaxPageArchiveTotalBytes) return Fail(TArchiveError::aeTooLarge, name);
    // The key joins the lower-cased parts, so "A/X.ini" and "a/x.INI" both give "a/x.ini/" and the
    // second is refused. On a file system without regard to case one would otherwise overwrite the
    // other.
    std::string key;
    for (const std::string& part : path->parts) key += Lower(part) + "/";
    if (!seen.insert(key).second) return Fail(TArchiveError::aeUnsafeMember, name);
    planned.push_back({i, name, std::move(*path), stat.size});
  }

  std::error_code ec;
  fs::create_directories(layoutRoot, ec);
  // The staging folder lies in the layout root, beside its final place, so the swap can be a plain
  // rename instead of a copy.
  const fs::path staging = layoutRoot / (".import-" + UniqueSuffix());
  // create_directory returns false for a folder that already exists, so an existing folder is
  // never used as staging. A failure to make the layout root also shows here.
  if (!fs::create_directory(staging, ec) || ec) return Fail(TArchiveError::aeWriteFailed, staging.string());
  // Whatever goes wrong below, the staging folder goes and the old page stays.
  struct TStagingGuard {
    fs::path folder;
    bool keep = false;
    ~TStagingGuard() {
      if (!keep) DeleteFolderTree(folder, true);
    }
  } guard{staging};

  TArchiveResult result;
  std::vector<char> buffer;
  for (const TPlanned& member : planned) {
    fs::path out = staging;
    for (const std::string& part : member.path.parts) {
      out /= fs::path(std::u8string(reinterpret_cast<const char8_t*>(part.data()), part.size()));
    }
    if (member.path.folder) {
      fs::create_directories(out, ec);
      if (ec) return Fail(TArchiveError::aeWriteFailed, member.name);
      continue;
    }
    Report(progress, member.name, 0);
    fs::create_directories(out.parent_path(), ec);
    if (ec) return Fail(TArchiveError::aeWriteFailed, member.name);
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), member.index, 0));
    if (!file) return Fail(TArchiveError::aeDamaged, member.name);
    // One byte beyond the claimed size shows a directory that understates the member.
    buffer.resize(static_cast<size_t>(member.size) + 1);
    // For a claimed size of 100 the buffer holds 101 bytes: a longer member fills it and got
    // becomes 101, a shorter one stops below 100, and both differ from the claim. Reading until
    // zip_fread returns 0 also reaches the end of the data, where libzip compares the checksum.
    size_t got = 0;
    while (got < buffer.size()) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data() + got, buffer.size() - got);
      if (n < 0) return Fail(TArchiveError::aeDamaged, member.name);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != member.size) return Fail(TArchiveError::aeDamaged, member.name);
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    stream.write(buffer.data(), static_cast<std::streamsize>(got));
    // Closing flushes the last buffered bytes, so the stream is tested only afterwards; a full
    // disk may show no sooner.
    stream.close();
    if (!stream) return Fail(TArchiveError::aeWriteFailed, member.name);
    result.members.push_back(member.name);
    Report(progress, member.name, 100);
  }

  // The swap: the old folder steps aside, the new one takes its name, and only then is
  // the old one deleted; a failed rename puts the old one back.
  const fs::path aside = layoutRoot / (".replaced-" + UniqueSuffix());
  // symlink_status looks at the name itself, so even a link whose target is gone counts as an old
  // entry and is moved aside.
  const bool hadOld = fs::exists(fs::symlink_status(*target, ec));
  if (hadOld) {
    fs::rename(*target, aside, ec);
    if (ec) return Fail(TArchiveError::aeWriteFailed, target->string());
  }
  fs::rename(staging, *target, ec);
  if (ec) {
    if (hadOld) fs::rename(aside, *target, ec);
    return Fail(TArchiveError::aeWriteFailed, target->string());
  }
  // The staging folder now bears the page's name, so the guard has nothing left to delete. What
  // follows only clears the old folder away and no longer changes the result.
  guard.keep = true;
  if (hadOld) {
    // A link that stood in the page folder's place is removed as a link, never followed.
    if (fs::is_symlink(fs::symlink_status(aside, ec))) fs::remove(aside, ec);
    else DeleteFolderTree(aside, true);
  }
  return result;
}

}  // namespace qerno::mainwin
