#include "platform/ui/page_rebuild.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/page_rebuild_p.h"
#include "platform/ui/style_rebuild.h"

namespace qerno::platform {

using page::CheckedAttribute;
using page::Escaped;
using page::In;

namespace {

// Elements written out.
bool IsKept(QStringView tag) {
  return In(tag, {"p", "div", "span", "font", "b", "strong", "i", "em", "u", "s", "strike", "sub", "sup", "small", "big",
                  "center", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "br", "ul", "ol", "li", "dl", "dt", "dd",
                  "blockquote", "pre", "code", "tt", "table", "caption", "tr", "td", "th", "img", "a"});
}
bool IsVoid(QStringView tag) { return In(tag, {"br", "hr", "img"}); }
// Elements of no end tag whatever they are: dropped, content and all, as they hold none.
bool IsEmptyElement(QStringView tag) {
  return In(tag, {"meta", "link", "base", "input", "col", "area", "param", "source", "wbr", "embed", "track", "keygen",
                  "basefont", "bgsound", "frame", "isindex", "image"});
}
// Elements whose text is raw (no markup inside): read to their end tag and dropped, a
// style element's kept as a style sheet.
bool IsRawText(QStringView tag) {
  return In(tag, {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"});
}
// Elements dropped with all they hold: what shows nothing of text, or runs.
bool IsDroppedWithContent(QStringView tag) {
  return In(tag, {"object", "applet", "select", "svg", "math", "template", "audio", "video", "canvas", "frameset", "map",
                  "datalist"});
}
// Elements of newer pages that lay out as blocks: written as div.
bool IsBlockAlias(QStringView tag) {
  return In(tag, {"section", "article", "header", "footer", "nav", "aside", "main", "address", "figure", "figcaption",
                  "form", "fieldset", "legend", "details", "summary", "hgroup", "menu", "dir", "listing"});
}
// Start tags that close a paragraph still open.
bool ClosesParagraph(QStringView tag) {
  return In(tag, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "pre", "blockquote", "center", "table",
                  "hr", "caption"});
}
bool IsHeading(QStringView tag) { return In(tag, {"h1", "h2", "h3", "h4", "h5", "h6"}); }
bool IsTablePart(QStringView tag) { return In(tag, {"tr", "td", "th", "caption"}); }
// Elements laid out as paragraphs of their own.
bool IsBlock(QStringView tag) {
  return In(tag, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt", "dd", "pre", "blockquote",
                  "center", "caption", "td", "th", "hr", "br", "table"});
}

// Named entities a page of the program folder writes; others stay as they stand.
char32_t NamedEntity(QStringView name) {
  static constexpr std::array<std::pair<std::string_view, char32_t>, 44> kNames = {{
      {"amp", '&'},        {"lt", '<'},         {"gt", '>'},         {"quot", '"'},       {"apos", '\''},
      {"nbsp", 0xA0},      {"copy", 0xA9},      {"reg", 0xAE},       {"trade", 0x2122},   {"middot", 0xB7},
      {"hellip", 0x2026},  {"mdash", 0x2014},   {"ndash", 0x2013},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
      {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bull", 0x2022},    {"times", 0xD7},     {"divide", 0xF7},
      {"deg", 0xB0},       {"plusmn", 0xB1},    {"laquo", 0xAB},     {"raquo", 0xBB},     {"yen", 0xA5},
      {"pound", 0xA3},     {"euro", 0x20AC},    {"cent", 0xA2},      {"sect", 0xA7},      {"para", 0xB6},
      {"iexcl", 0xA1},     {"iquest", 0xBF},    {"shy", 0xAD},       {"ensp", 0x2002},    {"emsp", 0x2003},
      {"thinsp", 0x2009},  {"zwnj", 0x200C},    {"zwj", 0x200D},     {"lrm", 0x200E},     {"rlm", 0x200F},
      {"larr", 0x2190},    {"rarr", 0x2192},    {"uarr", 0x2191},    {"darr", 0x2193},
  }};
  for (const auto& [n, c] : kNames) {
    if (name == QLatin1StringView(n.data(), static_cast<qsizetype>(n.size()))) return c;
  }
  return 0;
}

// Text of a page as Qt is given it: controls, frame markers and noncharacters go, line
// and paragraph separators become blanks, and runs of marks and bidirectional controls
// that cost Qt's layout out of all proportion are cut (text_runs.h), the bidirectional
// controls counted over the page. (Words of many runs are broken where the page is
// written, which knows its paragraphs and formats.)
class TTextFilter {
 public:
  void Append(QStringView in, QString& out) {
    for (qsizetype at = 0; at < in.size(); ++at) {
      char32_t c = in[at].unicode();
      if (QChar::isHighSurrogate(c) && at + 1 < in.size() && in[at + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(in[at].unicode(), in[at + 1].unicode());
        ++at;
      } else if (QChar::isSurrogate(c)) {
        c = 0xFFFD;
      }
      Put(c, out);
    }
  }
  void Put(char32_t c, QString& out) {
    if (c == 0x2028 || c == 0x2029) c = U' ';
    const bool control = (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || (c >= 0x7F && c <= 0x9F);
    const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF;
    if (control || nonCharacter) return;
    if (!runs_.Keep(c)) return;
    if (QChar::requiresSurrogates(c)) {
      out += QChar(QChar::highSurrogate(c));
      out += QChar(QChar::lowSurrogate(c));
      chars_ += 2;
    } else {
      out += QChar(static_cast<char16_t>(c));
      // The breaks the writing puts in do not count, so that a page rebuilt again is
      // counted as it was the first time.
      const bool breakHalf = c == kBreakSpace || (c == kBreakJoiner && afterBreakSpace_);
      if (!breakHalf) ++chars_;
    }
    afterBreakSpace_ = c == kBreakSpace;
  }
  size_t Chars() const { return chars_; }

 private:
  // Only what is left out counts here: lines are bounded where the page is written.
  TTextRuns runs_{true, TTextRuns::TLines::kNotBounded};
  size_t chars_ = 0;
  bool afterBreakSpace_ = false;
};

// Text with its entities decoded: named ones of the list above, and numeric ones.
void DecodeText(QStringView raw, TTextFilter& filter, QString& out) {
  for (qsizetype at = 0; at < raw.size(); ++at) {
    if (raw[at] != u'&') {
      const qsizetype next = raw.indexOf(u'&', at);
      const qsizetype end = next < 0 ? raw.size() : next;
      filter.Append(raw.sliced(at, end - at), out);
      at = end - 1;
      continue;
    }
    qsizetype length = 0;
    const char32_t c = page::EntityAt(raw.sliced(at), length);
    filter.Put(c == 0 ? U'&' : c, out);
    if (c != 0) at += length - 1;
  }
}

struct TNode {
  QString tag;  // empty: a text
  QString text;
  std::vector<std::pair<QString, QString>> attributes;
  std::vector<size_t> children;
  size_t parent = 0;
  bool dropped = false;  // written out with nothing it holds
};

class TTreeBuilder {
 public:
  TTreeBuilder(const TPageBounds& bounds, const TStyleSheetReader& readSheet)
      : bounds_(bounds), readSheet_(readSheet) {
    nodes_.push_back(TNode{"body", {}, {}, {}, 0, false});
    open_.push_back(0);
  }

  bool Refused() const { return !refusal_.empty(); }
  const std::string& Refusal() const { return refusal_; }
  std::vector<TNode>& Nodes() { return nodes_; }
  QString& Sheet() { return sheet_; }
  const std::vector<std::pair<QString, QString>>& BodyAttributes() const { return body_; }
  TTextFilter& Filter() { return filter_; }
  size_t Elements() const { return elements_; }

  void Text(QStringView raw) {
    if (Refused() || raw.isEmpty()) return;
    QString text;
    DecodeText(raw, filter_, text);
    if (filter_.Chars() > bounds_.textChars) {
      Refuse("more than " + std::to_string(bounds_.textChars) + " characters of text");
      return;
    }
    if (text.isEmpty()) return;
    const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    if (blank && In(nodes_[open_.back()].tag, {"table", "tr"})) return;
    EnterCell();
    if (Refused()) return;
    // Text that joins the text before it is one node.
    std::vector<size_t>& siblings = nodes_[open_.back()].children;
    if (!siblings.empty() && nodes_[siblings.back()].tag.isEmpty()) {
      nodes_[siblings.back()].text += text;
      return;
    }
    TNode node;
    node.text = std::move(text);
    Insert(std::move(node), false);
  }

  void Start(const QString& tag, std::vector<std::pair<QString, QString>> attributes, bool selfClosed) {
    if (Refused()) return;
    if (In(tag, {"html", "head", "body", "thead", "tbody", "tfoot"})) {
      if (tag == u"body" && body_.empty()) body_ = std::move(attributes);
      return;
    }
    if (tag == u"link") {
      ReadLinkedSheet(attributes);
      return;
    }
    if (IsEmptyElement(tag)) return;
    QString name = tag;
    if (IsBlockAlias(tag)) name = "div";
    const bool dropped = IsDroppedWithContent(tag);
    if (!IsKept(name) && !dropped) return;
    ImplyEnds(name);
    if (Refused()) return;
    if (name == u"caption" && !(nodes_[open_.back()].tag == u"table" && nodes_[open_.back()].children.empty())) return;
    if (!IsTablePart(name)) EnterCell();
    if (Refused()) return;
    TNode node;
    node.tag = name;
    node.attributes = std::move(attributes);
    node.dropped = dropped;
    const size_t at = Insert(std::move(node), true);
    if (Refused()) return;
    if (!IsVoid(name) && !(selfClosed && dropped)) Push(at);
  }

  void End(const QString& tag) {
    if (Refused()) return;
    if (tag == u"br") {
      Start(tag, {}, true);
      return;
    }
    const QString name = IsBlockAlias(tag) ? QString("div") : tag;
    if (!IsKept(name) && !IsDroppedWithContent(tag)) return;
    // Not past the cell or table it stands in, unless it closes that.
    const bool tableTag = In(name, {"table", "tr", "td", "th", "caption"});
    for (size_t i = open_.size(); i-- > 1;) {
      const QString& open = nodes_[open_[i]].tag;
      if (open == name) {
        open_.resize(i);
        return;
      }
      if (open == u"table" || (!tableTag && In(open, {"td", "th", "caption"}))) return;
    }
  }

  void StyleSheet(QStringView text) { RebuildStyleSheet(text, sheet_, selectorsLeft_); }

 private:
  void Refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
  }

  // Index in open_ of the innermost open element named one of names, not past one of
  // stops; 0 for none.
  size_t Innermost(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> stops) const {
    for (size_t i = open_.size(); i-- > 1;) {
      const QString& tag = nodes_[open_[i]].tag;
      if (In(tag, names)) return i;
      if (In(tag, stops)) return 0;
    }
    return 0;
  }
  void CloseFrom(size_t at) {
    if (at > 0) open_.resize(at);
  }

  // The ends a start tag implies, and the table and row a stray cell or row lacks.
  void ImplyEnds(const QString& tag) {
    if (ClosesParagraph(tag)) CloseFrom(Innermost({"p"}, {"table", "td", "th", "caption"}));
    if (tag == u"li") CloseFrom(Innermost({"li"}, {"ul", "ol", "table", "td", "th", "caption"}));
    if (tag == u"dt" || tag == u"dd") CloseFrom(Innermost({"dt", "dd"}, {"dl", "table", "td", "th", "caption"}));
    if (IsHeading(tag) && IsHeading(nodes_[open_.back()].tag)) open_.pop_back();
    if (tag == u"a") CloseFrom(Innermost({"a"}, {"table", "td", "th", "caption"}));
    if (tag == u"td" || tag == u"th") {
      if (const size_t row = Innermost({"tr"}, {"table"}); row > 0) {
        open_.resize(row + 1);
      } else if (const size_t table = Innermost({"table"}, {}); table > 0) {
        open_.resize(table + 1);
        PushImplied("tr");
      } else {
        PushImplied("table");
        PushImplied("tr");
      }
    } else if (tag == u"tr") {
      // A row closes the cell it stands in: it is one of the table's rows.
      if (const size_t table = Innermost({"table"}, {}); table > 0) {
        open_.resize(table + 1);
      } else {
        PushImplied("table");
      }
    }
  }

  void PushImplied(const char* tag) {
    // An implied table closes a paragraph as a written one does.
    if (ClosesParagraph(QString::fromLatin1(tag))) CloseFrom(Innermost({"p"}, {"table", "td", "th", "caption"}));
    TNode node;
    node.tag = tag;
    const size_t at = Insert(std::move(node), true);
    if (!Refused()) Push(at);
  }

  // What stands in a table outside its cells (text, a paragraph, another table) gets a
  // cell of its own, so that the page written out is read back the same.
  void EnterCell() {
    if (nodes_[open_.back()].tag == u"table") PushImplied("tr");
    if (!Refused() && nodes_[open_.back()].tag == u"tr") PushImplied("td");
  }

  void Push(size_t node) {
    open_.push_back(node);
    if (open_.size() - 1 > bounds_.depth) Refuse("elements nested more than " + std::to_string(bounds_.depth) + " deep");
  }

  size_t Insert(TNode node, bool element) {
    if (element && ++elements_ > bounds_.elements) Refuse("more than " + std::to_string(bounds_.elements) + " elements");
    if (Refused()) return 0;
    const size_t parent = open_.back();
    node.parent = parent;
    const size_t index = nodes_.size();
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(index);
    return index;
  }

  void ReadLinkedSheet(const std::vector<std::pair<QString, QString>>& attributes) {
    QString rel, href;
    for (const auto& [name, value] : attributes) {
      if (name == u"rel") rel = value.trimmed().toLower();
      if (name == u"href") href = value.trimmed();
    }
    if (rel != u"stylesheet" || href.isEmpty() || !readSheet_ || ++sheetsRead_ > 16) return;
    if (const std::optional<QString> sheet = readSheet_(href)) StyleSheet(*sheet);
  }

  const TPageBounds& bounds_;
  const TStyleSheetReader& readSheet_;
  std::vector<TNode> nodes_;
  std::vector<size_t> open_;
  std::vector<std::pair<QString, QString>> body_;
  TTextFilter filter_;
  QString sheet_;
  size_t selectorsLeft_ = kMaxStyleSelectors;
  size_t elements_ = 0;
  int sheetsRead_ = 0;
  std::string refusal_;
};

bool IsTagStart(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Reads markup as a browser's tokenizer does, tags with their attributes, comments and
// raw text, and hands each piece to the builder.
void Tokenize(QStringView html, TTreeBuilder& builder) {
  qsizetype at = 0;
  const qsizetype size = html.size();
  const auto skipSpace = [&] {
    while (at < size && html[at].isSpace()) ++at;
  };
  while (at < size && !builder.Refused()) {
    const qsizetype lt = html.indexOf(u'<', at);
    if (lt < 0) {
      builder.Text(html.sliced(at));
      return;
    }
    if (lt > at) builder.Text(html.sliced(at, lt - at));
    at = lt + 1;
    if (at >= size) {
      builder.Text(u"<");
      return;
    }
    if (html.sliced(at).startsWith(u"!--")) {
      const qsizetype end = html.indexOf(u"-->", at + 3);
      at = end < 0 ? size : end + 3;
      continue;
    }
    if (html[at] == u'!' || html[at] == u'?') {
      const qsizetype end = html.indexOf(u'>', at);
      at = end < 0 ? size : end + 1;
      continue;
    }
    const bool closing = html[at] == u'/';
    if (closing) ++at;
    if (at >= size || !IsTagStart(html[at])) {
      if (closing) {
        // "</" and no name: a bogus comment to the next '>'.
        const qsizetype end = html.indexOf(u'>', at);
        at = end < 0 ? size : end + 1;
      } else {
        builder.Text(u"<");
      }
      continue;
    }
    const qsizetype nameStart = at;
    while (at < size && !html[at].isSpace() && html[at] != u'/' && html[at] != u'>') ++at;
    const QString tag = html.sliced(nameStart, at - nameStart).toString().toLower();
    std::vector<std::pair<QString, QString>> attributes;
    bool selfClosed = false;
    while (at < size && html[at] != u'>') {
      skipSpace();
      if (at >= size || html[at] == u'>') break;
      if (html[at] == u'/') {
        selfClosed = true;
        ++at;
        continue;
      }
      selfClosed = false;
      const qsizetype attributeStart = at;
      ++at;
      while (at < size && !html[at].isSpace() && html[at] != u'/' && html[at] != u'>' && html[at] != u'=') ++at;
      QString name = html.sliced(attributeStart, at - attributeStart).toString().toLower();
      skipSpace();
      QString value;
      if (at < size && html[at] == u'=') {
        ++at;
        skipSpace();
        if (at < size && (html[at] == u'"' || html[at] == u'\'')) {
          const QChar quote = html[at++];
          const qsizetype end = html.indexOf(quote, at);
          const qsizetype stop = end < 0 ? size : end;
          value = html.sliced(at, stop - at).toString();
          at = end < 0 ? size : end + 1;
        } else {
          const qsizetype valueStart = at;
          while (at < size && !html[at].isSpace() && html[at] != u'>') ++at;
          value = html.sliced(valueStart, at - valueStart).toString();
        }
      }
      // Attribute values are text too: entities decoded, controls gone.
      TTextFilter filter;
      QString decoded;
      DecodeText(value, filter, decoded);
      value = std::move(decoded);
      if (attributes.size() < 32 && std::none_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; })) {
        attributes.emplace_back(std::move(name), std::move(value));
      }
    }
    at = std::min(at + 1, size);
    if (closing) {
      builder.End(tag);
      continue;
    }
    if (IsRawText(tag)) {
      // Up to its end tag, whatever lies between.
      qsizetype end = at;
      while (true) {
        end = html.indexOf(u"</", end);
        if (end < 0 || html.sliced(end + 2).startsWith(tag, Qt::CaseInsensitive)) break;
        end += 2;
      }
      const qsizetype stop = end < 0 ? size : end;
      if (tag == u"style") builder.StyleSheet(html.sliced(at, stop - at));
      const qsizetype close = end < 0 ? -1 : html.indexOf(u'>', end);
      at = close < 0 ? size : close + 1;
      continue;
    }
    builder.Start(tag, std::move(attributes), selfClosed);
  }
}

class TWriter {
 public:
  // elements: those the page was read with.
  TWriter(std::vector<TNode>& nodes, const TPageBounds& bounds, size_t elements)
      : nodes_(nodes), bounds_(bounds), elements_(elements) {}

  bool Refused() const { return !refusal_.empty(); }
  const std::string& Refusal() const { return refusal_; }
  size_t Weight() const { return weight_; }

  void Children(size_t node, int tables, QString& out) {
    for (const size_t child : nodes_[node].children) {
      if (Refused()) return;
      Write(child, tables, out);
    }
  }

 private:
  void Refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
  }
  void Add(size_t cost, int tables) {
    weight_ += cost << tables;
    if (weight_ > bounds_.layoutWeight) RefuseWeight();
  }
  void RefuseWeight() {
    Refuse("a layout weight over " + std::to_string(bounds_.layoutWeight) + " (paragraphs, text, tables in tables)");
  }

  void Write(size_t index, int tables, QString& out) {
    const TNode& node = nodes_[index];
    if (node.tag.isEmpty()) {
      // A word gets a break wherever it would make Qt lay out too many runs, counted over
      // the page as Qt sees it: its paragraphs end at blocks, its formats change at
      // elements. Qt's time then follows the text's length, which the weight counts.
      // In a pre each line is a paragraph of Qt's.
      words_.SetLineBreaksEndWords(preformatted_ > 0);
      const QString text = BoundedRuns(node.text, words_);
      // A line end put in is a <br>, and it is counted as the page read again counts it: an
      // element, and the text around it as texts of their own.
      const QStringList pieces = text.split(QChar(kLineBreak));
      for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
          if (++elements_ > bounds_.elements) Refuse("more than " + std::to_string(bounds_.elements) + " elements");
          Add(1, tables);
          out += "<br>";
        }
        const QString& piece = pieces[i];
        if (piece.isEmpty()) continue;
        const size_t lines = preformatted_ > 0 ? static_cast<size_t>(piece.count(u'\n')) : 0;
        Add(1 + lines + static_cast<size_t>(piece.size()) / 32, tables);
        out += Escaped(piece, false);
      }
      return;
    }
    if (node.dropped) return;
    const QString& tag = node.tag;
    if (tag == u"table") {
      WriteTable(index, tables, out);
      return;
    }
    if (tag == u"tr" || tag == u"td" || tag == u"th" || tag == u"caption") return;  // written by their table
    QString attributes;
    for (const auto& [name, value] : node.attributes) {
      const QString kept = CheckedAttribute(tag, name, value);
      if (!kept.isEmpty()) attributes += " " + name + "=\"" + Escaped(kept, true) + "\"";
    }
    const bool block = IsBlock(tag);
    if (tag == u"img") {
      if (!attributes.contains(u" src=\"")) return;
      if (++pictures_ > bounds_.pictures) Refuse("more than " + std::to_string(bounds_.pictures) + " pictures");
      Add(16, tables);
    } else if (block) {
      Add(1, tables);
    }
    if (tag == u"br") {
      // A line of its paragraph ends (Qt holds a line separator for it).
      words_.LineEnd();
    } else {
      Boundary(block);
    }
    out += "<" + tag + attributes + ">";
    if (IsVoid(tag)) return;
    const bool pre = tag == u"pre";
    preformatted_ += pre;
    Children(index, tables, out);
    preformatted_ -= pre;
    out += "</" + tag + ">";
    Boundary(block);
  }

