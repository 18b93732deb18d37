/*
 * Drives the fact sheet from a chosen instrument to the text of one topic. ShowFor sets the title
 * and requests the topic names; their reply is turned into FactSheetCaptions, laid out, and
 * followed by a simulated click on the first topic, which requests its text. FactSheetCaptions is
 * the master copy: DrawCaptions parses names_ and colors_ from it again each time, so a change to
 * those arrays must be written back first. Captions and topic texts each remember the ticket of
 * their latest request, and Reply drops answers carrying another one.
 */
#include "quotetable/code_black.h"

#include <algorithm>
#include <charconv>

#include "platform/app_paths.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::quotetable {
namespace {

// Each built-in name is four Chinese characters, 8 bytes in GBK, and so just fits kTopicNameBytes.
const char* const kBuiltInTopics[2][5] = {{"品种背景", "品种合约", "品种历史", "品种展望", "品种现象"},
                                          {"品种讨论", "品种研究", "品种论坛", "品种交易", "品种内容"}};

std::string Trimmed(std::string_view text) { return std::string(channel::TrimText(text)); }

// The n-th field (from 1) of a text cut at a separator; empty when missing.
std::string Field(std::string_view text, std::string_view separator, int n) {
  // For "a:b" cut at ":", field 1 is "a", field 2 is "b" (the rest of the text) and field 3 is
  // empty.
  for (int i = 1;; ++i) {
    const size_t at = text.find(separator);
    if (i == n) return std::string(at == std::string_view::npos ? text : text.substr(0, at));
    if (at == std::string_view::npos) return {};
    text.remove_prefix(at + separator.size());
  }
}

uint32_t ColorOf(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be one unsigned decimal number: "255" gives red, while an empty, signed,
  // overflowing or partly numeric text falls back to yellow.
  return ec == std::errc() && ptr == end && !text.empty() ? value : 0xFFFF;
}

// GBK bytes cut to a limit without splitting a character.
std::string CutName(std::string_view gbk) { return std::string(platform::CutGbk(gbk, kTopicNameBytes)); }

}  // namespace


void TCodeBlackModel::ReadBaseUrl() {
  platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
  baseUrl_ = ini.ReadString("System", "CodeBlack", "");
}

std::string TCodeBlackModel::TopicName(int row, int col) const { return platform::GbkToUtf8(names_[row][col]); }

std::string TCodeBlackModel::InstrumentName() const { return Field(FactSheetTitle, ":", 1); }

void TCodeBlackModel::ShowFor(const std::string& displayName) {
  FactSheetTitle = displayName + ":255:";
  // Set before LoadCaptions, because without a base address Reply runs inside that call and
  // already reads the flag.
  selectFirstAfterLoad_ = true;
  memo_ = kFactSheetLoadingText;
  host_.MemoChanged();
  LoadCaptions();
}

void TCodeBlackModel::LoadCaptions() {
  FactSheetCaptions.clear();
  // The ticket is stored before the request goes out, so even an answer given during StartRequest
  // matches.
  captionsTicket_ = ++nextTicket_;
  // Without an address the empty answer is delivered at once, which takes the same path as a
  // failed request and ends in the built-in topics.
  if (baseUrl_.empty()) {
    Reply(TRequest::kCaptions, captionsTicket_, {});
    return;
  }
  host_.StartRequest(TRequest::kCaptions, baseUrl_ + "CAP", captionsTicket_);
}

void TCodeBlackModel::SetCaptionsFromReply(const std::string& body) {
  const std::string reply = Trimmed(body);
  const std::string normal = std::to_string(kTopicNormalColor);
  FactSheetCaptions.clear();
  // A reply without a comma is not taken as a topic list. Searching raw GBK bytes is sound here,
  // since the second byte of a GBK character is 0x40 or above and cannot be a comma.
  if (!reply.empty() && reply.find(',') != std::string::npos) {
    const std::string fields = reply + ",,,,,,,,,,,,,";
    for (int i = 1; i <= 10; ++i) {
      // The cut comes before the conversion because the limit counts GBK bytes. A reply "A,B"
      // yields "A:65535,B:65535," and eight more entries with empty names.
      const std::string name = CutName(Trimmed(Field(fields, ",", i)));
      FactSheetCaptions += platform::GbkToUtf8(name) + ":" + normal + ",";
      if (i == 5) FactSheetCaptions += "\r\n";
    }
    FactSheetCaptions.pop_back();
  } else {
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 5; ++k) {
        FactSheetCaptions += std::string(kBuiltInTopics[r][k]) + ":" + normal;
        if (r == 0 || k < 4) FactSheetCaptions += ",";
      }
      if (r == 0) FactSheetCaptions += "\r\n";
    }
  }
  ParseCaptions();
}

void TCodeBlackModel::ParseCaptions() {
  for (int r = 0; r < 2; ++r) {
    const std::string line = Trimmed(Field(FactSheetCaptions, "\r\n", r + 1)) + ",";
    for (int k = 0; k < 5; ++k) {
      // A missing entry becomes ":", which gives an empty name and the normal colour.
      const std::string item = Field(line, ",", k + 1) + ":";
      names_[r][k] = CutName(platform::Utf8ToGbk(Field(item, ":", 1)));
      colors_[r][k] = ColorOf(Field(item, ":", 2));
    }
  }
}

void TCodeBlackModel::RebuildCaptions() {
  FactSheetCaptions.clear();
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 5; ++k) {
      if (k) FactSheetCaptions += ",";
      FactSheetCaptions += TopicName(r, k) + ":" + std::to_string(colors_[r][k]);
    }
    FactSheetCaptions += "\r\n";
  }
}

