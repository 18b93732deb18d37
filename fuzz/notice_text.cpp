// A quote site's login notice, and a news article, as the readers show them: the site's
// GBK bytes (and the same bytes read as UTF-8) made into text with its web links
// (info::PlainTextWithLinks) and laid out in the notice's box. Every link leads to a web
// address, and no word of it, as Qt's layout ends words, holds more runs or characters than
// the cut allows (word_runs_check.h): the layout's work stays linear in the text. The seeds
// reach the sizes a site sends (a quarter of a megabyte), where a word the cut missed costs
// seconds.
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"
#include "word_runs_check.h"
#include "info/ui/news_windows.h"
#include "platform/text_codec.h"

namespace {

using qerno::fuzz::Check;
using qerno::fuzz::MostInAWord;
using qerno::fuzz::WordsWithinBounds;

void CheckShown(const QString& text) {
  QTextDocument document;
  document.setHtml(qerno::info::PlainTextWithLinks(text));
  document.setTextWidth(492);
  document.size();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isAnchor()) continue;
      const QString href = format.anchorHref();
      Check(href.startsWith("http://", Qt::CaseInsensitive) || href.startsWith("https://", Qt::CaseInsensitive));
    }
  }
  Check(WordsWithinBounds(MostInAWord(document)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qerno::fuzz::LayoutApplication();

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckShown(QString::fromStdString(qerno::platform::GbkToUtf8(bytes)));
  CheckShown(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return 0;
}
