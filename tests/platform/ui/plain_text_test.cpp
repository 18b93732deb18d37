// Text from outside on screen: boxes, labels, tool tips never take it for markup.
#include "platform/ui/plain_text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

#include "platform/shown_text.h"

namespace qerno::platform {
namespace {

TEST(PlainTextTest, WhatLooksLikeMarkupShowsAsItStands) {
  for (const QString& text : {QString("委托失败-资金不足"), QString("<b>登录失败</b>"),
                             QString("通知<img src=\"file:///dev/zero\">"), QString("a  b\nc"), QString()}) {
    SCOPED_TRACE(text.toStdString());
    const QString shown = PlainAsRich(text);
    if (!Qt::mightBeRichText(shown)) {
      EXPECT_EQ(shown, text);
      continue;
    }
    QTextDocument document;
    document.setHtml(shown);
    EXPECT_EQ(document.toPlainText(), text);
  }
}

TEST(PlainTextTest, BoxesAndLabelsShowTheirTextAsItStands) {
  const QString text = "登录失败<img src=\"file:///dev/zero\">";
  Qt::TextFormat format = Qt::AutoText;
  QString shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      format = box->textFormat();
      shown = box->text();
      box->done(QMessageBox::No);
    }
  });
  watcher.start(10);
  EXPECT_EQ(PlainBox(nullptr, QMessageBox::Question, "提示", text, QMessageBox::Yes | QMessageBox::No),
            QMessageBox::No);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown, text);

  QWidget window;
  auto* label = new QLabel(&window);
  auto* inner = new QLabel(new QWidget(&window));
  MakeLabelsPlain(&window);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(inner->textFormat(), Qt::PlainText);
}

// A server's reply line may be megabytes: a box or a tool tip lays out only what a reader
// reads, or holds the GUI thread for minutes.
TEST(PlainTextTest, ALongTextIsCutBeforeAWidgetLaysItOut) {
  const QString line = "委托失败" + QString(1 << 20, u'x');
  const QString cut = QString::fromStdString(ShownText(line.toStdString()));
  ASSERT_LT(cut.size(), 5000);
  QString shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->done(QMessageBox::Ok);
    }
  });
  watcher.start(10);
  PlainBox(nullptr, QMessageBox::Information, "提示", line);
  EXPECT_EQ(shown, cut);
  EXPECT_EQ(PlainAsRich(line), cut);
  EXPECT_EQ(ShownText(QString("<b>短</b>")), "<b>短</b>");
}

// A notice of 3,000 lines broken by CRs alone made a box 28,000 pixels tall, its buttons
// off the screen: every break a widget takes counts towards the lines shown.
TEST(PlainTextTest, ABoxOfLinesBrokenAnyWayStaysOnTheScreen) {
  for (const QString& lineBreak : {QString("\r"), QString("\r\n"), QString(QChar(0x2028)), QString(QChar(0x2029))}) {
    SCOPED_TRACE(lineBreak.toStdString());
    QString text;
    for (int i = 0; i < 3000; ++i) text += "x" + lineBreak;
    int height = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        height = box->sizeHint().height();
        box->done(QMessageBox::Ok);
      }
    });
    watcher.start(10);
    PlainBox(nullptr, QMessageBox::Information, "通知", text);
    // 60 lines and the buttons, at any font a desktop uses.
    EXPECT_GT(height, 0);
    EXPECT_LT(height, 2000);
    EXPECT_LE(ShownText(text).size(), static_cast<qsizetype>(kMaxShownLines * 3 + kCutMark.size()));
  }
}

// An action's tool tip is its caption unless set, and a tool bar's button shows it as a
// tool tip, which takes markup: a caption from outside shows as it stands there too.
TEST(PlainTextTest, AnActionsCaptionFromOutsideIsItsPlainToolTip) {
  const struct {
    QString caption;
    QString hint;
    QString tip;  // as the tool tip shows it
  } cases[] = {
      {"<img src=\"file:///dev/zero\">客服", "", "<img src=\"file:///dev/zero\">客服"},
      {"在线&客服", "", "在线客服"},
      {"A&&B<b>", "", "A&B<b>"},
      {"收藏", "<i>提示</i>", "<i>提示</i>"},
      {"报价", "", "报价"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption.toStdString());
    QAction action;
    SetPlainCaption(&action, c.caption, c.hint);
    EXPECT_EQ(action.text(), c.caption);
    QString shown = action.toolTip();
    if (Qt::mightBeRichText(shown)) {
      QTextDocument document;
      document.setHtml(shown);
      shown = document.toPlainText();
    }
    EXPECT_EQ(shown, c.tip);
  }
}

}  // namespace
}  // namespace qerno::platform
