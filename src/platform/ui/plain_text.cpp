#include "platform/ui/plain_text.h"

#include <QAction>
#include <QLabel>
#include <QTextDocument>
#include <limits>

#include "platform/shown_text.h"
#include "platform/text_runs.h"

namespace qerno::platform {

QString ShownText(const QString& text) {
  // Short enough on any count: as it stands, unconverted. Lines are counted as Qt breaks
  // them (a text of CRs alone is as many lines as a text of LFs).
  if (text.size() <= static_cast<qsizetype>(kMaxShownChars) && BoundedRuns(text) == text) {
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      if (IsShownLineBreak(c) && !(c == u'\n' && i > 0 && text[i - 1] == u'\r')) ++breaks;
    }
    if (breaks < static_cast<qsizetype>(kMaxShownLines)) return text;
  }
  return QString::fromStdString(ShownText(text.toStdString()));
}

QString ShownArticle(const QString& text) {
  // An article of megabytes would hold the GUI thread for seconds while Qt lays it out.
  if (text.size() > static_cast<qsizetype>(kMaxShownArticleChars)) {
    return QString::fromStdString(ShownText(text.toStdString(), kMaxShownArticleChars, std::numeric_limits<size_t>::max()));
  }
  return BoundedRuns(text);
}

QMessageBox::StandardButton PlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, ShownText(title), QString(), buttons, parent);
  // The format before the text: the box never holds it as markup, not even for a moment.
  box.setTextFormat(Qt::PlainText);
  box.setText(ShownText(text));
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MakeLabelsPlain(QWidget* root) {
  if (!root) return;
  if (auto* label = qobject_cast<QLabel*>(root)) label->setTextFormat(Qt::PlainText);
  for (QLabel* label : root->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

QString PlainAsRich(const QString& text) {
  const QString shown = ShownText(text);
  // What Qt would not take for markup is shown as it stands already.
  return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown, Qt::WhiteSpacePre) : shown;
}

void SetPlainCaption(QAction* action, const QString& caption, const QString& hint) {
  if (!action) return;
  action->setText(caption);
  QString tip = hint;
  if (tip.isEmpty()) {
    // What the action would show by itself: the caption without the marks of its key.
    for (qsizetype i = 0; i < caption.size(); ++i) {
      if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
      tip += caption[i];
    }
    tip = tip.trimmed();
  }
  // Empty, the tool tip is the caption again, which then holds nothing but blanks.
  action->setToolTip(PlainAsRich(tip));
}

}  // namespace qerno::platform
