#pragma once
// A text box the user types into, for a field of a record (a formula, its description). A
// paste or a drop is the one way a box gets a text of any length at once, and Qt lays out
// the whole text of a box, again at every change of its width: 64,000 characters of Latin
// and Hebrew letters in turn held a formula box 13 s, and as long again when it was
// resized. A box takes at most as many characters as its field keeps: a paste or a drop
// past that takes what fits, as a one-line edit box does, and TooLong tells the user (once
// the paste is done, never from inside it).
#include <QPlainTextEdit>
#include <functional>

class QMimeData;

namespace qerno::platform {

class TBoundedTextBox : public QPlainTextEdit {
 public:
  explicit TBoundedTextBox(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

  // At most this many characters (UTF-16 units; a surrogate pair is never split).
  void SetMaxLength(qsizetype chars) { maxLength_ = chars; }
  qsizetype MaxLength() const { return maxLength_; }
  // A paste or a drop was cut to what fit.
  std::function<void()> TooLong;

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  qsizetype maxLength_ = 32767;  // a one-line edit box's own bound
};

}  // namespace qerno::platform
