#pragma once
// Text from outside (a server's reply or notice, a feed, a file) on screen. Qt takes a text
// that looks like markup for rich text, and rich text reads whatever its <img> names, local
// files included, whole and unbounded: such text reaches a widget only through these. And a
// widget lays out all it is given: these show a text cut to what a reader reads
// (ShownText), never a server's megabyte line.
#include <QMessageBox>
#include <QString>

class QAction;
class QWidget;

namespace qerno::platform {

// The text as it is shown: cut, when longer, to kMaxShownChars characters and
// kMaxShownLines lines (platform/shown_text.h).
QString ShownText(const QString& text);

// An article (a news text, a notice, a saved article, a server's text) as a text box shows
// it: read whole up to kMaxShownArticleChars characters, its runs cut (text_runs.h).
QString ShownArticle(const QString& text);

// A modal message box that shows its text as it stands (cut to ShownText); the button
// pressed.
QMessageBox::StandardButton PlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Every label of a window (and the window, when it is one) shows its text as it stands.
// Called once the window's labels exist; a label made later is made plain where it is made.
void MakeLabelsPlain(QWidget* root);

// What shows `text` as it stands (cut to ShownText) in what decides for itself whether a
// text is markup (tool tips, the prompt of a standard input dialog): the text itself when
// it does not look like markup, else rich text that shows it (line breaks and runs of
// blanks kept).
QString PlainAsRich(const QString& text);

// Gives an action a caption from outside. An action's tool tip is its caption unless set,
// and a tool bar's button shows it as a tool tip, which takes markup for rich text: the
// tool tip is set here, to hint or else to the caption (without its '&' marks), as it
// stands.
void SetPlainCaption(QAction* action, const QString& caption, const QString& hint = {});

}  // namespace qerno::platform