  // Where an element starts or ends: a block ends Qt's paragraph, another element changes
  // the format.
  void Boundary(bool block) {
    if (block) {
      words_.ParagraphEnd();
    } else {
      words_.FormatChange();
    }
  }

  QString Attributes(const TNode& node, int row, int rows) {
    QString attributes;
    for (const auto& [name, value] : node.attributes) {
      QString kept = CheckedAttribute(node.tag, name, value);
      // A cell spans at most the rows left of its table.
      if (name == u"rowspan" && !kept.isEmpty()) kept = QString::number(std::min(kept.toInt(), std::max(rows - row, 1)));
      if (!kept.isEmpty()) attributes += " " + name + "=\"" + Escaped(kept, true) + "\"";
    }
    return attributes;
  }

  void WriteTable(size_t index, int tables, QString& out) {
    if (static_cast<size_t>(tables) + 1 > bounds_.tableDepth) {
      Refuse("tables nested more than " + std::to_string(bounds_.tableDepth) + " deep");
      return;
    }
    const TNode& table = nodes_[index];
    std::vector<size_t> rows;
    for (const size_t child : table.children) {
      if (nodes_[child].tag == u"tr" && !nodes_[child].children.empty()) rows.push_back(child);
    }
    if (rows.empty()) return;
    const int inside = tables + 1;
    Add(1, tables);
    // Every part of a table (a caption, a cell) is a paragraph of its own.
    words_.ParagraphEnd();
    out += "<table" + Attributes(table, 0, 0) + ">";
    if (!table.children.empty() && nodes_[table.children.front()].tag == u"caption") {
      Add(1, inside);
      out += "<caption" + Attributes(nodes_[table.children.front()], 0, 0) + ">";
      Children(table.children.front(), inside, out);
      out += "</caption>";
      words_.ParagraphEnd();
    }
    // Where each cell stands in the table's grid, as Qt places it: right of the places the
    // cells of rows above still span.
    std::vector<size_t> busyUntil;  // a column's first row free again
    size_t columns = 0;
    for (size_t r = 0; r < rows.size() && !Refused(); ++r) {
      const TNode& row = nodes_[rows[r]];
      out += "<tr" + Attributes(row, 0, 0) + ">";
      size_t column = 0;
      for (const size_t cell : row.children) {
        const TNode& c = nodes_[cell];
        const QString attributes = Attributes(c, static_cast<int>(r), static_cast<int>(rows.size()));
        size_t span = 1, down = 1;
        for (const auto& [name, value] : c.attributes) {
          if (name == u"colspan") span = static_cast<size_t>(std::max(CheckedAttribute(c.tag, name, value).toInt(), 1));
          if (name == u"rowspan") {
            down = static_cast<size_t>(std::clamp(CheckedAttribute(c.tag, name, value).toInt(), 1, static_cast<int>(rows.size() - r)));
          }
        }
        while (column < busyUntil.size() && busyUntil[column] > r) ++column;
        if (busyUntil.size() < column + span) busyUntil.resize(column + span, 0);
        for (size_t k = column; k < column + span; ++k) busyUntil[k] = r + down;
        column += span;
        columns = std::max(columns, column);
        out += "<" + c.tag + attributes + ">";
        Children(cell, inside, out);
        out += "</" + c.tag + ">";
        words_.ParagraphEnd();
      }
      out += "</tr>";
      // The grid so far: a table of thousands of columns is refused before it is walked.
      if ((r + 1) * columns > bounds_.layoutWeight >> inside) RefuseWeight();
    }
    out += "</table>";
    // Qt makes a paragraph of every place of the table's grid, the places a spanning
    // cell covers and those a short row leaves empty as well as the cells written, and
    // lays each out again for every table around it.
    Add(rows.size() * columns, inside);
  }

