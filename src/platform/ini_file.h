#pragma once
// INI files as the program's settings use them: GBK on disk, UTF-8 in the interface,
// sections and keys compared without regard to case and kept in file order.
//
// IniFile writes every change through to disk at once; MemIniFile keeps changes in memory
// until UpdateFile. Both replace the file atomically when they write, read a missing file
// as empty (reads give their defaults) and report a refused or failed write with false.
// A file that exists but cannot be read also reads as empty, but is never replaced by an
// edit, which would lose what was not read.
//
// Integer reads accept "123", "-5" and "$1F" and give the default otherwise; ReadBool is
// "integer <> 0". A file opened with a mode is given that mode at every write, whatever
// mode it had (a file holding secrets stays its owner's). As with the system's INI functions, IniFile's text reads drop one pair of
// matching quotes around a value ("x" or 'x'); MemIniFile's do not, and ReadBytes never does.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_document.h"

namespace qerno::platform {

// The reads and writes common to both kinds, over a document that subclasses load and keep.
class IniReadWrite {
 public:
  IniReadWrite(std::filesystem::path path, std::optional<std::filesystem::perms> mode);
  virtual ~IniReadWrite();
  IniReadWrite(const IniReadWrite&) = delete;
  IniReadWrite& operator=(const IniReadWrite&) = delete;

  const std::filesystem::path& FileName() const { return path_; }
  // The mode every write gives the file; empty keeps the file's own.
  const std::optional<std::filesystem::perms>& WriteMode() const { return mode_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // A decimal number with '.' as its separator; def when the value is not one.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  // The value's bytes exactly as stored, for values that are not text (negated passwords).
  std::optional<std::string> ReadBytes(std::string_view section, std::string_view key) const;

  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
  bool WriteFloat(std::string_view section, std::string_view key, double value);  // FloatToStr
  bool WriteBytes(std::string_view section, std::string_view key, std::string_view bytes);

  std::vector<std::string> ReadSection(std::string_view section) const;        // keys
  std::vector<std::string> ReadSections() const;                               // names
  std::vector<std::string> ReadSectionValues(std::string_view section) const;  // "key=value"
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  bool EraseSection(std::string_view section);
  bool DeleteKey(std::string_view section, std::string_view key);

 protected:
  // The document to read; a write-through file may reload it when the file changed.
  virtual const IniDocument& Document() const = 0;
  // Applies an edit; false when the edit was refused or could not be kept.
  virtual bool Edit(const std::function<bool(IniDocument&)>& edit) = 0;
  virtual bool StripsQuotes() const { return false; }

 private:
  // The value for text reads: quotes dropped where the kind of file does that.
  std::optional<std::string> ReadText(std::string_view section, std::string_view key) const;

  std::filesystem::path path_;
  std::optional<std::filesystem::perms> mode_;
};

// Write-through, like TIniFile: every read sees the file as it is now, every write lands.
class IniFile : public IniReadWrite {
 public:
  explicit IniFile(std::filesystem::path path, std::optional<std::filesystem::perms> mode = std::nullopt);
  ~IniFile() override;

 protected:
  const IniDocument& Document() const override;
  bool Edit(const std::function<bool(IniDocument&)>& edit) override;
  bool StripsQuotes() const override { return true; }

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// In memory, like TMemIniFile: loaded once, written by UpdateFile.
class MemIniFile : public IniReadWrite {
 public:
  explicit MemIniFile(std::filesystem::path path, std::optional<std::filesystem::perms> mode = std::nullopt);
  ~MemIniFile() override;

  // Writes the document to the file atomically; false when that failed, and when the file
  // existed but could not be read at load (it is then never overwritten, unless Clear).
  bool UpdateFile();
  // Forgets every section (the file is untouched until UpdateFile).
  void Clear();

 protected:
  const IniDocument& Document() const override;
  bool Edit(const std::function<bool(IniDocument&)>& edit) override;

 private:
  IniDocument doc_;
  bool readable_ = true;
};

}  // namespace qerno::platform
