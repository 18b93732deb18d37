#pragma once
// Text from outside (a server's reply or notice, a feed, a file) on screen. Qt takes a text
// that looks like markup for rich text, and rich text reads whatever its <img> names, local
// files included, whole and unbounded: such text reaches a widget only through these.
#include <QMessageBox>
#include <QString>

class QWidget;

namespace qerno::platform {

// A modal message box that shows its text as it stands; the button pressed.
QMessageBox::StandardButton PlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Every label of a window (and the window, when it is one) shows its text as it stands.
// Called once the window's labels exist; a label made later is made plain where it is made.
void MakeLabelsPlain(QWidget* root);

// What shows `text` as it stands in what decides for itself whether a text is markup (tool
// tips, the prompt of a standard input dialog): the text itself when it does not look like
// markup, else rich text that shows it (line breaks and runs of blanks kept).
QString PlainAsRich(const QString& text);

}  // namespace qerno::platform
