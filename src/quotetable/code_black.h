#pragma once
// The instrument fact sheet (TPanel_CodeBlack): a caption strip with the instrument's
// name and ten topic buttons over the text of the selected topic. Topic names and texts
// come from the site's fact-sheet service over HTTP; requests go out through a fetcher
// that answers later, so the panel never waits on the network.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace qerno::quotetable {

inline constexpr char kFactSheetLoadingText[] = "正在获取数据，请稍候.........";
inline constexpr char kFactSheetFailedText[] = "抱歉数据获取失败，请确认网络正常后重新尝试";
inline constexpr uint32_t kTopicNormalColor = 0x00FFFF;    // yellow ($00BBGGRR)
inline constexpr uint32_t kTopicSelectedColor = 0x0000FF;  // red
inline constexpr int kTopicNameBytes = 8;                  // GBK bytes of a stored topic name
inline constexpr int kCaptionPen = 2;
// The widest caption strip laid out; a wider one is laid out at this width.
inline constexpr int32_t kMaxStripWidth = 1 << 20;

struct TTopicRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Where PaintCaptions puts everything for a strip of one width.
struct TCaptionStrip {
  int32_t Width = 0, Height = 0;
  int32_t TitleSize = 0, TopicSize = 0;  // points
  std::string TitleText;                 // UTF-8
  uint32_t TitleColor = 0xFFFF;
  int32_t TitleWidth = 0;     // T
  int32_t Middle = 0;         // m
  int32_t ButtonWidth = 0;    // g, never negative
  std::array<std::array<std::string, 5>, 2> ShownNames;  // UTF-8, shortened to fit
  std::array<std::array<bool, 5>, 2> Centred{};
};

class TCodeBlackModel {
 public:
  enum class TRequest { kCaptions, kTopic };
  struct Host {
    virtual ~Host() = default;
    // Width in pixels of a text in the strip's font ("宋体") of that size.
    virtual int32_t TextWidth(const std::string& utf8, int32_t pointSize, bool bold) const = 0;
    virtual void CaptionsChanged() {}
    virtual void MemoChanged() {}
    // Sends a GET; the answer comes back through Reply with the same ticket.
    virtual void StartRequest(TRequest kind, const std::string& url, uint64_t ticket) = 0;
  };

  explicit TCodeBlackModel(Host& host) : host_(host) {}

  // From "SiteInfo.ini" [System] CodeBlack of the program folder.
  void ReadBaseUrl();
  const std::string& BaseUrl() const { return baseUrl_; }
  void SetBaseUrl(std::string url) { baseUrl_ = std::move(url); }

  // The main window's command: title, topics, then the first topic's text.
  void ShowFor(const std::string& displayName);

  std::string FactSheetTitle;     // UTF-8: name ":" colour ":"
  std::string FactSheetCaptions;  // UTF-8: the topic list as the strip parses it

  void LoadCaptions();
  // Paints (lays out) the strip for a width; nothing when title or captions are empty.
  bool DrawCaptions(int32_t width);
  const TCaptionStrip& Strip() const { return strip_; }
  const TTopicRect& TopicRect(int row, int col) const { return rects_[row][col]; }
  std::string TopicName(int row, int col) const;  // UTF-8
  const std::string& TopicNameGbk(int row, int col) const { return names_[row][col]; }
  uint32_t TopicColor(int row, int col) const { return colors_[row][col]; }

  // Mouse released on the strip; right = the right button.
  void CaptionMouseUp(bool right, int32_t x, int32_t y);
  void FetchTopic(const std::string& instrumentUtf8, const std::string& topicGbk);
  const std::string& MemoText() const { return memo_; }

  // A request's answer (body as received; empty on any failure).
  void Reply(TRequest kind, uint64_t ticket, const std::string& body);

 private:
  void SetCaptionsFromReply(const std::string& body);
  void ParseCaptions();
  void RebuildCaptions();
  std::string InstrumentName() const;

  Host& host_;
  std::string baseUrl_;
  std::array<std::array<std::string, 5>, 2> names_;  // GBK, at most 8 bytes
  std::array<std::array<uint32_t, 5>, 2> colors_{};
  std::array<std::array<TTopicRect, 5>, 2> rects_{};
  TCaptionStrip strip_;
  std::string memo_;
  int32_t width_ = 0;
  uint64_t captionsTicket_ = 0;
  uint64_t topicTicket_ = 0;
  uint64_t nextTicket_ = 0;
  bool selectFirstAfterLoad_ = false;
};

}  // namespace qerno::quotetable
