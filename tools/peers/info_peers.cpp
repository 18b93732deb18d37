/*
 * Simulates two information services over loopback sockets. NewsPeer runs two listeners, one for
 * category names and titles and one for article texts; both read the owner's categories under its
 * mutex, so an article added once shows up in both. AdvicePeer keeps a connection open and answers
 * each request in it with the frame stored for its code. Texts are given in UTF-8 and converted to
 * GBK on the way out.
 */
#include "info_peers.h"

#include <iconv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace qerno::peers {

namespace {

std::string Gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
// gone into a false result instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until `enough` says the bytes are a whole request, the peer closes or stop is set.
template <typename Enough>
std::string ReadRequest(int fd, const std::atomic<bool>& stop, Enough enough) {
  std::string bytes;
  char buffer[512];
  // The test for a whole request comes before the wait, so a complete one is not held up by a
  // client that stays silent. A partial request is returned too; callers have to check for it.
  while (!enough(bytes) && bytes.size() < 65536 && WaitReadableOrStop(fd, stop)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

// Answers one line per connection: Run cuts the line at its first CR or LF, and Reply builds the
// answer from the owner's categories under the owner's mutex.
class NewsPeer::Text : public LoopbackPeer {
 public:
  explicit Text(NewsPeer& owner) : owner_(owner) {}
  ~Text() override { Stop(); }

 protected:
  void Run() override {
    while (WaitReadableOrStop(listenFd_, stop_)) {
      const int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string line = ReadRequest(fd, stop_, [](const std::string& b) { return b.find('\n') != std::string::npos; });
      line = line.substr(0, line.find_first_of("\r\n"));
      SendAll(fd, Reply(line));
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }

 private:
  std::string Reply(const std::string& line) {
    std::lock_guard lock(owner_.mutex_);
    if (line == "161|") {
      std::string names;
      // Each name is followed by a bar, the last one too, in the order the categories were added.
      for (const auto& [name, articles] : owner_.categories_) names += Gbk(name) + "|";
      return names + "\r\n";
    }
    std::string titles;
    for (const auto& [name, articles] : owner_.categories_) {
      // The request carries the name in GBK, so the stored name is converted before comparing. An
      // unknown category leaves the titles empty and is answered with length 0.
      if (line != "162|" + Gbk(name)) continue;
      for (const Article& article : articles) {
        char number[8];
        // The number is padded to three digits directly before the title: article 7 starts with
        // "007".
        std::snprintf(number, sizeof number, "%03d", article.number);
        if (!titles.empty()) titles += "\r\n";
        titles += number + Gbk(article.title);
      }
    }
    const auto length = static_cast<uint32_t>(titles.size());
    // The length goes out high byte first and leaves out the closing line break: 300 bytes of
    // titles give 0, 0, 1, 44.
    const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)};
    return std::string(header, 4) + titles + "\r\n";
  }

  NewsPeer& owner_;
};

// Answers one 32-byte request per connection with the bare article text; closing the connection
// marks its end. An unknown number or another type gets no bytes at all.
class NewsPeer::Articles : public LoopbackPeer {
 public:
  explicit Articles(NewsPeer& owner) : owner_(owner) {}
  ~Articles() override { Stop(); }

 protected:
  void Run() override {
    while (WaitReadableOrStop(listenFd_, stop_)) {
      const int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      const std::string request = ReadRequest(fd, stop_, [](const std::string& b) { return b.size() >= 32; });
      std::string text;
      if (request.size() >= 32) {
        int16_t type = 0;
        int32_t number = 0;
        // The type is read from offset 0 and the number from offset 16, both in the host's byte
        // order; memcpy avoids any demand on alignment.
        std::memcpy(&type, request.data(), 2);
        std::memcpy(&number, request.data() + 16, 4);
        std::lock_guard lock(owner_.mutex_);
        // Recorded whatever the type and whether or not the article exists, so ArticlesAsked shows
        // failed requests as well.
        owner_.asked_.push_back(number);
        for (const auto& [name, articles] : owner_.categories_) {
          for (const Article& article : articles) {
            if (type == 101 && article.number == number) text = Gbk(article.text);
          }
        }
      }
      SendAll(fd, text);
      close(fd);
    }
  }

 private:
  NewsPeer& owner_;
};

NewsPeer::NewsPeer() : text_(std::make_unique<Text>(*this)), articles_(std::make_unique<Articles>(*this)) {}
// Both listeners must stop while the mutex and the lists they use through the owner reference
// still exist.
NewsPeer::~NewsPeer() { Stop(); }

void NewsPeer::AddCategory(const std::string& name, std::vector<Article> articles) {
  std::lock_guard lock(mutex_);
  categories_.emplace_back(name, std::move(articles));
}

// The article listener is not started when the text listener fails.
bool NewsPeer::Start() { return text_->Start() && articles_->Start(); }

void NewsPeer::Stop() {
  text_->Stop();
  articles_->Stop();
}

uint16_t NewsPeer::TextPort() const { return text_->Port(); }
uint16_t NewsPeer::ArticlePort() const { return articles_->Port(); }

std::vector<int> NewsPeer::ArticlesAsked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

AdvicePeer::~AdvicePeer() { Stop(); }

void AdvicePeer::SetAdvice(const std::string& code, const std::string& time, const std::string& textUtf8, int strength,
                           const std::string& target, const std::string& stopLoss) {
  std::lock_guard lock(mutex_);
  // Setting a code again replaces its frame. Only the text is converted, and nothing is escaped,
  // so a bar inside a field would shift the fields after it.
  frames_[code] = "<Begin|JyInfo|" + code + "|" + time + "|" + Gbk(textUtf8) + "|" + std::to_string(strength) + "|" +
                  target + "|" + stopLoss + "|End>";
}

std::string AdvicePeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int AdvicePeer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void AdvicePeer::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // Lives as long as the connection, so a request split over several reads is completed by a
    // later one.
    std::string pending;
    char buffer[512];
    while (WaitReadableOrStop(fd, stop_)) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      std::string replies;
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
        // Each whole request "<Begin|GetJyInfo|code|End>" gets the code's advice.
        for (size_t end; (end = pending.find("End>")) != std::string::npos; pending.erase(0, end + 4)) {
          const std::string request = pending.substr(0, end);
          const size_t at = request.find("GetJyInfo|");
          if (at == std::string::npos) continue;
          // In "<Begin|GetJyInfo|600000|End>" the name is found at 7, the code starts at 17 and
          // the next bar is at 23, which leaves 6 characters. The loop's step then erases the
          // request, also after a continue.
          const std::string code = request.substr(at + 10, request.find('|', at + 10) - at - 10);
          // The bytes before the frame make the client search for its start. A code without advice
          // gets no answer.
          if (auto advice = frames_.find(code); advice != frames_.end()) replies += "noise" + advice->second;
        }
      }
      if (!replies.empty()) {
        // In two pieces, so the client has to put frames together.
        const size_t half = replies.size() / 2;
        SendAll(fd, replies.substr(0, half));
        SendAll(fd, replies.substr(half));
      }
    }
    close(fd);
  }
}

}  // namespace qerno::peers
