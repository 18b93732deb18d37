/*
 * Moves a block of text across a control one pixel per step and starts it again at the entry edge;
 * a small slot counter for a shared image list sits beside it. ScrollStep asks the host for
 * current sizes, shifts the offset and, once the block is out of sight, lets OnTextScrolled choose
 * between home and entry edge before ResetPosition applies it. Setters store their value before
 * they call the host, because the timer is handed the stored active flag and interval together.
 */
#include "quotetable/scrolling_text.h"

#include <algorithm>

namespace qerno::quotetable {

void TCoolScrollingTextModel::SetAlignment(TTextAlignment value) {
  alignment_ = value;
  host_.Repaint();
}

void TCoolScrollingTextModel::SetActive(bool value) {
  active_ = value;
  SyncTimer();
  host_.Repaint();
}

void TCoolScrollingTextModel::SetInterval(uint32_t value) {
  interval_ = std::clamp(value, kMinTickerIntervalMs, kMaxTickerIntervalMs);
  SyncTimer();
  host_.Repaint();
}

void TCoolScrollingTextModel::SetScrollDirection(TScrollDirection value) {
  direction_ = value;
  // A sideways run forces left alignment; a vertical one keeps what was set, and a later
  // SetAlignment still overrides it.
  if (value == TScrollDirection::sdLeftToRight || value == TScrollDirection::sdRightToLeft) {
    alignment_ = TTextAlignment::taLeftJustify;
  }
  host_.Repaint();
}

void TCoolScrollingTextModel::SetStrings(std::vector<std::string> lines) {
  strings_ = std::move(lines);
  host_.Repaint();
}

namespace {

// The next UTF-8 character of text from i, as a code point; i moves past it.
char32_t NextChar(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The shift keeps just the payload bits of the lead byte: for E2 82 AC extra is 2, the mask 0x0F
  // leaves 2, and the two following bytes complete 0x20AC.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  ++i;
  // Text cut off inside a character ends the loop early instead of reading past the end.
  for (int k = 0; k < extra && i < text.size(); ++k, ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

char32_t Folded(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

char32_t TCoolScrollingTextModel::AccelChar() const {
  const std::string text = DrawnText();
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      // Skips both signs of a pair, so in "A&&B&C" the second "&" is not taken for a marker and C
      // is the result.
      ++i;
      continue;
    }
    size_t next = i + 1;
    const char32_t c = NextChar(text, next);
    return c < 0x20 ? 0 : c;  // an "&" that ends a line marks nothing
  }
  return 0;
}

bool TCoolScrollingTextModel::TakesDialogChar(char32_t c, bool hasFocusControl, bool enabled) const {
  const char32_t accel = AccelChar();
  // Without the test for 0, a typed 0 would match a text that has no accelerator. Folding covers
  // ASCII letters only.
  return hasFocusControl && enabled && showAccelChar_ && accel != 0 && Folded(c) == Folded(accel);
}

bool TCoolScrollingTextModel::Renamed(const std::string& oldName, const std::string& newName) {
  std::string text;
  for (const auto& line : strings_) text += line + "\r\n";
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  // The CR LF added by the join went with the trailing blanks above; oldName is compared
  // untrimmed, so one that ends in a blank never matches.
  if (text != oldName) return false;
  SetStrings({newName});
  return true;
}

std::string TCoolScrollingTextModel::DrawnText() const {
  std::string text;
  for (const auto& line : strings_) text += line + "\r\n";
  return text + " ";
}

// Setting any shadow property leaves the simple view, so SetSimpleView(true) has to come after
// them to last.
void TCoolScrollingTextModel::SetShadowColor(uint32_t value) {
  shadowColor_ = value;
  simpleView_ = false;
  host_.Repaint();
}

void TCoolScrollingTextModel::SetShadowSize(uint8_t value) {
  shadowSize_ = value;
  simpleView_ = false;
  host_.Repaint();
}

void TCoolScrollingTextModel::SetShadowPos(TShadowPos value) {
  shadowPos_ = value;
  simpleView_ = false;
  host_.Repaint();
}

void TCoolScrollingTextModel::SetSimpleView(bool value) {
  simpleView_ = value;
  host_.Repaint();
}

void TCoolScrollingTextModel::SetTransparent(bool value) {
  transparent_ = value;
  host_.Repaint();
}

void TCoolScrollingTextModel::SetShowAccelChar(bool value) {
  showAccelChar_ = value;
  host_.Repaint();
}

void TCoolScrollingTextModel::ResetPosition(bool initialPosition) {
  const TTickerSize size = host_.ControlSize();
  x_ = y_ = 0;
  if (initialPosition) return;
  switch (direction_) {
    case TScrollDirection::sdBottomToTop: y_ = size.Height; break;
    case TScrollDirection::sdTopToBottom: y_ = -size.Height; break;
    case TScrollDirection::sdLeftToRight: x_ = -size.Width; break;
    case TScrollDirection::sdRightToLeft: x_ = size.Width; break;
  }
}

// With a control 100 wide and text 50 wide, sdRightToLeft runs from 100 down to -50; the next step
// moves nothing, ends the pass and goes back to 100.
void TCoolScrollingTextModel::ScrollStep() {
  const TTickerSize control = host_.ControlSize();
  const TTickerSize text = host_.TextBlockSize();
  bool moved = false;
  switch (direction_) {
    case TScrollDirection::sdBottomToTop:
      if ((moved = y_ > -text.Height)) --y_;
      break;
    case TScrollDirection::sdTopToBottom:
      if ((moved = y_ < control.Height)) ++y_;
      break;
    case TScrollDirection::sdLeftToRight:
      if ((moved = x_ < control.Width)) ++x_;
      break;
    case TScrollDirection::sdRightToLeft:
      if ((moved = x_ > -text.Width)) --x_;
      break;
  }
  if (!moved) {
    bool initialPosition = false;
    if (OnTextScrolled) OnTextScrolled(initialPosition);
    ResetPosition(initialPosition);
  }
  host_.Repaint();
}

// 64 x 16 gives 4 frames; 80 x 16 would give 5 and counts as one picture, as does 40 x 16, which
// does not divide evenly.
int32_t GlyphFramesOfPicture(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width % height != 0) return 1;
  const int32_t frames = width / height;
  return frames < 5 ? frames : 1;
}

int32_t ClampNumGlyphs(int32_t value) { return std::clamp(value, 1, 2); }

// Slots freed in the middle are reused before the list grows, and used_ never shrinks, so the
// numbers already handed out stay valid.
int32_t TGlyphList::Acquire() {
  auto free = std::find(used_.begin(), used_.end(), false);
  const auto slot = static_cast<int32_t>(free - used_.begin());
  if (free == used_.end()) {
    used_.push_back(true);
  } else {
    *free = true;
  }
  ++count_;
  return slot;
}

bool TGlyphList::Release(int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(used_.size()) || !used_[slot]) return false;
  used_[slot] = false;
  --count_;
  return true;
}

}  // namespace qerno::quotetable
