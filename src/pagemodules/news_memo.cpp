#include "pagemodules/news_memo.h"

#include <algorithm>
#include <cstdio>

#include "pagemodules/base_graph.h"
#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "platform/text_runs.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/store/history_files.h"

namespace qerno::pagemodules {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The scheme's length when an http or https address starts here, else 0.
size_t SchemeAt(std::string_view text) {
  if (StartsNoCase(text, "https://")) return 8;
  if (StartsNoCase(text, "http://")) return 7;
  return 0;
}

bool EndsLink(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`';
}

bool IsClosingPunctuation(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']' || c == '}';
}

// CR LF and lone CR become LF.
std::string UnixLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<TTextRun> SplitLinks(std::string_view text) {
  std::vector<TTextRun> runs;
  const auto addText = [&](std::string_view chunk) {
    if (chunk.empty()) return;
    if (!runs.empty() && !runs.back().Link) runs.back().Text.append(chunk);
    else runs.push_back({std::string(chunk), false});
  };
  size_t plainStart = 0;
  size_t i = 0;
  // The run of link characters a scheme stands in, and where it ends without its closing
  // punctuation: found once for the run, not again for every scheme in it that opens
  // nothing ("http:///" a thousand times).
  size_t runEnd = 0;
  size_t trimmedEnd = 0;
  while (i < text.size()) {
    const size_t scheme = SchemeAt(text.substr(i));
    if (scheme == 0) {
      ++i;
      continue;
    }
    if (runEnd <= i) {
      runEnd = i + scheme;
      while (runEnd < text.size() && !EndsLink(text[runEnd])) ++runEnd;
      trimmedEnd = runEnd;
      while (trimmedEnd > i && IsClosingPunctuation(text[trimmedEnd - 1])) --trimmedEnd;
    }
    const size_t end = std::max(trimmedEnd, i + scheme);
    // Shown as a link only what a click would open: a scheme with nothing or no host
    // after it ("http:///etc/passwd") stays text.
    if (!IsOpenableLink(text.substr(i, end - i))) {
      i += scheme;
      continue;
    }
    addText(text.substr(plainStart, i - plainStart));
    runs.push_back({std::string(text.substr(i, end - i)), true});
    i = end;
    plainStart = end;
  }
  addText(text.substr(plainStart));
  return runs;
}

bool IsOpenableLink(std::string_view link) {
  if (link.size() > kMaxLinkBytes) return false;
  const size_t scheme = SchemeAt(link);
  if (scheme == 0 || link.size() == scheme) return false;
  for (const char c : link) {
    if (EndsLink(c)) return false;
  }
  // A host must follow the scheme.
  const char first = link[scheme];
  return first != '/' && first != '?' && first != '#' && first != '@' && first != ':';
}

std::filesystem::path NewsTextFile(int32_t number, bool favourites) {
  if (favourites) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", number);
    return platform::AppPath(std::string("收藏夹\\") + name + ".txt");
  }
  return platform::AppPath("news\\" + std::to_string(number) + ".txt");
}

std::function<void(const std::string&)> TNewsMemo::UrlOpener;
std::function<void(TNewsMemo&)> TNewsMemo::OnDblClick;

TNewsMemo::TNewsMemo() : mainwin::TLayoutModule(mainwin::kKindNewsMemo) {}

TNewsMemo::~TNewsMemo() { SaveSettings(); }

void TNewsMemo::LoadSettings() {
  const std::string& key = Layout.PageKey;
  const bool files = ModuleSwitches().FileSYSMode;
  FontSize = ReadModuleInteger(key, files, "Fontsize", FontSize);
  if (FontSize < 1 || FontSize > 72) FontSize = 12;
  Color = static_cast<uint32_t>(ReadModuleInteger(key, files, "color", static_cast<int32_t>(Color))) & 0xFFFFFF;
  FontColor =
      static_cast<uint32_t>(ReadModuleInteger(key, files, "Fontcolor", static_cast<int32_t>(FontColor))) & 0xFFFFFF;
  FontName = ReadModuleString(key, files, "fontname", FontName);
}

void TNewsMemo::SaveSettings() const {
  const std::string& key = Layout.PageKey;
  const bool files = ModuleSwitches().FileSYSMode;
  if (!SaveModuleInteger(key, files, "Fontsize", FontSize)) return;
  SaveModuleInteger(key, files, "color", static_cast<int32_t>(Color));
  SaveModuleInteger(key, files, "Fontcolor", static_cast<int32_t>(FontColor));
  SaveModuleString(key, files, "fontname", FontName);
}

void TNewsMemo::LayoutApplied() { LoadSettings(); }

void TNewsMemo::StepTextFont(int32_t step, int32_t least, int32_t most, int32_t) {
  FontSize = static_cast<int32_t>(std::clamp<int64_t>(int64_t{FontSize} + step, least, most));
  if (OnChange) OnChange();
}

void TNewsMemo::SetText(std::string utf8) {
  // A news text is the server's: runs that would hold every paint are cut (text_runs.h),
  // counted over the whole text with a link's start and end as changes of format (links
  // side by side would make one word of thousands of runs).
  runs_ = SplitLinks(utf8);
  platform::TTextRuns counter;
  text_.clear();
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) counter.FormatChange();
    // A click opens the address, not the breaks the cut puts in a long one.
    if (runs_[i].Link) runs_[i].Href = runs_[i].Text;
    runs_[i].Text = platform::BoundedRuns(std::string_view(runs_[i].Text), counter);
    text_ += runs_[i].Text;
  }
  if (OnChange) OnChange();
}

void TNewsMemo::SetGbkText(std::string_view gbk) { SetText(UnixLines(platform::GbkToUtf8(gbk))); }

void TNewsMemo::ShowNews(int32_t number) {
  // No nested event loop here: the waiting text shows at the next paint, and nothing can
  // run inside this call (another command 13, the page going away).
  ShownNumber = number;
  SetText(kNewsWaitText);
  if (number < 0) return;
  const std::filesystem::path file = NewsTextFile(number, channel::NewsFavouritesMode);
  std::error_code error;
  // Only a plain file is opened: a pipe in its place would hold the page for ever.
  if (!std::filesystem::is_regular_file(file, error)) return;
  // One byte more than is shown, so that a character the limit splits is seen as split.
  const std::string bytes = channel::ReadFileHead(file, kMaxNewsTextBytes + 1);
  Title = kNewsTitle;
  SetGbkText(platform::CutGbk(bytes, kMaxNewsTextBytes));
}

bool TNewsMemo::OpenURL(std::string_view link) {
  if (!IsOpenableLink(link) || !UrlOpener) return false;
  UrlOpener(std::string(link));
  return true;
}

void TNewsMemo::PageCommand(int command, const mainwin::TQuoteUpdateItem& item) {
  if (command == mainwin::pcNewsText) ShowNews(item.CodeIndex);
}

}  // namespace qerno::pagemodules
