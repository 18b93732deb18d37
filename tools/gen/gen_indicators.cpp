// gen_indicators <library source> <output folder>
//
// Turns the readable source of the default indicator library (resources/indicators/
// library.txt) into what the program reads: the definition table "SysFunc.Dat", the sets
// "指标/<name>.zb" with their ".Visible" files, and default_library.inc, the same content
// as C++ tables that the installer of src/charts/default_library.cpp compiles in. The
// binary files are written with the charts' own writers, so they are what the program
// itself would write.
//
// The source is checked before anything is written: every formula must parse, every name
// must resolve, no definition may reach itself, a line's definitions may use the chart's
// one array of nested outputs only once, and every text must fit its field in GBK.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "charts/indicator_set.h"
#include "charts/my_parser.h"
#include "formula/md_parser.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/program_files.h"

namespace fs = std::filesystem;
namespace ch = qerno::channel;
namespace charts = qerno::charts;

namespace {

constexpr char kSetFolder[] = "指标";
constexpr char kIncludeFile[] = "default_library.inc";
constexpr char kSlotNames[] = "XYABCD";

class SourceError : public std::runtime_error {
 public:
  SourceError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message) {}
};

struct SlotSource {
  int Line = 0;
  int32_t Func = 0;
  int32_t Field = 0;
  int32_t Count = 0;
  std::string Output;  // definition named by output(...), resolved later
  bool OutputIsField = false;  // a window over output(...) (slot D)
};

struct Definition {
  int Line = 0;
  int Index = -1;
  std::string Name;  // UTF-8
  std::string Text;
  std::string Formula;
  std::optional<SlotSource> Slots[6];
};

struct SetLine {
  int Line = 0;
  std::string Definition;
  uint8_t Style = 0;
  uint32_t Color = 0;
  int32_t P[3] = {0, 0, 0};
  uint8_t Mark = 0;
};

struct IndicatorSet {
  int Line = 0;
  std::string Name;
  std::vector<SetLine> Lines;
};