  std::vector<TNode>& nodes_;
  const TPageBounds& bounds_;
  TTextRuns words_{false};  // a page's line ends are blanks: its paragraphs end at blocks
  size_t elements_;
  size_t weight_ = 0;
  size_t pictures_ = 0;
  int preformatted_ = 0;  // pre elements around the node written
  std::string refusal_;
};

}  // namespace

TPageRebuild RebuildPage(QStringView html, const TStyleSheetReader& readSheet, const TPageBounds& bounds) {
  TPageRebuild result;
  TTreeBuilder builder(bounds, readSheet);
  Tokenize(html, builder);
  if (builder.Refused()) {
    result.refusal = builder.Refusal();
    return result;
  }
  TWriter writer(builder.Nodes(), bounds, builder.Elements());
  QString body;
  writer.Children(0, 0, body);
  result.layoutWeight = writer.Weight();
  if (writer.Refused()) {
    result.refusal = writer.Refusal();
    return result;
  }
  QString page = "<html><head>";
  if (!builder.Sheet().isEmpty()) page += "<style>\n" + builder.Sheet() + "</style>";
  page += "</head><body";
  // The body's colours: its background, and its text's as a style.
  QStringList style;
  for (const auto& [name, value] : builder.BodyAttributes()) {
    if (name == u"bgcolor" && !CheckedColour(value).isEmpty()) page += " bgcolor=\"" + CheckedColour(value) + "\"";
    if (name == u"text" && !CheckedColour(value).isEmpty()) style.prepend("color: " + CheckedColour(value));
    if (name == u"style" && !RebuildStyleDeclarations(value).isEmpty()) style << RebuildStyleDeclarations(value);
  }
  if (!style.isEmpty()) page += " style=\"" + Escaped(style.join(u"; "), true) + "\"";
  result.html = page + ">" + body + "</body></html>";
  return result;
}

namespace page {

char32_t EntityAt(QStringView text, qsizetype& length) {
  // The ';' is looked for among the characters an entity may hold, not to the text's end.
  const qsizetype semicolon = text.first(std::min(text.size(), kMaxEntityLength)).indexOf(u';', 1);
  if (semicolon < 2) return 0;
  const QStringView name = text.sliced(1, semicolon - 1);
  char32_t c = 0;
  if (name.startsWith(u'#') && name.size() > 1) {
    const bool hex = name[1] == u'x' || name[1] == u'X';
    bool ok = false;
    const uint value = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    if (ok) c = value != 0 && value <= 0x10FFFF && !QChar::isSurrogate(value) ? value : 0xFFFD;
  } else {
    c = NamedEntity(name);
  }
  if (c != 0) length = semicolon + 1;
  return c;
}

}  // namespace page

}  // namespace qerno::platform
