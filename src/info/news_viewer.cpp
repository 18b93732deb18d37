/*
 * Fetches news categories, a category's titles and single articles from a line-based text server,
 * and keeps them as the state a view shows. The Query functions do the blocking network work, each
 * opening its connection through Open, and turn every failure into nullopt. The model's methods
 * check an index and the runner's Busy, then hand the runner a job that works on copies. That job
 * returns a second function, and only there are the reply stored and Changed called, or Message on
 * failure. So a failed request leaves the texts shown before it in place.
 */
#include "info/news_viewer.h"

#include <cstring>

#include "info/advice_feed.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/tcp_request.h"

namespace qerno::info {

namespace {

// Both limits are set before Connect: one bounds a single read, the other the whole exchange, so a
// server that trickles bytes cannot hold the worker by staying just inside the step limit.
bool Open(platform::TcpClient& client, const TNewsEndpoint& at, uint16_t port) {
  client.SetReadTimeout(kNewsStepTimeoutMs);
  client.SetDeadlineIn(kNewsTimeoutMs);
  return static_cast<bool>(client.Connect(at.host, port, kNewsStepTimeoutMs, at.proxy));
}

// One line up to LF (a CR before it dropped); nullopt when it does not come whole.
std::optional<std::string> ReadLine(platform::TcpClient& client, std::string& pending) {
  // Bytes after the LF stay in pending, so a caller could go on reading from them. Each read asks
  // only for the room left under kMaxNewsLine; 64 KB without an LF end the loop with nullopt.
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pending.size() >= kMaxNewsLine || !client.ReadSome(pending, kMaxNewsLine - pending.size())) return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> SplitCategories(std::string_view gbkLine) {
  std::vector<std::string> names;
  for (const std::string& field : SplitGbkFields(gbkLine)) names.push_back(platform::GbkToUtf8(field));
  if (!names.empty() && names.back().empty()) names.pop_back();
  // When a single empty name is left, the list becomes empty, which CategoriesWanted reads as "not
  // fetched yet".
  if (names.size() == 1 && names[0].empty()) names.clear();
  return names;
}

std::vector<std::string> SplitTitleLines(std::string_view gbkBlock) {
  std::vector<std::string> lines;
  if (gbkBlock.empty()) return lines;
  // Empty lines in the middle are kept, but a closing CR LF adds none: "a\r\n\r\nb\r\n" gives "a",
  // "" and "b".
  for (size_t start = 0;;) {
    const size_t end = gbkBlock.find("\r\n", start);
    lines.push_back(platform::GbkToUtf8(gbkBlock.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 2;
    if (start == gbkBlock.size()) break;
  }
  return lines;
}

std::optional<int> ArticleNumber(std::string_view line) {
  if (line.size() < 3) return std::nullopt;
  int number = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    // "042 title" goes through 0 and 4 to 42; what follows the third character is not looked at.
    number = number * 10 + (line[i] - '0');
  }
  return number;
}

std::string ArticleRequest(int number) {
  // Every byte set: nothing of this process's memory goes to the server.
  channel::TTcpRequest request{};
  request.Type = channel::ccNewsText;
  request.Code = number;
  request.SubArg = 1;
  request.RangeEnd = 0;
  std::string bytes(sizeof request, '\0');
  // The struct goes out exactly as it lies in memory, so its field order, sizes and byte order are
  // the wire format.
  std::memcpy(bytes.data(), &request, sizeof request);
  return bytes;
}

std::optional<std::string> QueryNewsLine(platform::TcpClient& client, const TNewsEndpoint& at, std::string_view request) {
  if (!Open(client, at, at.textPort) || !client.WriteAll(std::string(request) + "\r\n")) return std::nullopt;
  std::string pending;
  return ReadLine(client, pending);
}

std::optional<std::string> QueryNewsBlock(platform::TcpClient& client, const TNewsEndpoint& at, std::string_view request) {
  if (!Open(client, at, at.textPort) || !client.WriteAll(std::string(request) + "\r\n")) return std::nullopt;
  std::string header;
  if (!client.ReadExact(header, 4)) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(header.data());
  // The length comes high byte first: 00 00 01 02 is 258. A set top bit makes it negative, and the
  // next line refuses that before anything is allocated.
  const int32_t length = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
  if (length < 0 || length > kMaxTitleBlock) return std::nullopt;
  std::string block;
  // A length of zero is a valid answer, a category without titles, and gives an empty block rather
  // than nullopt.
  if (length > 0 && !client.ReadExact(block, static_cast<size_t>(length))) return std::nullopt;
  std::string pending;
  if (!ReadLine(client, pending)) return std::nullopt;  // the tail line
  return block;
}

std::optional<std::string> QueryNewsArticle(platform::TcpClient& client, const TNewsEndpoint& at, int number) {
  if (!Open(client, at, at.articlePort) || !client.WriteAll(ArticleRequest(number))) return std::nullopt;
  std::string text;
  // The reply carries no length; the server's closing of the connection marks its end.
  if (!client.ReadUntilClose(text, kMaxArticle)) return std::nullopt;
  return text;
}

TNewsViewerModel::TNewsViewerModel(TNewsEndpoint endpoint, TRequestRunner::TPoster post)
    : endpoint_(std::move(endpoint)), runner_(std::move(post)) {}

void TNewsViewerModel::Fail() {
  if (Message) Message(kNewsServerError);
}

void TNewsViewerModel::CategoriesWanted() {
  if (!Categories.empty() || runner_.Busy()) return;
  // The endpoint is captured by value, so a SetEndpoint during the fetch only affects the next
  // request.
  runner_.Start([this, at = endpoint_](platform::TcpClient& client, const std::atomic<bool>&) -> std::function<void()> {
    const std::optional<std::string> line = QueryNewsLine(client, at, "161|");
    return [this, line] {
      if (!line) return Fail();
      Categories = SplitCategories(*line);
      // The first category is only marked here; its titles are not requested until ChooseCategory
      // runs.
      if (!Categories.empty() && Category < 0) Category = 0;
      Notify();
    };
  });
}

void TNewsViewerModel::ChooseCategory(int index) {
  if (index < 0 || index >= static_cast<int>(Categories.size()) || runner_.Busy()) return;
  Category = index;
  const std::string request = "162|" + platform::Utf8ToGbk(Categories[static_cast<size_t>(index)]);
  runner_.Start([this, at = endpoint_, request](platform::TcpClient& client, const std::atomic<bool>&) -> std::function<void()> {
    const std::optional<std::string> block = QueryNewsBlock(client, at, request);
    return [this, block] {
      if (!block) return Fail();
      Titles = SplitTitleLines(*block);
      TitlesInFront = true;
      Notify();
    };
  });
}

void TNewsViewerModel::OpenTitle(int index) {
  if (index < 0 || index >= static_cast<int>(Titles.size()) || runner_.Busy()) return;
  const std::optional<int> number = ArticleNumber(Titles[static_cast<size_t>(index)]);
  // A title line that does not start with three digits has no article to ask for, so the click
  // does nothing.
  if (!number) return;
  runner_.Start([this, at = endpoint_, n = *number](platform::TcpClient& client, const std::atomic<bool>&) -> std::function<void()> {
    const std::optional<std::string> text = QueryNewsArticle(client, at, n);
    return [this, text] {
      if (!text) return Fail();
      Article = platform::GbkToUtf8(*text);
      TitlesInFront = false;
      Notify();
    };
  });
}

void TNewsViewerModel::Back() {
  // A swap, so that a second 后退 returns to the view it started from.
  TitlesInFront = !TitlesInFront;
  Notify();
}

}  // namespace qerno::info
