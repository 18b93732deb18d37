#pragma once
// 分类新闻查看 without its widgets: the categories, the titles of a category and an article
// of the quote site's news, each fetched with a connection of its own off the GUI thread,
// with time-outs and caps on every reply. Texts are UTF-8 here, GBK on the wire.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "info/request_runner.h"
#include "platform/net_common.h"

namespace qerno::platform {
class TcpClient;
}

namespace qerno::info {

inline constexpr uint16_t kNewsTextPort = 6840;
inline constexpr uint16_t kNewsArticlePort = 6845;
inline constexpr int kNewsStepTimeoutMs = 10'000;
inline constexpr int kNewsTimeoutMs = 30'000;
inline constexpr size_t kMaxNewsLine = 64 * 1024;
inline constexpr int32_t kMaxTitleBlock = 1 << 20;
inline constexpr size_t kMaxArticle = 4 << 20;
inline constexpr char kNewsServerError[] = "服务端错误";

// "a|b|c|" as category names (GBK split between characters only); a trailing "|" adds none.
std::vector<std::string> SplitCategories(std::string_view gbkLine);
// A title block's lines (CR LF separated).
std::vector<std::string> SplitTitleLines(std::string_view gbkBlock);
// The article number a title line begins with: its first three characters as digits.
std::optional<int> ArticleNumber(std::string_view line);
// The 32-byte article request: type 101, the number, sub-argument 1, everything else zero.
std::string ArticleRequest(int number);

// Where the requests go (the site's host and the quote channel's proxy).
struct TNewsEndpoint {
  std::string host;
  uint16_t textPort = kNewsTextPort;
  uint16_t articlePort = kNewsArticlePort;
  platform::ProxySettings proxy;
};

// The blocking requests, for a worker's client; nullopt on any failure.
std::optional<std::string> QueryNewsLine(platform::TcpClient& client, const TNewsEndpoint& at, std::string_view request);
std::optional<std::string> QueryNewsBlock(platform::TcpClient& client, const TNewsEndpoint& at, std::string_view request);
std::optional<std::string> QueryNewsArticle(platform::TcpClient& client, const TNewsEndpoint& at, int number);

class TNewsViewerModel {
 public:
  TNewsViewerModel(TNewsEndpoint endpoint, TRequestRunner::TPoster post);

  // Called after every change the view shows.
  std::function<void()> Changed;
  // "服务端错误" and other messages.
  std::function<void(const std::string&)> Message;

  // The category box got the focus: fetched once per run, again after a failure.
  void CategoriesWanted();
  void ChooseCategory(int index);
  void OpenTitle(int index);
  // "后退": swaps the two views.
  void Back();

  // The site may change between requests (a new login).
  void SetEndpoint(TNewsEndpoint endpoint) { endpoint_ = std::move(endpoint); }
  bool Busy() const { return runner_.Busy(); }
  std::vector<std::string> Categories;
  int Category = -1;
  std::vector<std::string> Titles;
  std::string Article;
  // Which view is in front.
  bool TitlesInFront = true;

 private:
  void Fail();
  void Notify() {
    if (Changed) Changed();
  }

  TNewsEndpoint endpoint_;
  TRequestRunner runner_;
};

}  // namespace qerno::info
