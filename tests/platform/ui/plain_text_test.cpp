// Text from outside on screen: boxes, labels, tool tips never take it for markup.
#include "platform/ui/plain_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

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

}  // namespace
}  // namespace qerno::platform
