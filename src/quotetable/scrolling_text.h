#pragma once
// The scrolling ticker: a block of text that moves one pixel per timer tick and, when it
// has left the control, starts again from the entry edge. This is its state and stepping;
// the widget (ui/scrolling_text_view.h) measures, paints and runs the timer on the GUI
// thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qerno::quotetable {

enum class TScrollDirection { sdBottomToTop, sdTopToBottom, sdLeftToRight, sdRightToLeft };
enum class TTextAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TShadowPos { spLeftTop, spLeftBottom, spRightBottom, spRightTop };

inline constexpr uint32_t kMinTickerIntervalMs = 1;
inline constexpr uint32_t kMaxTickerIntervalMs = 65535;

struct TTickerSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

class TCoolScrollingTextModel {
 public:
  // What the model needs of its widget.
  struct Host {
    virtual ~Host() = default;
    virtual TTickerSize ControlSize() const = 0;
    // The text block as drawn now (measured anew on every step).
    virtual TTickerSize TextBlockSize() const = 0;
    virtual void Repaint() {}
    // Active and Interval changed: the timer runs exactly while `enabled`.
    virtual void SyncTimer(bool /*enabled*/, uint32_t /*intervalMs*/) {}
  };

  explicit TCoolScrollingTextModel(Host& host) : host_(host) {}

  // ---- properties ----
  TTextAlignment Alignment() const { return alignment_; }
  void SetAlignment(TTextAlignment value);
  bool Active() const { return active_; }
  void SetActive(bool value);
  // The timer's period: at least 1 ms (a 0 ms timer would hand the GUI steps without
  // pause) and at most 65,535 ms.
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  TScrollDirection ScrollDirection() const { return direction_; }
  void SetScrollDirection(TScrollDirection value);
  const std::vector<std::string>& Strings() const { return strings_; }
  void SetStrings(std::vector<std::string> lines);
  // The text of the lines as one block (each line ended by CR LF) plus one blank.
  std::string DrawnText() const;
  uint32_t ShadowColor() const { return shadowColor_; }
  void SetShadowColor(uint32_t value);
  uint8_t ShadowSize() const { return shadowSize_; }
  void SetShadowSize(uint8_t value);
  TShadowPos ShadowPos() const { return shadowPos_; }
  void SetShadowPos(TShadowPos value);
  bool SimpleView() const { return simpleView_; }
  void SetSimpleView(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);
  // The accelerator of the text: the character after the first "&" that is not doubled; 0
  // when there is none.
  char32_t AccelChar() const;
  // Whether a typed dialog character is the ticker's: it then focuses the focus control.
  // Only with a focus control, while enabled and while ShowAccelChar is on.
  bool TakesDialogChar(char32_t c, bool hasFocusControl, bool enabled) const;
  // The control was renamed: a text that equals the old name (trailing blanks ignored)
  // becomes the new name. True when the text changed.
  bool Renamed(const std::string& oldName, const std::string& newName);
  // Fired when a pass ends; setting the argument true sends the text home to (0, 0)
  // instead of the entry edge.
  std::function<void(bool& initialPosition)> OnTextScrolled;

  // ---- stepping ----
  int32_t OffsetX() const { return x_; }
  int32_t OffsetY() const { return y_; }
  void ResetPosition(bool initialPosition);
  // One timer tick: one pixel in the direction of motion, or the end of a pass.
  void ScrollStep();

 private:
  void SyncTimer() { host_.SyncTimer(active_, interval_); }

  Host& host_;
  TTextAlignment alignment_ = TTextAlignment::taLeftJustify;
  bool active_ = false;
  uint32_t interval_ = 25;
  TScrollDirection direction_ = TScrollDirection::sdRightToLeft;
  std::vector<std::string> strings_;
  uint32_t shadowColor_ = 0x00FFFFFF;  // the button highlight colour
  uint8_t shadowSize_ = 1;
  TShadowPos shadowPos_ = TShadowPos::spLeftTop;
  bool simpleView_ = false;
  bool transparent_ = false;
  bool showAccelChar_ = true;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// Frames of a glyph picture: a width that is a whole multiple of the height (below five
// times) gives that many frames, anything else one; an empty picture has one.
int32_t GlyphFramesOfPicture(int32_t width, int32_t height);
// A NumGlyphs value as stored: 1 or 2.
int32_t ClampNumGlyphs(int32_t value);

// The slots of one shared image list: a new image takes the first free slot, a release
// frees its slot once. A list whose count reaches 0 is dropped by its cache.
class TGlyphList {
 public:
  int32_t Acquire();
  // False (nothing changes) for a slot that is not in use, so a double release can not
  // drop a list another glyph still draws from.
  bool Release(int32_t slot);
  int32_t Count() const { return count_; }

 private:
  std::vector<bool> used_;
  int32_t count_ = 0;
};

}  // namespace qerno::quotetable
