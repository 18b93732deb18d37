#include "platform/ui/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace qerno::platform {

QMessageBox::StandardButton PlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, QString(), buttons, parent);
  // The format before the text: the box never holds it as markup, not even for a moment.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MakeLabelsPlain(QWidget* root) {
  if (!root) return;
  if (auto* label = qobject_cast<QLabel*>(root)) label->setTextFormat(Qt::PlainText);
  for (QLabel* label : root->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

QString PlainAsRich(const QString& text) {
  // What Qt would not take for markup is shown as it stands already.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace qerno::platform
