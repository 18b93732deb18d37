/*
 * Turns INI bytes into ordered sections of lines, answers queries and edits on them, and writes
 * them out again. Parsing files each line under the section opened by the latest header, or in a
 * preamble when there is none yet. Queries and edits reach a section through an index of
 * case-folded names, then walk its lines in order. That index holds positions in the section list,
 * so whatever adds or removes sections has to keep the two in step.
 */
#include "platform/ini_document.h"

#include "platform/delphi_format.h"
#include "platform/text_codec.h"

#include <unordered_map>
#include <unordered_set>

namespace qerno::platform {
namespace {

std::string_view Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// ASCII letters folded to lower case; the trail byte of a double-byte character is kept,
// since trail bytes include the codes of ASCII letters.
std::string FoldGbk(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<uint8_t>(out[i]);
    // A lead byte that ends the string has no trail byte to skip, so it is handled as a single
    // byte and kept.
    if (IsGbkLeadByte(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The length 3 is spelled out because a view made from the bare literal would stop at the NUL and
// never search for it.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

// Agrees with FoldGbk: two names match here exactly when their folded forms are equal, so index
// lookups and key walks follow one rule. The bytes 0x81 0x41 and 0x81 0x61 stay different,
// although 'A' (0x41) and 'a' (0x61) match as single letters.
bool SameGbkName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    auto ca = static_cast<uint8_t>(a[i]);
    auto cb = static_cast<uint8_t>(b[i]);
    if (IsGbkLeadByte(ca) && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (fold(ca) != fold(cb)) {
      return false;
    }
  }
  return true;
}

int IniStrToInt(std::string_view text, int def) { return StrToIntDef(text, def); }

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument doc;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view raw = bytes.substr(pos, end - pos);
    pos = end;
    // CR LF, a lone CR and a lone LF each end one line: "a\r\n\r\nb" gives a, a blank line and b.
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;

    std::string_view line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      size_t close = line.find(']');
      // A '[' line without ']' is no header; it falls through and is kept whole as an unread line
      // of the current section.
      if (close != std::string_view::npos) {
        std::string_view name = Trim(line.substr(1, close - 1));
        // This points into the section vector, which may move when a section is added. That is
        // harmless only because each header sets the pointer anew before another line is stored.
        current = doc.AddSection(name);
        continue;
      }
    }
    Line entry;
    // The first '=' splits the line, so "a=b=c" is key a with value "b=c". A line such as "=x" has
    // no key and is kept as unread text.
    size_t eq = line.find('=');
    bool isKey = !line.empty() && line.front() != ';' && line.front() != '[' &&
                 eq != std::string_view::npos && !Trim(line.substr(0, eq)).empty();
    if (isKey) {
      entry.key = std::string(Trim(line.substr(0, eq)));
      entry.value = std::string(Trim(line.substr(eq + 1)));
    } else {
      entry.value = std::string(raw);
    }
    if (current == nullptr) {
      // Nothing before the first header is read, as with the system's INI functions.
      doc.preamble_.emplace_back(raw);
    } else {
      current->lines.push_back(std::move(entry));
    }
  }
  return doc;
}

// The output is normalised rather than a copy of the input: "k = v" comes back as "k=v", and the
// lines of a repeated header stand under its first occurrence. Lines without a key are written as
// they were read.
std::string IniDocument::Serialize() const {
  std::string out;
  for (const auto& line : preamble_) {
    out += line;
    out += "\r\n";
  }
  for (const auto& section : sections_) {
    out += '[';
    out += section.name;
    out += "]\r\n";
    for (const auto& line : section.lines) {
      if (!line.key.empty()) {
        out += line.key;
        out += '=';
      }
      out += line.value;
      out += "\r\n";
    }
  }
  return out;
}

// Files with thousands of sections (stored page layouts) are common enough that sections
// are found through an index by folded name rather than by a walk.
const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  auto it = index_.find(FoldGbk(Trim(name)));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

// The returned pointer holds until sections are next added, erased or cleared.
IniDocument::Section* IniDocument::AddSection(std::string_view name) {
  name = Trim(name);
  if (Section* existing = FindSection(name)) return existing;
  // The size before the push is the position the new section will get, so this must come before
  // push_back.
  index_.emplace(FoldGbk(name), sections_.size());
  sections_.push_back(Section{std::string(name), {}});
  return &sections_.back();
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const IniDocument*>(this)->FindSection(name));
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return std::nullopt;
  key = Trim(key);
  if (key.empty()) return std::nullopt;
  for (const auto& line : s->lines) {
    if (!line.key.empty() && SameGbkName(line.key, key)) return line.value;
  }
  return std::nullopt;
}

