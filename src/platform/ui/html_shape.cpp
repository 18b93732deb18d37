#include "platform/ui/html_shape.h"

#include <QString>
#include <array>
#include <string_view>
#include <vector>

namespace qerno::platform {

namespace {

// How the reader lays an element out, by its name, before any style sheet: what decides
// which elements a new paragraph closes.
enum class TDisplay { kInline, kBlock, kTable, kNone };

TDisplay DisplayOf(QStringView tag) {
  static constexpr std::array<std::string_view, 19> kBlocks = {
      "blockquote", "body", "caption", "center", "dd", "div", "dl", "dt", "h1", "h2",
      "h3",         "h4",   "h5",      "h6",     "hr", "li",  "ol", "p",  "pre"};
  static constexpr std::array<std::string_view, 5> kTables = {"table", "tbody", "tfoot", "thead", "tr"};
  static constexpr std::array<std::string_view, 6> kNone = {"head", "link", "meta", "script", "style", "title"};
  const auto in = [&](const auto& names) {
    for (std::string_view name : names) {
      if (tag == QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()))) return true;
    }
    return false;
  };
  if (in(kBlocks) || tag == u"qt" || tag == u"td" || tag == u"th" || tag == u"ul") return TDisplay::kBlock;
  if (in(kTables)) return TDisplay::kTable;
  if (in(kNone)) return TDisplay::kNone;
  return TDisplay::kInline;
}

// Elements that hold nothing: the next element is their sibling.
bool IsEmptyElement(QStringView tag) { return tag == u"img" || tag == u"hr" || tag == u"br" || tag == u"meta"; }

struct TOpen {
  QString tag;
  TDisplay display;
};

class TScanner {
 public:
  TScanner(QStringView html, size_t maxElements, size_t maxDepth)
      : text_(html), maxElements_(maxElements), maxDepth_(maxDepth) {}

  THtmlShape Run() {
    while (pos_ < text_.size() && shape_.elements <= maxElements_ && shape_.depth <= maxDepth_) {
      const QChar c = text_[pos_++];
      if (c == u'<') {
        Tag();
      } else if (c == u'{' && !open_.empty() && open_.back().tag == u"style") {
        // The reader takes the text of a style element for a style sheet.
        ++shape_.styleRules;
      }
    }
    return shape_;
  }

 private:
  bool At(QChar c, qsizetype ahead = 0) const { return pos_ + ahead < text_.size() && text_[pos_ + ahead] == c; }
  static bool IsSpace(QChar c) { return c.isSpace() && c != QChar::ParagraphSeparator; }
  void EatSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // One word as the reader takes it: quoted, or up to a blank, '<', '>', '=' or "/>".
  // Entities are left as they stand: a name spelt with one only ever names an element
  // the reader would not know either, or nests deeper here than there.
  QString Word() {
    QString word;
    if (At(u'"') || At(u'\'')) {
      const QChar quote = text_[pos_++];
      while (pos_ < text_.size()) {
        const QChar c = text_[pos_++];
        // The reader lets a backslash escape a single quote.
        if (c == quote && (quote == u'"' || text_[pos_ - 2] != u'\\')) break;
        word += c;
      }
      return word;
    }
    while (pos_ < text_.size()) {
      const QChar c = text_[pos_];
      if (c == u'>' || (c == u'/' && At(u'>', 1)) || c == u'<' || c == u'=' || c.isSpace()) break;
      word += c;
      ++pos_;
    }
    return word;
  }

  void Attributes() {
    while (pos_ < text_.size()) {
      EatSpace();
      if (At(u'>') || At(u'/')) return;
      if (Word().isEmpty()) return;
      EatSpace();
      if (At(u'=')) {
        ++pos_;
        EatSpace();
        Word();
      }
    }
  }

  void Tag() {
    EatSpace();
    if (At(u'!')) {
      ++pos_;
      if (At(u'-') && At(u'-', 1)) {
        pos_ += 2;
        const qsizetype end = text_.indexOf(u"-->", pos_);
        pos_ = end >= 0 ? end + 3 : text_.size();
      } else {
        SkipPast(u'>');
      }
      return;
    }
    if (At(u'/')) {
      ++pos_;
      const QString tag = Word().toLower().trimmed();
      SkipPast(u'>');
      Close(tag);
      return;
    }
    const QString tag = Word().toLower();
    if (pos_ < text_.size() && text_[pos_].isSpace()) Attributes();
    // A '/' before the end closes the element in its tag.
    bool closed = false;
    for (; pos_ < text_.size() && text_[pos_] != u'>'; ++pos_) {
      if (text_[pos_] == u'/') closed = true;
    }
    ++pos_;
    Open(tag, closed);
  }

