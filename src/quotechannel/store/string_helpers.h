#pragma once
// Small text and list helpers shared by every subsystem.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::channel {

// Decimal text of n with '0' put in front until it has at least `width` characters; a
// minus sign counts as one of them: (7, 2) -> "07", (-7, 3) -> "-07", (123, 2) -> "123".
std::string PadIntLeft(int64_t n, int width);
std::string ZeroPadInt(int64_t n, int width);

// Field n (from 0) of `text` cut at every `sep`; the whole text for n = 0 when there is
// no separator; empty for a negative n or when there are fewer fields.
std::string GetFieldBySep(std::string_view text, int64_t n, char sep);

// Replaces `oldText` until none is left, searching again from the start after each
// replacement, so "aaaa" with "aa" -> "a" gives "a". An empty `oldText` changes nothing;
// when `newText` itself contains `oldText` every occurrence is replaced once.
std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText);

// The integer after the first three bytes of `text`; 0 when that is not a decimal
// number of 32 bits (an optional sign, then only '0'..'9').
int32_t NumberAfterPrefix(std::string_view text);

// r := a[0], then every non-zero element smaller (larger) than r replaces it. A first
// element of 0 stays the minimum unless a negative one follows. 0 for an empty array.
double MinNonZero(std::span<const double> values);
double MaxNonZero(std::span<const double> values);

// True when `name` matches the wildcard `pattern` ('*', '?'), ASCII letters compared
// without regard to case as the stored files were named on a case-blind file system.
bool MatchesMask(std::string_view name, std::string_view pattern);

// Fills `list` (cleared first; nothing happens when it is null) with the names, without
// their last extension, of the files in `folder` that match `pattern`, sorted without
// regard to case. A file named by an extension alone (".Type") is listed by its whole
// name. Folders are not listed; a missing folder gives an empty list.
void ListFileNames(const std::filesystem::path& folder, std::string_view pattern,
                   std::vector<std::string>* list);
// The same for a mask relative to the program folder, e.g. "MCODE\*.COD".
void ListFileNames(std::string_view mask, std::vector<std::string>* list);

// Those names of ListFileNames that contain `ch` after their first character, in sorted
// order.
void ListFileNamesWith(const std::filesystem::path& folder, std::string_view pattern,
                       std::vector<std::string>* list, char ch);
void ListFileNamesWith(std::string_view mask, std::vector<std::string>* list, char ch);

// The file name a name of ListFileNames stands for: the name and the extension, or the
// name alone when it is that extension (ASCII letters compared without regard to case).
std::string ListedFileName(std::string_view name, std::string_view extension);

// Text without the bytes <= ' ' at both ends.
std::string_view TrimText(std::string_view text);

}  // namespace qerno::channel