bool TCodeBlackModel::DrawCaptions(int32_t width) {
  // Held to what a screen can be, so that the buttons' edges (title, pens and five
  // button widths added up) stay inside an int.
  width_ = std::clamp(width, 0, kMaxStripWidth);
  // width_ is already stored at this point, so a strip that had nothing to show is laid out at the
  // right width once the captions arrive.
  if (FactSheetTitle.empty() || FactSheetCaptions.empty()) return false;
  ParseCaptions();
  constexpr int32_t p = kCaptionPen;
  TCaptionStrip strip;
  strip.Width = width_;
  const bool wide = strip.Width > 640;
  strip.Height = wide ? 60 : 50;
  strip.TitleSize = wide ? 17 : 15;
  strip.TopicSize = wide ? 13 : 12;
  const std::string title = FactSheetTitle + ":";
  strip.TitleText = Field(title, ":", 1);
  strip.TitleColor = ColorOf(Field(title, ":", 2));
  strip.TitleWidth = std::clamp(host_.TextWidth(strip.TitleText, strip.TitleSize, true), 0, kMaxStripWidth);
  // The pen between the two rows is taken off before halving: height 60 gives 29, so the rows span
  // 0 to 29 and 31 to 58.
  strip.Middle = (strip.Height - p + 1) / 2;
  // A strip narrower than its title leaves no room for buttons: they shrink to nothing.
  strip.ButtonWidth = std::max(0, (strip.Width - strip.TitleWidth - 4 * p) / 5);
  const int32_t g = strip.ButtonWidth;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 5; ++k) {
      TTopicRect& rect = rects_[r][k];
      rect.Top = r == 0 ? 0 : strip.Middle + p;
      rect.Bottom = r == 0 ? strip.Middle : strip.Height - p;
      rect.Left = strip.TitleWidth + p + k * (g + p);
      rect.Right = rect.Left + g;
      // Shortened a whole character at a time, down to nothing at worst.
      std::string name = Trimmed(names_[r][k]);
      // Measured before shortening, since afterwards the name fits anyway; a name that had to be
      // cut is thus marked as not centred. One pixel over the button width is tolerated.
      const bool fits = host_.TextWidth(platform::GbkToUtf8(name), strip.TopicSize, false) <= g + 1;
      while (!name.empty() && host_.TextWidth(platform::GbkToUtf8(name), strip.TopicSize, false) > g + 1) {
        name = std::string(platform::CutGbk(name, name.size() - 1));
      }
      strip.ShownNames[r][k] = platform::GbkToUtf8(name);
      strip.Centred[r][k] = fits;
    }
  }
  strip_ = std::move(strip);
  // The host is told last, when rects_ and strip_ both describe the new layout.
  host_.CaptionsChanged();
  return true;
}

void TCodeBlackModel::CaptionMouseUp(bool right, int32_t x, int32_t y) {
  if (right) return;
  int hitRow = -1, hitCol = -1;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 5; ++k) {
      const TTopicRect& rect = rects_[r][k];
      // Edges count as inside. The pen gap keeps neighbouring buttons apart, so a point cannot hit
      // two of them.
      if (x >= rect.Left && x <= rect.Right && y >= rect.Top && y <= rect.Bottom) hitRow = r, hitCol = k;
    }
  }
  // A click on the title or in a gap keeps the current selection.
  if (hitRow < 0) return;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 5; ++k) colors_[r][k] = (r == hitRow && k == hitCol) ? kTopicSelectedColor : kTopicNormalColor;
  }
  // Must precede DrawCaptions, which parses the string again and would otherwise bring the old
  // colours back.
  RebuildCaptions();
  DrawCaptions(width_);
  FetchTopic(InstrumentName(), names_[hitRow][hitCol]);
}

void TCodeBlackModel::FetchTopic(const std::string& instrumentUtf8, const std::string& topicGbk) {
  memo_ = kFactSheetLoadingText;
  host_.MemoChanged();
  // A new ticket for each fetch makes the answer to an earlier click stale, even if it arrives
  // later.
  topicTicket_ = ++nextTicket_;
  if (baseUrl_.empty()) {
    Reply(TRequest::kTopic, topicTicket_, {});
    return;
  }
  // Both names travel as percent-encoded GBK. The topic is cut at its first NUL; that separator is
  // built as a one-character string because a plain "\0" literal would convert to an empty one.
  const std::string url =
      baseUrl_ + platform::PercentEncode(platform::Utf8ToGbk(instrumentUtf8)) + "," + platform::PercentEncode(Field(topicGbk, std::string(1, '\0'), 1));
  host_.StartRequest(TRequest::kTopic, url, topicTicket_);
}

void TCodeBlackModel::Reply(TRequest kind, uint64_t ticket, const std::string& body) {
  if (kind == TRequest::kCaptions) {
    if (ticket != captionsTicket_) return;  // an older request, overtaken
    SetCaptionsFromReply(body);
    if (selectFirstAfterLoad_) {
      // Cleared so that a later LoadCaptions on its own redraws the strip without choosing a
      // topic.
      selectFirstAfterLoad_ = false;
      if (!DrawCaptions(width_)) return;
      // The corner of the first button counts as a hit even when its width is zero, so the first
      // topic is selected on the narrowest strip too.
      CaptionMouseUp(false, rects_[0][0].Left, rects_[0][0].Top);
    } else {
      DrawCaptions(width_);
    }
    return;
  }
  if (ticket != topicTicket_) return;
  const std::string text = Trimmed(body);
  // An empty or blank body stands for a failed request.
  memo_ = text.empty() ? kFactSheetFailedText : platform::GbkToUtf8(text);
  host_.MemoChanged();
}

}  // namespace qerno::quotetable
