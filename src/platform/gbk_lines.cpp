/*
 * Cuts the bytes of a GBK file into lines that pair raw bytes with UTF-8 text, and later builds
 * file bytes from an edited list of texts. The split result goes into the join, where it serves as
 * the lookup from text back to original bytes.
 */
#include "platform/gbk_lines.h"

#include <deque>
#include <unordered_map>

#include "platform/text_codec.h"

namespace qerno::platform {

std::vector<TGbkLine> SplitGbkLines(std::string_view bytes) {
  std::vector<TGbkLine> lines;
  // LF is no byte of a GBK double-byte character, so the split needs no decoding.
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string_view line = bytes.substr(start, end - start);
    TGbkLine& out = lines.emplace_back();
    out.Bytes = std::string(line);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.Text = GbkToUtf8(line);
    start = end;
  }
  return lines;
}

std::string JoinGbkLines(const std::vector<std::string>& lines, const std::vector<TGbkLine>& read) {
  // Maps each text to its positions in read; the keys are views into read's strings, so read must
  // not change meanwhile. Equal texts at 0 and 3 are used up as 0, then 3.
  std::unordered_map<std::string_view, std::deque<size_t>> unused;
  for (size_t i = 0; i < read.size(); ++i) unused[read[i].Text].push_back(i);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    const auto found = unused.find(lines[i]);
    if (found != unused.end() && !found->second.empty()) {
      out += read[found->second.front()].Bytes;
      found->second.pop_front();
    } else {
      out += Utf8ToGbk(lines[i]) + "\r\n";
    }
  }
  return out;
}

}  // namespace qerno::platform
