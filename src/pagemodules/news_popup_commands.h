#pragma once
// What the pop-up menus of the headline lists (popmnNewsDir) and the news texts
// (RxPopupMenu1) do, without widgets: the news-directory requests, the full and split
// display of the news page and the text a news text saves.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quotechannel/protocol/tcp_request.h"

namespace qerno::mainwin {
class TMyPanel;
class TPageModule;
class TPageSystem;
}  // namespace qerno::mainwin

namespace qerno::pagemodules {

class TNewsMemo;

// A range of the news directory as the request carries it.
struct TNewsRange {
  int32_t Start = 0;
  int32_t End = 0;
  bool operator==(const TNewsRange&) const = default;
};
// 最新30条 / 最新100条 / 最新300条 (tag 30, 100, 300): -90 x tag to 90 x tag.
TNewsRange LatestNewsRange(int tag);
// 第一段 .. 第十二段 (tag 1..12): -2700 x tag to 2700.
TNewsRange NewsSegmentRange(int tag);
inline constexpr int kNewsSegments = 12;

// The news-directory request (ccNewsMenu) for code index 0.
channel::TTcpRequest NewsMenuRequest(int32_t subArg, TNewsRange range);

// The modules the full display hides: for every headline list below page (depth first,
// hidden panels entered too) the panel that holds it, or the list itself when it lies on
// the page (hiding the page would hide the news text as well).
std::vector<mainwin::TPageModule*> NewsListHolders(mainwin::TMyPanel& page);
// 全屏显示: each holder flips its visibility; the holders flipped.
std::vector<mainwin::TPageModule*> FlipNewsListHolders(mainwin::TMyPanel& page);
// 分屏显示: what the full display flipped is flipped back, where it is still part of the
// form; the list is emptied.
void FlipBack(std::vector<mainwin::TPageModule*>& flipped, mainwin::TPageSystem& pages);
// The news texts below page, hidden panels included.
std::vector<TNewsMemo*> NewsTexts(mainwin::TMyPanel& page);

// The lines of a news text, each ending in CR LF (UTF-8).
std::string NewsTextLines(const TNewsMemo& memo);
// The same as a text file holds them: GBK.
std::string NewsTextFileBytes(const TNewsMemo& memo);
// 保存: the lines written to the file; false when it could not be written.
bool SaveNewsText(const TNewsMemo& memo, const std::filesystem::path& file);

}  // namespace qerno::pagemodules
