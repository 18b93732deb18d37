// Any page is rebuilt without crashing, and what the rebuild writes obeys the allow-list:
// only the elements and attributes it keeps, numbers within their clamps, no comment, no
// entity but the four it writes, a style sheet of simple selectors and allowed properties.
// Rebuilt again, it stays as it is. And what Qt's layout of it walks (offscreen: its
// paragraphs, their text, pictures and table grids, twice over for every table around
// them) stays within twice the rebuild's bound of layout weight, and no word of it holds
// more runs or characters than the text cut allows (word_runs_check.h).
#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "style_check.h"
#include "word_runs_check.h"
#include "platform/ui/page_rebuild.h"
#include "platform/ui/style_rebuild.h"

namespace {

using qerno::fuzz::Check;
using qerno::fuzz::CheckStyleSheet;
using qerno::fuzz::MostInAWord;
using qerno::fuzz::WordsWithinBounds;

using namespace qerno::platform;

const std::map<QString, std::set<QString>>& Allowed() {
  static const std::map<QString, std::set<QString>> allowed = [] {
    std::map<QString, std::set<QString>> out;
    const std::set<QString> common = {"class", "style"};
    for (const char* tag : {"p", "div", "span", "font", "b", "strong", "i", "em", "u", "s", "strike", "sub", "sup", "small",
                            "big", "center", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "br", "ul", "ol", "li", "dl", "dt",
                            "dd", "blockquote", "pre", "code", "tt", "table", "caption", "tr", "td", "th", "img", "a"}) {
      out[tag] = common;
    }
    for (const char* tag : {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "table", "tr", "td", "th", "hr", "caption", "img"}) {
      out[tag].insert("align");
    }
    for (const char* tag : {"td", "th", "tr"}) out[tag].insert("valign");
    for (const char* tag : {"table", "tr", "td", "th"}) out[tag].insert("bgcolor");
    for (const char* tag : {"table", "td", "th", "img", "hr"}) out[tag].insert("width");
    for (const char* name : {"color", "face", "size"}) out["font"].insert(name);
    for (const char* name : {"colspan", "rowspan"}) {
      out["td"].insert(name);
      out["th"].insert(name);
    }
    for (const char* name : {"border", "cellpadding", "cellspacing"}) out["table"].insert(name);
    out["img"].insert({"src", "height"});
    out["a"].insert({"href", "name"});
    out["ol"].insert({"type", "start"});
    out["ul"].insert("type");
    out["html"] = {};
    out["head"] = {};
    out["style"] = {};
    out["body"] = {"bgcolor", "style"};
    return out;
  }();
  return allowed;
}

// The rebuilt page, read as plain markup: every tag and attribute allowed, every value
// quoted and escaped, numbers clamped.
void CheckAllowList(const QString& html) {
  qsizetype at = 0;
  size_t depth = 0;
  while (at < html.size()) {
    const qsizetype lt = html.indexOf('<', at);
    const QString text = html.mid(at, lt < 0 ? -1 : lt - at);
    Check(!text.contains('>'));
    for (qsizetype amp = text.indexOf('&'); amp >= 0; amp = text.indexOf('&', amp + 1)) {
      const QString entity = text.mid(amp, 6);
      Check(entity.startsWith("&amp;") || entity.startsWith("&lt;") || entity.startsWith("&gt;") || entity.startsWith("&quot;"));
    }
    if (lt < 0) break;
    const qsizetype gt = html.indexOf('>', lt);
    Check(gt > lt);
    const QString tag = html.mid(lt + 1, gt - lt - 1);
    at = gt + 1;
    if (tag.startsWith('/')) {
      Check(Allowed().count(tag.mid(1)) == 1);
      Check(depth > 0);
      --depth;
      continue;
    }
    const QString name = tag.section(' ', 0, 0);
    const auto allowed = Allowed().find(name);
    Check(allowed != Allowed().end());
    if (name != "br" && name != "hr" && name != "img") ++depth;
    static const QRegularExpression attribute(" ([a-z]+)=\"([^\"<>]*)\"");
    qsizetype consumed = name.size();
    for (auto match = attribute.globalMatch(tag); match.hasNext();) {
      const QRegularExpressionMatch m = match.next();
      Check(m.capturedStart() == consumed);
      consumed = m.capturedEnd();
      const QString key = m.captured(1);
      Check(allowed->second.count(key) == 1);
      const QString value = m.captured(2);
      if (key == "colspan") Check(value.toInt() >= 1 && value.toInt() <= kMaxColSpan);
      if (key == "rowspan") Check(value.toInt() >= 1 && value.toInt() <= kMaxRowSpan);
      if (key == "cellpadding" || key == "cellspacing") Check(value.toInt() >= 0 && value.toInt() <= kMaxCellSpacing);
      if (key == "border") Check(value.toInt() >= 0 && value.toInt() <= kMaxTableBorder);
      if (key == "height") Check(value.toInt() >= 1 && value.toInt() <= kMaxPixelLength);
      if (key == "href") Check(value.startsWith("http://") || value.startsWith("https://"));
      if (key == "color" || key == "bgcolor") Check(QColor::isValidColorName(value) || value.startsWith("rgb("));
    }
    Check(consumed == tag.size());
    if (name == "style") {
      const qsizetype end = html.indexOf("</style>", at);
      Check(end >= 0);
      CheckStyleSheet(html.mid(at, end - at));
      at = end;
    }
    Check(depth <= TPageBounds{}.depth + 3);
  }
  Check(depth == 0);
}

// A document that reads no picture: the page browser answers every picture itself, and a
// plain document would read what a page names, /dev/zero included, for ever.
class TNoResources : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return QImage(1, 1, QImage::Format_ARGB32); }
};