struct Library {
  std::vector<Definition> Definitions;
  std::vector<IndicatorSet> Sets;
};

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::optional<int64_t> ParseInteger(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t used = 0;
  try {
    const long long v = std::stoll(s, &used, 10);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int32_t ParseInt32(int line, const std::string& s, const char* what) {
  auto v = ParseInteger(s);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) throw SourceError(line, std::string("bad ") + what + ": " + s);
  return static_cast<int32_t>(*v);
}

int32_t ParseCount(int line, const std::string& s) {
  if (s == "P1") return charts::kCountP1;
  if (s == "P2") return charts::kCountP2;
  if (s == "P3") return charts::kCountP3;
  const int32_t v = ParseInt32(line, s, "count");
  // Negative numbers are the parameter codes; a literal count is never one.
  if (v < 0) throw SourceError(line, "a count is a number of 0 or more, P1, P2 or P3: " + s);
  return v;
}

int32_t FieldCode(int line, const std::string& s) {
  static const std::map<std::string, int32_t> kFields = {
      {"none", charts::kFieldNone},
      {"close", charts::kFieldClose},
      {"open", charts::kFieldOpen},
      {"high", charts::kFieldHigh},
      {"low", charts::kFieldLow},
      {"volume", charts::kFieldVolume},
      {"interest", charts::kFieldOpenInterest},
      {"amount", charts::kFieldAmount},
      {"settle", charts::kFieldSettlement},
      {"intraday-last", charts::kFieldIntradayLast},
      {"intraday-volume", charts::kFieldIntradayVolume},
      {"intraday-interest", charts::kFieldIntradayOpenInterest},
  };
  auto it = kFields.find(s);
  if (it == kFields.end()) throw SourceError(line, "unknown field: " + s);
  return it->second;
}

// "name(arguments)" split at the top-level commas.
bool SplitCall(const std::string& text, std::string& name, std::vector<std::string>& args) {
  const size_t open = text.find('(');
  if (open == std::string::npos || text.empty() || text.back() != ')') return false;
  name = Trim(text.substr(0, open));
  args.clear();
  int depth = 0;
  std::string current;
  for (size_t i = open + 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth < 0) return false;
    if (c == ',' && depth == 0) {
      args.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (depth != 0) return false;
  if (!Trim(current).empty() || !args.empty()) args.push_back(Trim(current));
  return true;
}

SlotSource ParseSlotSource(int line, const std::string& text, bool slotD) {
  static const std::map<std::string, int32_t> kWindows = {
      {"average", charts::kFuncAverage}, {"highest", charts::kFuncHighest},
      {"lowest", charts::kFuncLowest},   {"previous", charts::kFuncPrevious},
      {"deviation", charts::kFuncVariance}, {"sum", charts::kFuncSum},
  };
  SlotSource slot;
  slot.Line = line;
  std::string name;
  std::vector<std::string> args;
  if (!SplitCall(text, name, args)) throw SourceError(line, "not a source: " + text);
  if (name == "count" && args.size() == 1) {
    slot.Func = charts::kFuncCount;
    slot.Count = ParseCount(line, args[0]);
    return slot;
  }
  if (name == "value" && args.size() == 1) {
    slot.Func = charts::kFuncValue;
    slot.Field = FieldCode(line, args[0]);
    return slot;
  }
  if (name == "output" && args.size() == 1) {
    // The output of another definition at this bar: a nested evaluator that keeps no
    // history and gives its last output.
    slot.Func = charts::kFuncNestedFirst;
    slot.Output = args[0];
    return slot;
  }
  auto window = kWindows.find(name);
  if (window == kWindows.end() || args.size() != 2) throw SourceError(line, "not a source: " + text);
  slot.Func = window->second;
  slot.Count = ParseCount(line, args[1]);
  std::string inner;
  std::vector<std::string> innerArgs;
  if (SplitCall(args[0], inner, innerArgs)) {
    if (inner != "output" || innerArgs.size() != 1) throw SourceError(line, "not a field: " + args[0]);
    if (!slotD) throw SourceError(line, "a window over output() is only possible in slot D");
    slot.Output = innerArgs[0];
    slot.OutputIsField = true;
  } else {
    slot.Field = FieldCode(line, args[0]);
  }
  return slot;
}

uint8_t StyleCode(int line, const std::string& s) {
  static const std::map<std::string, uint8_t> kStyles = {
      {"line", 0}, {"points", 1}, {"sticks", 2}, {"signed-sticks", 3},
      {"candles", 4}, {"columns", 5}, {"ohlc", 8},
  };
  auto it = kStyles.find(s);
  if (it == kStyles.end()) throw SourceError(line, "unknown style: " + s);
  return it->second;
}

uint32_t ColorCode(int line, const std::string& s) {
  if (s.size() != 7 || s[0] != '$') throw SourceError(line, "a colour is $BBGGRR: " + s);
  uint32_t v = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else throw SourceError(line, "a colour is $BBGGRR: " + s);
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

Library ParseLibrary(std::istream& in) {
  Library lib;
  Definition* def = nullptr;
  IndicatorSet* set = nullptr;
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find_first_of(" \t");
    const std::string keyword = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    if (keyword == "def") {
      const auto w = Words(rest);
      if (w.size() != 2) throw SourceError(lineNo, "def <entry> <name>");
      lib.Definitions.push_back({});
      def = &lib.Definitions.back();
      set = nullptr;
      def->Line = lineNo;
      def->Index = ParseInt32(lineNo, w[0], "entry");
      def->Name = w[1];
    } else if (keyword == "set") {
      const auto w = Words(rest);
      if (w.size() != 1) throw SourceError(lineNo, "set <name>");
      lib.Sets.push_back({});
      set = &lib.Sets.back();
      def = nullptr;
      set->Line = lineNo;
      set->Name = w[0];
    } else if (keyword == "text" && def) {
      def->Text = rest;
    } else if (keyword == "formula" && def) {
      def->Formula = rest;
    } else if (def && keyword.size() == 1 && std::strchr(kSlotNames, keyword[0]) && keyword[0] != 0) {
      if (rest.empty() || rest[0] != '=') throw SourceError(lineNo, "<slot> = <source>");
      const size_t slot = static_cast<size_t>(std::strchr(kSlotNames, keyword[0]) - kSlotNames);
      if (def->Slots[slot]) throw SourceError(lineNo, "slot " + keyword + " given twice");
      def->Slots[slot] = ParseSlotSource(lineNo, Trim(rest.substr(1)), slot == 5);
    } else if (keyword == "line" && set) {
      const auto w = Words(rest);
      if (w.size() != 6 && !(w.size() == 8 && w[6] == "mark")) {
        throw SourceError(lineNo, "line <definition> <style> <colour> <P1> <P2> <P3> [mark <c>]");
      }
      SetLine entry;
      entry.Line = lineNo;
      entry.Definition = w[0];
      entry.Style = StyleCode(lineNo, w[1]);
      entry.Color = ColorCode(lineNo, w[2]);
      for (int i = 0; i < 3; ++i) entry.P[i] = ParseInt32(lineNo, w[3 + static_cast<size_t>(i)], "parameter");
      if (w.size() == 8) {
        if (w[7].size() != 1) throw SourceError(lineNo, "a mark is one character");
        entry.Mark = static_cast<uint8_t>(w[7][0]);
      }
      set->Lines.push_back(entry);
    } else {
      throw SourceError(lineNo, "unexpected: " + line);
    }
  }
  return lib;
}

// GBK bytes of a text that must survive the round trip and fit a field with its NUL.
std::string GbkField(int line, const std::string& utf8, size_t fieldSize, const char* what) {
  const std::string gbk = qerno::platform::Utf8ToGbk(utf8);
  if (qerno::platform::GbkToUtf8(gbk) != utf8) throw SourceError(line, std::string(what) + " is not GBK text");
  if (gbk.size() + 1 > fieldSize) {
    throw SourceError(line, std::string(what) + " needs " + std::to_string(gbk.size()) + " bytes; " +
                                std::to_string(fieldSize - 1) + " fit");
  }
  return gbk;
}

struct Built {
  ch::TIndicatorTable Table{};
  std::vector<std::pair<std::string, std::vector<charts::TIndicatorLine>>> Sets;
};

Built Build(const Library& lib) {
  Built out;
  std::map<std::string, const Definition*> byName;
  std::set<int> used;
  for (const Definition& def : lib.Definitions) {
    // Entry 255 carries the built-in default lines; it stays free.
    if (def.Index < 0 || def.Index >= ch::kIndicatorCount - 1) throw SourceError(def.Line, "entry outside 0..254");
    if (!used.insert(def.Index).second) throw SourceError(def.Line, "entry used twice");
    if (!byName.emplace(def.Name, &def).second) throw SourceError(def.Line, "name used twice: " + def.Name);
    if (def.Formula.empty()) throw SourceError(def.Line, "no formula");
  }
  auto entryOf = [&](int line, const std::string& name) {
    auto it = byName.find(name);
    if (it == byName.end()) throw SourceError(line, "no definition named " + name);
    return it->second->Index;
  };

  for (const Definition& def : lib.Definitions) {
    ch::TIndicatorDef& rec = out.Table[static_cast<size_t>(def.Index)];
    const std::string name = GbkField(def.Line, def.Name, sizeof(rec.Name), "name");
    const std::string text = GbkField(def.Line, def.Text, sizeof(rec.Description), "description");
    const std::string formula = GbkField(def.Line, def.Formula, sizeof(rec.Formula), "formula");
    std::memcpy(rec.Name, name.data(), name.size());
    std::memcpy(rec.Description, text.data(), text.size());
    std::memcpy(rec.Formula, formula.data(), formula.size());
    if (def.Formula[0] == ':') {
      for (const auto& slot : def.Slots) {
        if (slot) throw SourceError(slot->Line, "a line the chart computes has no slots");
      }
      continue;
    }
    charts::TMDParser parser;
    try {
      parser.SetExpression(def.Formula);
    } catch (const charts::EMathParserError& e) {
      std::string message = e.what();
      std::replace(message.begin(), message.end(), '\r', ' ');
      throw SourceError(def.Line, "formula does not parse: " + message);
    }
    for (size_t i = 0; i < 6; ++i) {
      if (!def.Slots[i]) continue;
      const SlotSource& src = *def.Slots[i];
      ch::TIndicatorSlot& slot = rec.Slots[i];
      slot.Func = src.Func;
      slot.Field = src.Field;
      slot.Count = src.Count;
      if (!src.Output.empty()) {
        const int target = entryOf(src.Line, src.Output) + charts::kFuncNestedFirst;
        if (src.OutputIsField) slot.Field = target;
        else slot.Func = target;
      }
    }
  }

  // Every line's tree of definitions: no cycle, and at most one window over nested
  // outputs in it, because the chart keeps one array of them per bar that a second
  // window's definition would overwrite.
  struct Walk {
    const ch::TIndicatorTable& table;
    std::vector<int> chain;
    int windows = 0;
    void Visit(int index, int line) {
      if (std::find(chain.begin(), chain.end(), index) != chain.end()) {
        throw SourceError(line, "definition " + std::to_string(index) + " reaches itself");
      }
      chain.push_back(index);
      const ch::TIndicatorDef& def = table[static_cast<size_t>(index)];
      for (size_t i = 0; i < 6; ++i) {
        const ch::TIndicatorSlot& slot = def.Slots[i];
        if (slot.Func >= charts::kFuncNestedFirst) Visit(slot.Func - charts::kFuncNestedFirst, line);
        if (slot.Field >= charts::kFuncNestedFirst) {
          ++windows;
          Visit(slot.Field - charts::kFuncNestedFirst, line);
        }
      }
      chain.pop_back();
    }
  };
  for (const Definition& def : lib.Definitions) {
    Walk walk{out.Table, {}, 0};
    walk.Visit(def.Index, def.Line);
    if (walk.windows > 1) {
      throw SourceError(def.Line, def.Name + " reaches more than one window over nested outputs");
    }
  }

  std::set<std::string> setNames;
  for (const IndicatorSet& set : lib.Sets) {
    if (!qerno::platform::IsSafeComponent(set.Name + ".Visible")) throw SourceError(set.Line, "not a file name");
    if (!setNames.insert(set.Name).second) throw SourceError(set.Line, "set given twice");
    if (set.Lines.empty() || set.Lines.size() > static_cast<size_t>(charts::kMaxSetLines)) {
      throw SourceError(set.Line, "a set holds 1 to 256 lines");
    }
    std::vector<charts::TIndicatorLine> lines;
    for (const SetLine& entry : set.Lines) {
      charts::TIndicatorLine line{};
      line.Color = entry.Color;
      line.DrawStyle = entry.Style;
      line.DefIndex = entryOf(entry.Line, entry.Definition);
      line.Mark = entry.Mark;
      line.P1 = entry.P[0];
      line.P2 = entry.P[1];
      line.P3 = entry.P[2];
      lines.push_back(line);
    }
    out.Sets.emplace_back(set.Name, std::move(lines));
  }
  return out;
}

// A C++ string literal of any bytes: printable ASCII as it is, everything else as
// three-digit octal escapes (which never swallow a following digit).
std::string Literal(const char* bytes, size_t size) {
  std::string s = "\"";
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\%03o", c);
      s += buf;
    }
  }
  return s + "\"";
}