  void SkipPast(QChar end) {
    while (pos_ < text_.size()) {
      if (text_[pos_++] == end) break;
    }
  }

  // Index in open_ of the innermost open element named one of tags; -1 for none.
  template <typename... Tags>
  qsizetype Innermost(Tags... tags) const {
    for (qsizetype i = static_cast<qsizetype>(open_.size()) - 1; i >= 0; --i) {
      if (((open_[static_cast<size_t>(i)].tag == tags) || ...)) return i;
    }
    return -1;
  }
  void CloseAbove(qsizetype keep) { open_.resize(static_cast<size_t>(keep + 1)); }
  void Push(const QString& tag, TDisplay display) {
    // What lies inside an element that is not shown is not shown either.
    if (!open_.empty() && open_.back().display == TDisplay::kNone) display = TDisplay::kNone;
    open_.push_back(TOpen{tag, display});
    ++shape_.elements;
    shape_.depth = std::max(shape_.depth, open_.size());
  }

  void Open(const QString& tag, bool closed) {
    // An element without a name holds nothing: the reader takes it for text.
    if (tag.isEmpty()) {
      ++shape_.elements;
      return;
    }
    // A cell outside a row and a row outside a table get the table and row they lack.
    if (tag == u"td" && Innermost(u"tr") < 0) {
      Push(QStringLiteral("table"), TDisplay::kTable);
      Push(QStringLiteral("tr"), TDisplay::kTable);
    } else if (tag == u"tr" && Innermost(u"table") < 0) {
      Push(QStringLiteral("table"), TDisplay::kTable);
    }
    if (tag == u"img") ++shape_.pictures;
    if (tag == u"style") ++shape_.styleSheets;
    const TDisplay display = DisplayOf(tag);
    // A paragraph closes the inline elements of a paragraph it stands in, and that paragraph.
    if (tag == u"p") {
      qsizetype at = static_cast<qsizetype>(open_.size()) - 1;
      while (at >= 0 && open_[static_cast<size_t>(at)].display != TDisplay::kBlock) --at;
      if (at >= 0 && open_[static_cast<size_t>(at)].tag == u"p") CloseAbove(at);
    }
    // Paragraphs and list items do not nest in their own kind.
    if ((tag == u"p" || tag == u"li") && !open_.empty() && open_.back().tag == tag) open_.pop_back();
    // Some elements stand only inside certain others: the innermost of those, or the top.
    qsizetype parent = static_cast<qsizetype>(open_.size()) - 1;
    if (tag == u"td" || tag == u"th") {
      parent = Innermost(u"tr");
    } else if (tag == u"tr") {
      parent = Innermost(u"table", u"thead", u"tbody", u"tfoot");
    } else if (tag == u"thead" || tag == u"tbody" || tag == u"tfoot" || tag == u"caption") {
      parent = Innermost(u"table");
    } else if (tag == u"dd") {
      parent = Innermost(u"dt", u"dl");
    } else if (tag == u"dt") {
      parent = Innermost(u"dl");
    } else if (tag == u"body") {
      while (parent >= 0 && open_[static_cast<size_t>(parent)].tag == u"head") --parent;
    }
    CloseAbove(parent);
    Push(tag, display);
    if (closed || IsEmptyElement(tag)) open_.pop_back();
  }

  void Close(const QString& tag) {
    // A close tag without an open element of its name is left out.
    for (qsizetype i = static_cast<qsizetype>(open_.size()) - 1; i >= 0; --i) {
      if (open_[static_cast<size_t>(i)].tag == tag) {
        CloseAbove(i - 1);
        return;
      }
    }
  }

  QStringView text_;
  qsizetype pos_ = 0;
  size_t maxElements_;
  size_t maxDepth_;
  std::vector<TOpen> open_;
  THtmlShape shape_;
};

}  // namespace

THtmlShape MeasureHtml(QStringView html, size_t maxElements, size_t maxDepth) {
  return TScanner(html, maxElements, maxDepth).Run();
}

}  // namespace qerno::platform
