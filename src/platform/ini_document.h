#pragma once
// The parsed form of an INI file, shared by IniFile and MemIniFile.
//
// The bytes stay as they are on disk (GBK): names are compared without regard to ASCII
// case, skipping the trail bytes of double-byte characters. Sections and keys keep file
// order, and lines that are not key=value (comments, blank lines, stray text) are kept for
// writing back but never read as keys. A header repeated later in the file adds its keys
// to the first section of that name; of a key repeated in one section the first counts.
//
// A name or value holding CR, LF or NUL is refused on write, since it would forge other
// keys or sections on disk; so is a key holding '=' or starting with '[' or ';', and a
// section name holding ']'. Leading and trailing blanks of names and values are not kept.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qerno::platform {

class IniDocument {
 public:
  IniDocument() = default;
  // Never fails: whatever does not parse is kept as an unread line.
  static IniDocument Parse(std::string_view bytes);
  // The file's bytes, lines ended by CR LF.
  std::string Serialize() const;

  // All names and values here are GBK bytes.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  std::vector<std::string> Keys(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> KeyValues(std::string_view section) const;  // "key=value"
  bool HasSection(std::string_view section) const;
  bool EraseSection(std::string_view section);
  bool DeleteKey(std::string_view section, std::string_view key);
  void Clear();

  // Whether a name or value can be written without forging other lines.
  static bool IsWritableSection(std::string_view section);
  static bool IsWritableKey(std::string_view key);
  static bool IsWritableValue(std::string_view value);

 private:
  struct Line {
    std::string key;    // trimmed; empty for a line that is not key=value
    std::string value;  // trimmed value, or the whole line when key is empty
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  Section* AddSection(std::string_view name);  // the existing one when there is one
  // The first line of every key of a section, in file order.
  std::vector<const Line*> FirstLines(std::string_view section) const;

  std::vector<std::string> preamble_;  // lines before the first header
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> index_;  // folded name -> position in sections_
};

// Case-insensitive comparison of GBK names (ASCII letters only; trail bytes untouched).
bool SameGbkName(std::string_view a, std::string_view b);

// Delphi's StrToIntDef over an INI value: decimal with an optional sign, or hexadecimal
// after '$' or "0x"; anything else, or a value out of 32-bit range, gives def.
int IniStrToInt(std::string_view text, int def);

}  // namespace qerno::platform
