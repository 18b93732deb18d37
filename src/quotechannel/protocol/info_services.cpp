/*
 * Turns reply bytes into what the windows show or the program stores. News text is split into
 * lines, from which the headline list and the category box are filled separately. A login notice
 * is first reduced to a decision and then carried out on IInfoServices, so the choice can be made
 * without a window. A ranking reply updates the quotes and rewrites the row table of the stored
 * list.
 */
#include "quotechannel/protocol/info_services.h"

#include <algorithm>
#include <cstring>

#include "platform/text_codec.h"
#include "quotechannel/store/sel_files.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {

namespace {

std::string_view Trim(std::string_view text) {
  // The unsigned cast keeps UTF-8 bytes of 0x80 and above from comparing as negative and being
  // trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes of the first n UTF-8 characters of the text (fewer when it is shorter).
size_t Utf8Prefix(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t n = 0; n < characters && at < text.size(); ++n) {
    // Steps over one lead byte, then its continuation bytes (10xxxxxx): two Chinese characters of
    // three bytes each give 6.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// ASCII only and byte for byte, so offsets found in a lowered copy also fit the original text.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string Uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EndsAddress(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

std::vector<std::string> NewsDirectoryLines(std::string_view gbkText) {
  std::vector<std::string> lines;
  const std::string text = platform::GbkToUtf8(gbkText);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

TNewsListFill NewsListFill(const std::vector<std::string>& directory, int companyNewsMode) {
  TNewsListFill fill;
  const size_t first = companyNewsMode == 0 ? 0 : 1;
  for (size_t i = directory.size(); i > first; --i) fill.Lines.push_back(directory[i - 1]);
  // Taken before the placeholder line is added, so a list holding only the placeholder does not
  // ask for a selection.
  fill.SelectFirst = !fill.Lines.empty();
  if (companyNewsMode == 1 && fill.Lines.empty()) fill.Lines.emplace_back(kNoCompanyNewsLine);
  return fill;
}

std::vector<std::string> NewsCategoryEntries(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& blackList) {
  std::vector<std::string> entries{kAllNewsCategory};
  std::string boxText = std::string(kAllNewsCategory) + "\r\n";
  for (const std::string& line : lines) {
    std::string_view caption = Trim(std::string_view(line).substr(Utf8Prefix(line, 3)));
    if (const size_t colon = caption.find(':'); colon != std::string_view::npos) {
      caption = Trim(caption.substr(0, colon));
    }
    if (caption.empty()) continue;
    // Measured in GBK, where a Chinese character takes two bytes: seven of them just fit.
    if (platform::Utf8ToGbk(caption).size() > kMaxNewsCategoryBytes) continue;
    // A substring search, not a comparison of entries: a caption contained in an earlier one is
    // dropped too, as "新闻" is by "全部新闻".
    if (boxText.find(caption) != std::string::npos) continue;
    const bool black = std::any_of(blackList.begin(), blackList.end(), [&](const std::string& word) {
      return !word.empty() && caption.find(word) != std::string_view::npos;
    });
    if (black) continue;
    entries.emplace_back(caption);
    boxText.append(caption).append("\r\n");
  }
  entries.emplace_back(kOtherNewsCategory);
  return entries;
}

std::string FindWebAddress(std::string_view text) {
  const std::string lower = Lowered(text);
  size_t best = std::string::npos;
  size_t schemeLength = 0;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    for (size_t at = lower.find(scheme); at != std::string::npos; at = lower.find(scheme, at + 1)) {
      const size_t after = at + scheme.size();
      // A bare scheme with nothing usable after it is passed over and the search goes on behind
      // it. The first usable hit of each scheme is enough, and the earlier of the two wins.
      if (after < text.size() && !EndsAddress(text[after])) {
        if (at < best) {
          best = at;
          schemeLength = scheme.size();
        }
        break;
      }
    }
  }
  if (best == std::string::npos) return {};
  size_t end = best + schemeLength;
  while (end < text.size() && !EndsAddress(text[end])) ++end;
  return lower.substr(best, schemeLength) + std::string(text.substr(best + schemeLength, end - best - schemeLength));
}

TNoticeDecision DecideLoginNotice(std::string_view text, bool infoForm) {
  TNoticeDecision decision;
  decision.Text = std::string(text);
  if (text.empty()) return decision;
  // The order of the tests matters: the expiry phrase outranks an address in the same text.
  if (text.find(kExpiryPhrase) != std::string_view::npos) {
    decision.Action = TNoticeAction::kExpiryBox;
    return decision;
  }
  const std::string url = FindWebAddress(text);
  if (text.find("Http://") != std::string_view::npos && !url.empty()) {
    decision.Action = TNoticeAction::kOpenUrl;
    decision.Url = url;
    return decision;
  }
  if (Uppered(text).find("HTTP://") != std::string::npos) {
    decision.Action = TNoticeAction::kNotifyWithLink;
    decision.Url = url;
    return decision;
  }
  // Tested after the expiry phrase and the links, so a leading ':' silences only texts without
  // either.
  if (text.front() == ':') return decision;
  decision.Action = infoForm ? TNoticeAction::kMessageBox : TNoticeAction::kNotify;
  return decision;
}

void ShowLoginNotice(const TNoticeDecision& decision, IInfoServices& info) {
  switch (decision.Action) {
    case TNoticeAction::kNone: break;
    case TNoticeAction::kExpiryBox: info.ShowMessage(kExpiryTitle, decision.Text); break;
    case TNoticeAction::kOpenUrl: info.OpenUrl(decision.Url); break;
    case TNoticeAction::kNotifyWithLink:
      info.ShowNotify(kLoginNoticeTitle, decision.Text, true, decision.Url);
      break;
    case TNoticeAction::kMessageBox: info.ShowMessage(kLoginNoticeTitle, decision.Text); break;
    case TNoticeAction::kNotify: info.ShowNotify(kLoginNoticeTitle, decision.Text, false, {}); break;
  }
}

std::string DownloadFinishedText(bool succeeded, const std::filesystem::path& savedFile) {
  if (!succeeded) return kDownloadFailedText;
  return "下载完毕。升级程序已保存为：\n" + savedFile.string() + "\n请退出本程序后运行它完成升级。";
}

bool SaveRankingList(std::span<const uint8_t> reply, std::vector<int32_t>* ranked) {
  if (ranked) ranked->clear();
  TQuoteTableLayout layout{};
  if (!LoadSelFile(kRankingListFile, layout)) return false;
  std::fill(std::begin(layout.RowOfCode), std::end(layout.RowOfCode), -1);
  int32_t row = 0;
  // A cut-off record at the end is ignored: 250 bytes hold two records of 107, and the last 36 are
  // left out.
  for (size_t at = 0; at + sizeof(TQuoteRecord) <= reply.size(); at += sizeof(TQuoteRecord)) {
    TQuoteRecord record;
    // Copied out because a record may start at an address unsuited to its type.
    std::memcpy(&record, reply.data() + at, sizeof record);
    if (!IsValidCodeIndex(record.CodeIndex)) continue;
    TakeWholeQuote(record);
    // Rows start at 1, and skipped records use none up. Codes 5, 9, 5 leave 5 in row 3 and 9 in
    // row 2, while ranked lists all three.
    layout.RowOfCode[record.CodeIndex] = ++row;
    if (ranked) ranked->push_back(record.CodeIndex);
  }
  // Bytes after the layout are not ours to drop.
  return SaveSelFileKeepingTail(kRankingListFile, layout);
}

}  // namespace qerno::channel