std::string FieldLiteral(const char* field, size_t size) {
  return Literal(field, strnlen(field, size));
}

std::string Include(const Built& built) {
  std::ostringstream o;
  o << "// Generated by tools/gen/gen_indicators from resources/indicators/library.txt.\n"
       "// Do not edit: change the source and run the generator.\n"
       "// Texts of definitions are GBK bytes; set names are UTF-8 file names.\n\n"
       "inline constexpr TLibraryDefinition kLibraryDefinitions[] = {\n";
  for (size_t i = 0; i < built.Table.size(); ++i) {
    const ch::TIndicatorDef& d = built.Table[i];
    if (d.Name[0] == 0) continue;
    o << "    {" << i << ", " << FieldLiteral(d.Name, sizeof(d.Name)) << ",\n     "
      << FieldLiteral(d.Description, sizeof(d.Description)) << ",\n     "
      << FieldLiteral(d.Formula, sizeof(d.Formula)) << ",\n     {";
    for (size_t s = 0; s < 6; ++s) {
      o << (s ? ", " : "") << "{" << d.Slots[s].Func << ", " << d.Slots[s].Field << ", " << d.Slots[s].Count << "}";
    }
    o << "}},\n";
  }
  o << "};\n\ninline constexpr TLibraryLine kLibraryLines[] = {\n";
  for (const auto& [name, lines] : built.Sets) {
    for (const charts::TIndicatorLine& l : lines) {
      char color[16];
      std::snprintf(color, sizeof(color), "0x%06X", l.Color);
      o << "    {" << Literal(name.data(), name.size()) << ", " << color << ", " << int{l.DrawStyle} << ", "
        << l.DefIndex << ", " << int{l.Mark} << ", " << l.P1 << ", " << l.P2 << ", " << l.P3 << "},\n";
    }
  }
  o << "};\n";
  return o.str();
}

void Write(const Built& built, const fs::path& folder) {
  fs::create_directories(folder / kSetFolder);
  if (!ch::SaveIndicatorTable(folder / "SysFunc.Dat", built.Table)) throw std::runtime_error("cannot write SysFunc.Dat");
  for (const auto& [name, lines] : built.Sets) {
    const fs::path base = folder / kSetFolder;
    if (!charts::WriteIndicatorSetFile(base / (name + ".zb"), lines) ||
        !charts::WriteSetVisibility(base / (name + ".Visible"), std::vector<bool>(lines.size(), true))) {
      throw std::runtime_error("cannot write the set " + name);
    }
  }
  std::ofstream inc(folder / kIncludeFile, std::ios::binary | std::ios::trunc);
  inc << Include(built);
  if (!inc.flush()) throw std::runtime_error("cannot write default_library.inc");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_indicators <library source> <output folder>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  try {
    const Built built = Build(ParseLibrary(in));
    Write(built, argv[2]);
  } catch (const SourceError& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
