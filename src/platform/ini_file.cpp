/*
 * Gives typed access to INI files, with UTF-8 text towards the caller and GBK bytes in the
 * document. The shared base class converts names and values, then reads through Document() and
 * changes through Edit(), which the two file classes supply. IniFile checks the file on each
 * access, reloads it when it has changed, and writes every successful edit to disk at once.
 * MemIniFile loads once when constructed and edits in memory until UpdateFile writes the result.
 * Both remember whether an existing file failed to load, and then refuse to overwrite it.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/delphi_format.h"
#include "platform/text_codec.h"

namespace qerno::platform {
namespace {

// Settings files are small; anything this large is not one of ours.
constexpr size_t kMaxIniBytes = size_t{64} << 20;

// What stat tells about a file, compared as a whole to notice a change. A file replaced by another
// usually shows a new inode, one rewritten in place a new size or time. Two failed stats compare
// equal, so a file that stays missing is not loaded again and again.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity Identify(const std::filesystem::path& path) {
  FileIdentity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

// Loads a file into a document. A missing file is an empty document; a file that exists but
// cannot be read gives false, so that no edit replaces what was never read.
bool Load(const std::filesystem::path& path, IniDocument& doc) {
  doc.Clear();
  auto bytes = ReadWholeFile(path, kMaxIniBytes);
  if (bytes) {
    doc = IniDocument::Parse(*bytes);
    return true;
  }
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as an existing
  // file that could not be read.
  return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> ToUtf8(std::vector<std::string> gbk) {
  for (auto& s : gbk) s = GbkToUtf8(s);
  return gbk;
}

}  // namespace

IniReadWrite::IniReadWrite(std::filesystem::path path, std::optional<std::filesystem::perms> mode)
    : path_(std::move(path)), mode_(mode) {}
IniReadWrite::~IniReadWrite() = default;

std::optional<std::string> IniReadWrite::ReadBytes(std::string_view section, std::string_view key) const {
  return Document().Find(Utf8ToGbk(section), Utf8ToGbk(key));
}

std::optional<std::string> IniReadWrite::ReadText(std::string_view section, std::string_view key) const {
  auto value = ReadBytes(section, key);
  // One matching pair of quotes is removed: "ab" in quotes has size 4 and yields the 2 bytes
  // between. The size test keeps a lone quote as it is and guards front() and back() against an
  // empty value. Testing the last byte is sound in GBK, whose trail bytes start at 0x40, above
  // both quote characters.
  if (value && StripsQuotes() && value->size() >= 2 && value->front() == value->back() &&
      (value->front() == '"' || value->front() == '\'')) {
    *value = value->substr(1, value->size() - 2);
  }
  return value;
}

std::string IniReadWrite::ReadString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  auto value = ReadText(section, key);
  return value ? GbkToUtf8(*value) : std::string(def);
}

int IniReadWrite::ReadInteger(std::string_view section, std::string_view key, int def) const {
  auto value = ReadText(section, key);
  return value ? StrToIntDef(*value, def) : def;
}

// Goes through the integer reader, so any number but 0 is true, while a word such as "yes" does
// not parse and gives def.
bool IniReadWrite::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniReadWrite::ReadFloat(std::string_view section, std::string_view key, double def) const {
  auto value = ReadText(section, key);
  return value ? StrToFloatDef(*value, def) : def;
}

// Expects the value already in GBK; only the names are converted here. The result is false when
// the document refuses a name or value, or when Edit cannot carry out the change.
bool IniReadWrite::WriteBytes(std::string_view section, std::string_view key, std::string_view bytes) {
  std::string s = Utf8ToGbk(section);
  std::string k = Utf8ToGbk(key);
  return Edit([&](IniDocument& doc) { return doc.Set(s, k, bytes); });
}

bool IniReadWrite::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return WriteBytes(section, key, Utf8ToGbk(value));
}

bool IniReadWrite::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteBytes(section, key, IntToStr(value));
}

bool IniReadWrite::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteBytes(section, key, value ? "1" : "0");
}

bool IniReadWrite::WriteFloat(std::string_view section, std::string_view key, double value) {
  return WriteBytes(section, key, FloatToStr(value));
}

std::vector<std::string> IniReadWrite::ReadSection(std::string_view section) const {
  return ToUtf8(Document().Keys(Utf8ToGbk(section)));
}

std::vector<std::string> IniReadWrite::ReadSections() const { return ToUtf8(Document().Sections()); }

std::vector<std::string> IniReadWrite::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> lines;
  // Values pass through ReadString, so quotes are stripped here just as in a single read.
  for (const auto& key : ReadSection(section)) lines.push_back(key + "=" + ReadString(section, key, ""));
  return lines;
}

bool IniReadWrite::SectionExists(std::string_view section) const {
  return Document().HasSection(Utf8ToGbk(section));
}

bool IniReadWrite::ValueExists(std::string_view section, std::string_view key) const {
  // Asks only for presence: a key with an empty value exists.
  return ReadBytes(section, key).has_value();
}

bool IniReadWrite::EraseSection(std::string_view section) {
  std::string s = Utf8ToGbk(section);
  // An absent section makes the edit report false, which for IniFile also means that nothing is
  // written.
  return Edit([&](IniDocument& doc) { return doc.EraseSection(s); });
}

bool IniReadWrite::DeleteKey(std::string_view section, std::string_view key) {
  std::string s = Utf8ToGbk(section);
  std::string k = Utf8ToGbk(key);
  return Edit([&](IniDocument& doc) { return doc.DeleteKey(s, k); });
}

// ---- IniFile

struct IniFile::Cache {
  FileIdentity identity;
  bool loaded = false;
  // False after a load that failed on an existing file; Edit then refuses to write.
  bool readable = true;
  IniDocument doc;
};

IniFile::IniFile(std::filesystem::path path, std::optional<std::filesystem::perms> mode)
    : IniReadWrite(std::move(path), mode), cache_(std::make_unique<Cache>()) {}
IniFile::~IniFile() = default;

const IniDocument& IniFile::Document() const {
  // Another writer (a second IniFile, a MemIniFile) may have replaced the file since the
  // last read; the file's identity tells without reading it again.
  FileIdentity now = Identify(FileName());
  if (!cache_->loaded || !(now == cache_->identity)) {
    cache_->readable = Load(FileName(), cache_->doc);
    // The identity stored is the one taken before the load. If the file is replaced in between,
    // the next call sees a difference and loads again.
    cache_->identity = now;
    cache_->loaded = true;
  }
  return cache_->doc;
}

bool IniFile::Edit(const std::function<bool(IniDocument&)>& edit) {
  // The edit works on a copy, so a refused change or a failed write leaves the cached document as
  // it was. Document() has to run before readable is tested, since it may reload and set that
  // flag.
  IniDocument doc = Document();
  if (!cache_->readable) return false;
  if (!edit(doc)) return false;
  if (!WriteFileAtomicWithMode(FileName(), doc.Serialize(), WriteMode())) return false;
  cache_->doc = std::move(doc);
  // Taken anew after the write, so that our own change does not cause a reload on the next read.
  cache_->identity = Identify(FileName());
  return true;
}

// ---- MemIniFile

MemIniFile::MemIniFile(std::filesystem::path path, std::optional<std::filesystem::perms> mode)
    : IniReadWrite(std::move(path), mode) {
  // When this fails, reads see an empty document and edits still work in memory, but UpdateFile
  // refuses until Clear is called.
  readable_ = Load(FileName(), doc_);
}
MemIniFile::~MemIniFile() = default;

const IniDocument& MemIniFile::Document() const { return doc_; }

bool MemIniFile::Edit(const std::function<bool(IniDocument&)>& edit) { return edit(doc_); }

void MemIniFile::Clear() {
  doc_.Clear();
  // The caller asked for an empty file: what could not be read no longer matters.
  readable_ = true;
}

bool MemIniFile::UpdateFile() {
  if (!readable_) return false;
  // Writes the whole document as it stands in memory, without reading the file again first.
  return WriteFileAtomicWithMode(FileName(), doc_.Serialize(), WriteMode());
}

}  // namespace qerno::platform
