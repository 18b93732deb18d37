/*
 * Builds news-directory requests, hides and restores a page's headline lists, and turns a shown
 * news text into file bytes. A range from LatestNewsRange or NewsSegmentRange goes into
 * NewsMenuRequest; the page functions share one tree walk, and the holders FlipNewsListHolders
 * returns are what FlipBack later takes. The module pointers handed out are not owned, and nothing
 * is kept here between calls.
 */
#include "pagemodules/news_popup_commands.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "mainwin/pages/page_edit.h"
#include "mainwin/pages/page_model.h"
#include "pagemodules/news_list.h"
#include "pagemodules/news_memo.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace qerno::pagemodules {

namespace {

constexpr int32_t kLatestStep = 90;
constexpr int32_t kSegmentStep = 2700;

int32_t Clamped(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Every module below panel, depth first, hidden panels entered too.
void WalkAll(mainwin::TMyPanel& panel, const std::function<void(mainwin::TPageModule&)>& fn) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    mainwin::TPageModule& child = panel.Child(i);
    fn(child);
    if (auto* nested = dynamic_cast<mainwin::TMyPanel*>(&child)) WalkAll(*nested, fn);
  }
}

}  // namespace

// Tag 30 gives -2700 to 2700. The product is formed in 64 bits, so a huge tag is clamped instead
// of overflowing.
TNewsRange LatestNewsRange(int tag) { return {Clamped(-int64_t{kLatestStep} * tag), Clamped(int64_t{kLatestStep} * tag)}; }

// Only the start moves with the tag: tag 2 gives -5400, still with 2700 as End.
TNewsRange NewsSegmentRange(int tag) { return {Clamped(-int64_t{kSegmentStep} * tag), kSegmentStep}; }

channel::TTcpRequest NewsMenuRequest(int32_t subArg, TNewsRange range) {
  channel::TTcpRequest request{};
  request.Type = channel::ccNewsMenu;
  request.Code = 0;
  request.SubArg = subArg;
  request.RangeStart = range.Start;
  request.RangeEnd = range.End;
  return request;
}

std::vector<mainwin::TPageModule*> NewsListHolders(mainwin::TMyPanel& page) {
  std::vector<mainwin::TPageModule*> holders;
  WalkAll(page, [&](mainwin::TPageModule& module) {
    if (module.Kind() != mainwin::kKindNewsList) return;
    mainwin::TPageModule* holder = module.Parent && module.Parent != &page ? module.Parent : &module;
    // Two lists in one panel share a holder; listed twice, it would be flipped twice and end up
    // unchanged.
    if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
  });
  return holders;
}

std::vector<mainwin::TPageModule*> FlipNewsListHolders(mainwin::TMyPanel& page) {
  std::vector<mainwin::TPageModule*> holders = NewsListHolders(page);
  // A toggle, not a hide: a holder that was already hidden becomes visible, and flipping again
  // restores either state.
  for (mainwin::TPageModule* holder : holders) holder->Visible = !holder->Visible;
  return holders;
}

void FlipBack(std::vector<mainwin::TPageModule*>& flipped, mainwin::TPageSystem& pages) {
  // A page loaded again since has modules of its own; the old ones are gone.
  for (mainwin::TPageModule* holder : flipped) {
    // The pointer may be stale, so membership in the form is tested before the holder is
    // dereferenced.
    if (mainwin::IsInForm(holder, pages)) holder->Visible = !holder->Visible;
  }
  flipped.clear();
}

std::vector<TNewsMemo*> NewsTexts(mainwin::TMyPanel& page) {
  std::vector<TNewsMemo*> texts;
  WalkAll(page, [&](mainwin::TPageModule& module) {
    if (auto* memo = dynamic_cast<TNewsMemo*>(&module)) texts.push_back(memo);
  });
  return texts;
}

std::string NewsTextLines(const TNewsMemo& memo) {
  const std::string& text = memo.Text();
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // Existing CRs are dropped so that CR LF does not turn into CR CR LF; "a\nb" becomes
    // "a\r\nb\r\n", and an empty text stays empty.
    if (c == '\r') continue;
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // The last line ends like the others.
  if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
  return lines;
}

std::string NewsTextFileBytes(const TNewsMemo& memo) { return platform::Utf8ToGbk(NewsTextLines(memo)); }

bool SaveNewsText(const TNewsMemo& memo, const std::filesystem::path& file) {
  return platform::WriteFileAtomic(file, NewsTextFileBytes(memo));
}

}  // namespace qerno::pagemodules