// What Qt's layout walks in the document it built, counted as the rebuild counts it.
size_t DocumentWeight(QTextFrame* frame, int tables) {
  size_t weight = 0;
  for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
    if (QTextFrame* inner = it.currentFrame()) {
      if (auto* table = qobject_cast<QTextTable*>(inner)) {
        Check(tables + 1 <= static_cast<int>(TPageBounds{}.tableDepth));
        weight += static_cast<size_t>(table->rows()) * static_cast<size_t>(table->columns()) / 4 << tables;
        weight += DocumentWeight(inner, tables + 1);
      } else {
        weight += DocumentWeight(inner, tables);
      }
    } else if (const QTextBlock block = it.currentBlock(); block.isValid()) {
      weight += (1 + static_cast<size_t>(block.length()) / 32) << tables;
    }
  }
  return weight;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qerno::fuzz::LayoutApplication();

  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // A page that names a style sheet gets one of every kind of rule.
  const TStyleSheetReader sheet = [](const QString&) -> std::optional<QString> {
    return QString("p { color: red } .c, td.x { font-size: 90pt; width: 10000px } a:hover, b c { color: blue } @media x { p { } }");
  };
  const TPageRebuild rebuilt = RebuildPage(html, sheet);
  Check(rebuilt.html.has_value() != !rebuilt.refusal.empty());
  if (!rebuilt.html) return 0;
  Check(rebuilt.layoutWeight <= TPageBounds{}.layoutWeight);
  CheckAllowList(*rebuilt.html);
  const TPageRebuild again = RebuildPage(*rebuilt.html);
  Check(again.html && *again.html == *rebuilt.html);

  TNoResources document;
  document.setHtml(*rebuilt.html);
  document.setTextWidth(600);
  document.size();
  Check(DocumentWeight(document.rootFrame(), 0) <= 2 * TPageBounds{}.layoutWeight + 64);
  // No word of a paragraph Qt made, as its layout ends words, holds more runs of script,
  // direction or format, or more characters, than the cut allows.
  Check(WordsWithinBounds(MostInAWord(document)));
  return 0;
}
