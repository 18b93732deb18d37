#pragma once
// Loopback peers of the information services, our own stand-ins for outside servers:
// - NewsPeer: the site's news on its text port (161 categories, 162 titles of a category)
//   and its article port (a 32-byte request of type 101 naming the article).
// - AdvicePeer: the trade-advice feed; it answers each request for an instrument with the
//   advice scripted for it, in two pieces, and can push any bytes.
//
// Usage in a test:
//   qerno::peers::NewsPeer news;
//   news.AddCategory("期货", {{1, "铜价上涨", "全文"}});
//   ASSERT_TRUE(news.Start());            // 127.0.0.1, two ephemeral ports
//   ... 127.0.0.1:news.TextPort(), news.ArticlePort() ...
//   qerno::peers::AdvicePeer feed;
//   feed.SetAdvice("0012", "20070921 19:30", "强烈买入", 3, "44000", "43000");
//   ASSERT_TRUE(feed.Start());
// Texts are given as UTF-8 and sent as GBK. Every method is thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_listener.h"

namespace qerno::peers {

class NewsPeer {
 public:
  struct Article {
    int number;
    std::string title;
    std::string text;
  };

  NewsPeer();
  ~NewsPeer();
  NewsPeer(const NewsPeer&) = delete;
  NewsPeer& operator=(const NewsPeer&) = delete;

  void AddCategory(const std::string& name, std::vector<Article> articles);
  bool Start();
  void Stop();
  uint16_t TextPort() const;
  uint16_t ArticlePort() const;
  // The article numbers asked for, in order.
  std::vector<int> ArticlesAsked() const;

 private:
  class Text;
  class Articles;
  friend class Text;
  friend class Articles;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<Article>>> categories_;
  std::vector<int> asked_;
  std::unique_ptr<Text> text_;
  std::unique_ptr<Articles> articles_;
};

class AdvicePeer : public LoopbackPeer {
 public:
  ~AdvicePeer() override;
  void SetAdvice(const std::string& code, const std::string& time, const std::string& textUtf8, int strength,
                 const std::string& target, const std::string& stopLoss);
  // Everything received, as sent.
  std::string Received() const;
  int Connections() const;

 protected:
  void Run() override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> frames_;  // code -> frame (GBK)
  std::string received_;
  int connections_ = 0;
};

}  // namespace qerno::peers
