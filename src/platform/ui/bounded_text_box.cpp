#include "platform/ui/bounded_text_box.h"

#include <QMimeData>
#include <QTimer>
#include <algorithm>

namespace qerno::platform {

void TBoundedTextBox::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText() || isReadOnly()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  const QString text = source->text();
  // What the box holds but what the text replaces (a paragraph's end counts one).
  const qsizetype kept = document()->characterCount() - 1 - textCursor().selectedText().size();
  qsizetype room = std::max<qsizetype>(0, maxLength_ - kept);
  if (text.size() <= room) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  if (room > 0 && text[room - 1].isHighSurrogate()) --room;
  if (room > 0) insertPlainText(text.first(room));
  // Told once the paste is done: a box the message would cover is not left mid-paste.
  QTimer::singleShot(0, this, [this] {
    if (TooLong) TooLong();
  });
}

}  // namespace qerno::platform
