#include "quotechannel/store/string_helpers.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/app_paths.h"

namespace qerno::channel {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Splits "dir\dir\*.ext" into the folder below the program folder and the pattern.
std::filesystem::path MaskFolder(std::string_view mask, std::string_view* pattern) {
  const size_t cut = mask.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    *pattern = mask;
    return platform::ExeFolder();
  }
  *pattern = mask.substr(cut + 1);
  return platform::AppPath(mask.substr(0, cut));
}

}  // namespace

std::string PadIntLeft(int64_t n, int width) {
  // std::to_string handles INT64_MIN, where negating first would overflow.
  std::string text = std::to_string(n);
  if (width > 255) width = 255;  // a hostile width never sizes a huge text
  // The zeros go after the sign: (-7, 3) is "-07".
  const size_t digitsAt = n < 0 ? 1 : 0;
  if (static_cast<int>(text.size()) < width) text.insert(digitsAt, width - text.size(), '0');
  return text;
}

std::string ZeroPadInt(int64_t n, int width) { return PadIntLeft(n, width); }

std::string GetFieldBySep(std::string_view text, int64_t n, char sep) {
  if (n < 0) return {};
  size_t start = 0;
  for (int64_t i = 0; i < n; ++i) {
    const size_t next = text.find(sep, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  const size_t end = text.find(sep, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText) {
  std::string result(text);
  if (oldText.empty()) return result;
  if (newText.find(oldText) != std::string_view::npos) {
    // Replacing again from the start would never end; one pass is the useful reading.
    std::string out;
    size_t from = 0;
    for (size_t at; (at = result.find(oldText, from)) != std::string::npos; from = at + oldText.size()) {
      out.append(result, from, at - from);
      out.append(newText);
    }
    out.append(result, from, std::string::npos);
    return out;
  }
  // Rescanning from the start after a replacement finds the next occurrence no earlier than
  // oldText.size() - 1 bytes before the inserted text: everything in front of that is
  // settled. So the text is read once, left to right, into a settled output; when the
  // output ends in the old text, that is taken off and the new text is put back in front
  // of the bytes still unread. The result is the rescan's, without moving the rest of the
  // text at every replacement.
  // Some rules make a new occurrence with every replacement (old "ab", new "bbaa") and
  // would never end: they stop at a bound on the size and on the replacements, as the text
  // then stands. Rules that end stay far below it.
  constexpr size_t kMaxResult = size_t{64} << 20;
  constexpr size_t kMinimumBound = size_t{64} << 10;
  const size_t perByte = newText.size() + 1;
  const size_t bound = text.size() > (kMaxResult - kMinimumBound) / perByte
                           ? kMaxResult
                           : text.size() * perByte + kMinimumBound;
  size_t replacements = 0;
  std::string out;
  out.reserve(text.size());
  std::string unread(text.rbegin(), text.rend());  // the next byte is at the back
  while (!unread.empty()) {
    out.push_back(unread.back());
    unread.pop_back();
    if (out.size() < oldText.size() ||
        out.compare(out.size() - oldText.size(), oldText.size(), oldText) != 0) {
      continue;
    }
    out.resize(out.size() - oldText.size());
    unread.append(newText.rbegin(), newText.rend());
    if (out.size() + unread.size() > bound || ++replacements > bound) break;
  }
  out.append(unread.rbegin(), unread.rend());
  return out;
}

int32_t NumberAfterPrefix(std::string_view text) {
  if (text.size() <= 3) return 0;
  std::string_view digits = text.substr(3);
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 11) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

double MinNonZero(std::span<const double> values) {
  if (values.empty()) return 0;
  double r = values[0];
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] != 0 && values[i] < r) r = values[i];
  }
  return r;
}

double MaxNonZero(std::span<const double> values) {
  if (values.empty()) return 0;
  double r = values[0];
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] != 0 && values[i] > r) r = values[i];
  }
  return r;
}

bool MatchesMask(std::string_view name, std::string_view pattern) {
  // Iterative wildcard match with one backtrack point: linear in practice, never
  // exponential on many '*'.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void ListFileNames(const std::filesystem::path& folder, std::string_view pattern,
                   std::vector<std::string>* list) {
  if (list == nullptr) return;
  list->clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    const std::string name = entry.path().filename().string();
    if (!MatchesMask(name, pattern)) continue;
    // A name that is its extension alone (".Type") keeps it: no listed name is empty.
    const size_t dot = name.rfind('.');
    list->push_back(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
  }
  std::sort(list->begin(), list->end(), LessIgnoringCase);
}

void ListFileNames(std::string_view mask, std::vector<std::string>* list) {
  std::string_view pattern;
  const std::filesystem::path folder = MaskFolder(mask, &pattern);
  ListFileNames(folder, pattern, list);
}

void ListFileNamesWith(const std::filesystem::path& folder, std::string_view pattern,
                       std::vector<std::string>* list, char ch) {
  if (list == nullptr) return;
  ListFileNames(folder, pattern, list);
  // The character parts a name: one in first place parts nothing off.
  std::erase_if(*list, [ch](const std::string& name) { return name.find(ch, 1) == std::string::npos; });
}

void ListFileNamesWith(std::string_view mask, std::vector<std::string>* list, char ch) {
  std::string_view pattern;
  const std::filesystem::path folder = MaskFolder(mask, &pattern);
  ListFileNamesWith(folder, pattern, list, ch);
}

std::string ListedFileName(std::string_view name, std::string_view extension) {
  const bool bare = name.size() == extension.size() &&
                    std::equal(name.begin(), name.end(), extension.begin(),
                               [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
  return bare ? std::string(name) : std::string(name) + std::string(extension);
}

std::string_view TrimText(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace qerno::channel