// An empty name is refused here although Parse accepts a "[]" header, so such a section can be
// read but gets no new keys through Set.
bool IniDocument::IsWritableSection(std::string_view section) {
  section = Trim(section);
  return !section.empty() && !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos;
}

bool IniDocument::IsWritableKey(std::string_view key) {
  key = Trim(key);
  return !key.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
         key.front() != '[' && key.front() != ';';
}

bool IniDocument::IsWritableValue(std::string_view value) { return !HasLineBreakOrNul(value); }

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // All checks come before AddSection, so a refused write does not leave an empty section behind.
  if (!IsWritableSection(section) || !IsWritableKey(key) || !IsWritableValue(value)) return false;
  key = Trim(key);
  value = Trim(value);
  Section* s = AddSection(section);
  size_t lastKey = 0;  // position after the last key line, so trailing blank lines stay last
  for (size_t i = 0; i < s->lines.size(); ++i) {
    Line& line = s->lines[i];
    if (line.key.empty()) continue;
    if (SameGbkName(line.key, key)) {
      // Only the first copy of a repeated key changes, which is the one Find returns.
      line.value = std::string(value);
      return true;
    }
    lastKey = i + 1;
  }
  // With the lines a=1, b=2 and a blank, lastKey is 2 and the new key lands between b=2 and the
  // blank. In a section without keys it is 0, so the key goes ahead of any comments.
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(lastKey),
                  Line{std::string(key), std::string(value)});
  return true;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  for (const Line* line : FirstLines(section)) keys.push_back(line->key);
  return keys;
}

// The pointers lead into the document's own lines, so they must be used before the next edit.
// Folded names in the set make "Key" and "KEY" count as one, and the spelling of the first is
// reported.
std::vector<const IniDocument::Line*> IniDocument::FirstLines(std::string_view section) const {
  std::vector<const Line*> lines;
  const Section* s = FindSection(section);
  if (s == nullptr) return lines;
  std::unordered_set<std::string> seen;
  for (const auto& line : s->lines) {
    if (!line.key.empty() && seen.insert(FoldGbk(line.key)).second) lines.push_back(&line);
  }
  return lines;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> IniDocument::KeyValues(std::string_view section) const {
  std::vector<std::string> out;
  for (const Line* line : FirstLines(section)) out.push_back(line->key + "=" + line->value);
  return out;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniDocument::EraseSection(std::string_view section) {
  auto it = index_.find(FoldGbk(Trim(section)));
  if (it == index_.end()) return false;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts every later section down by one (with three sections, erasing position 1 moves
  // 2 to 1), so the positions are numbered afresh.
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(FoldGbk(sections_[i].name), i);
  return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  key = Trim(key);
  if (s == nullptr || key.empty()) return false;
  // Every copy goes, or a later duplicate would take the deleted key's place.
  size_t before = s->lines.size();
  std::erase_if(s->lines, [&](const Line& line) { return !line.key.empty() && SameGbkName(line.key, key); });
  return s->lines.size() != before;
}

void IniDocument::Clear() {
  preamble_.clear();
  sections_.clear();
  index_.clear();
}

}  // namespace qerno::platform
