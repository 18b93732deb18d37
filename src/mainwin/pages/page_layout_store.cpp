/*
 * Reads and writes page layouts as trees of numbered modules and builds the pages of the main
 * window from them. Two stores offer the same operations, one on INI files in folders and one on
 * registry keys. TPageLoader lists the pages of a store, reads each tree, passes every node
 * through ReadModuleLayout, which applies defaults and ranges, and creates the module for it. A
 * module's number carries its kind, number / 100, and only panels have modules below them. A tree
 * is checked in full before a store replaces a layout, and the file store swaps folders by
 * renaming.
 */
#include "mainwin/pages/page_layout_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <system_error>

#include "mainwin/pages/block_tabs.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/folder_ops.h"
#include "mainwin/reg_settings.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_codec.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace fs = std::filesystem;

namespace {

constexpr char kComparisonPage[] = "品种对照";

// Compares byte by byte without regard to case. The cast matters: bytes of Chinese text may be
// negative as char, and tolower is undefined for such values.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool LessName(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// A 32-bit integer as the INI reads take it: decimal with an optional sign, or "$" hex.
std::optional<int32_t> ParseInteger(std::string_view text) {
  text = channel::TrimText(text);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  // Hex text may use all 32 bits, so "$FFFFFFFF" gives -1 and "$800000" gives 8388608. A prefix
  // without digits, a tail after the number or a larger value gives nullopt.
  if (text.front() == '$' || (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
    text.remove_prefix(text.front() == '$' ? 1 : 2);
    uint64_t u = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), u, 16);
    if (ec != std::errc() || p != text.data() + text.size() || u > UINT32_MAX) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(u));
  }
  if (text.front() == '+') text.remove_prefix(1);
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// The text always goes to the daily log; the list is optional and lets the caller show the
// warnings as well.
void Warn(std::vector<std::string>* warnings, std::string text) {
  channel::AppendDailyLog(text);
  if (warnings) warnings->push_back(std::move(text));
}

// symlink_status looks at the entry itself, not at what it points to. A path that does not exist
// is no link, so callers still have to test for the folder.
bool IsLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

bool IsRealFolder(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::symlink_status(p, ec);
  return !ec && fs::is_directory(s) && !fs::is_symlink(s);
}

// The path from the store's root of a registry layout key.
std::string RegistryLayoutKey(std::string_view relative) {
  return std::string("\\") + kLayoutRegistryKey + "\\" + std::string(relative);
}

}  // namespace

// ---- values ------------------------------------------------------------------------

std::string TLayoutValue::AsText() const {
  // Gives the text form that the file store writes, where integers and texts look alike.
  return kind == Kind::kInteger ? std::to_string(integer) : text;
}

// The first entry whose name matches without regard to case. The pointer leads into items_, so it
// is to be used before the next Set.
const TLayoutValue* TLayoutValues::Find(std::string_view name) const {
  for (const auto& [n, v] : items_) {
    if (SameName(n, name)) return &v;
  }
  return nullptr;
}

// A known name keeps its place and its first spelling and only gets the new value; a new one goes
// to the end. Names thus stay unique without regard to case, and the stores write them in this
// order.
void TLayoutValues::Set(std::string_view name, TLayoutValue value) {
  for (auto& [n, v] : items_) {
    if (SameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::string(name), std::move(value));
}

std::optional<int32_t> TLayoutValues::Integer(std::string_view name) const {
  const TLayoutValue* v = Find(name);
  if (!v) return std::nullopt;
  // The kind tells where a value came from. INI text has no type and is parsed here, while a
  // registry string is not taken for a number even if it holds digits, so the caller's default
  // applies.
  switch (v->kind) {
    case TLayoutValue::Kind::kInteger: return v->integer;
    case TLayoutValue::Kind::kText: return ParseInteger(v->text);
    case TLayoutValue::Kind::kString: return std::nullopt;
  }
  return std::nullopt;
}

int32_t TLayoutValues::ReadInteger(std::string_view name, int32_t def) const {
  return Integer(name).value_or(def);
}

bool TLayoutValues::ReadBool(std::string_view name, bool def) const {
  const auto v = Integer(name);
  return v ? *v != 0 : def;
}

std::string TLayoutValues::ReadString(std::string_view name, std::string_view def) const {
  const TLayoutValue* v = Find(name);
  // A value stored as an integer gives the default, not its digits. An empty stored text is
  // returned as it is and does not fall back to the default.
  if (!v || v->kind == TLayoutValue::Kind::kInteger) return std::string(def);
  return v->text;
}

void TLayoutModule::SetModuleCode(int32_t codeIndex) {
  // The boards show instrument 0 for a code they cannot index.
  if (codeIndex < 0 || codeIndex >= channel::kMaxCodeIndex) codeIndex = 0;
  Layout.Settings.SetInteger("MarketID", codeIndex);
}

void TLayoutModule::StepTextFont(int32_t step, int32_t least, int32_t most, int32_t fallback) {
  // With nothing stored, a fallback of 12 and a step of 2, the new size is 14, cut to least..most.
  // least must not be above most, as std::clamp requires. The sum is 64-bit so that a huge stored
  // size cannot overflow.
  int32_t size = Layout.Settings.ReadInteger("FontSize", fallback);
  if (size <= 0) size = fallback;  // the loader's mark of a size never stored
  Layout.Settings.SetInteger("FontSize", static_cast<int32_t>(std::clamp<int64_t>(int64_t{size} + step, least, most)));
}

// Two classes carry a stored layout, modules and panels. Any other module gives null, which
// callers have to handle; AlignModules lets such a module fill its panel.
TModuleLayout* LayoutOf(TPageModule& module) {
  if (auto* m = dynamic_cast<TLayoutModule*>(&module)) return &m->Layout;
  if (auto* p = dynamic_cast<TLayoutPanel*>(&module)) return &p->Layout;
  return nullptr;
}

const TModuleLayout* LayoutOf(const TPageModule& module) {
  // The cast is harmless because the other overload only looks up the address, and the result is
  // const again.
  return LayoutOf(const_cast<TPageModule&>(module));
}

// ---- module keys -------------------------------------------------------------------

std::vector<TKindKey> KindKeys(int kind) {
  using T = TKindKey::Type;
  // The fields of an entry are name, type, numeric default, text default and whether only the file
  // store has the key. ReadModuleLayout copies just the keys listed here into Settings, so a new
  // setting of a module has no effect until it gets an entry. A kind without keys still receives
  // its position, size and alignment.
  switch (kind) {
    case kKindEasyGraph:
      return {{"AcceptKeyBoard", T::kBool, 1, "", false}, {"MainPic", T::kBool, 0, "", false},
              {"NumbHoriz", T::kBool, 0, "", false},      {"DispType", T::kInteger, 0, "", false},
              {"periodType", T::kInteger, 0, "", false},  {"ZBNAME", T::kString, 0, "", false},
              {"MarketID", T::kInteger, 11, "", false}};
    case kKindLabelGraph:
    case kKindSimpleLabel:
      return {{"MarketID", T::kInteger, 11, "", false}};
    case kKindPricesGrid:
      return {{"Gridtype", T::kInteger, 0, "", false},
              {"RawFontColor", T::kInteger, 0xFFFF, "", false},
              {"FontSize", T::kInteger, -1, "", false},
              {"RowHeight", T::kInteger, -1, "", false},
              {"ColWidth", T::kInteger, -1, "", false},
              {"GridLineType", T::kInteger, -1, "", false},
              {"ScrollBars", T::kInteger, -1, "", false},
              {"Fixedcolor", T::kInteger, -1, "", false},
              {"color", T::kInteger, 0, "", false},
              {"SelectedRowColor", T::kInteger, 0x800000, "", false},
              {"NetLineColor", T::kInteger, 0x000096, "", false},
              {"MewMarketcolor", T::kInteger, 0xFFFFFF, "", false},
              {"MixDisp", T::kBool, 0, "", false},
              {"HideSelect", T::kBool, 0, "", false},
              {"Titlename", T::kString, 0, "Config.dat", false}};
    case kKindAcceptList:
      return {{"MarketID", T::kInteger, 11, "", false}, {"ShowName", T::kBool, 1, "", false}};
    case kKindPanel:
      return {{"Canfocusd", T::kBool, 1, "", false}, {"BFB_H", T::kInteger, 0, "", true}};
    case kKindSplitter:
      return {{"color", T::kInteger, 0xC0C0C0, "", false}};
    case kKindTabSet:
      return {{"TabType", T::kInteger, 0, "", false},
              {"FontSize", T::kInteger, -1, "", true},
              {"height", T::kInteger, -1, "", true},
              {"SelIndex", T::kInteger, -1, "", false}};
    case kKindPricesStats:
      return {{"MarketID", T::kInteger, 16, "", false}};
    default:
      return {};
  }
}

namespace {

// Code indexes a module may be given: the code slots and the composite slot above them.
constexpr int32_t kMaxModuleCodeIndex = 10000;

// The value a key may hold; outside it the default applies.
bool InRange(int kind, std::string_view key, int32_t v) {
  // The ranges go by key name for every kind, except TabType, which is checked for tab strips
  // only. Where -1 is the default it has to stay inside the range, as with ScrollBars and
  // GridLineType. A key without a line here accepts any integer.
  if (SameName(key, "MarketID")) return v >= 0 && v <= kMaxModuleCodeIndex;
  if (SameName(key, "ScrollBars")) return v >= -1 && v <= 3;
  if (SameName(key, "GridLineType")) return v == -1 || (v >= 1 && v <= 4);
  if (SameName(key, "BFB_H") || SameName(key, "BFB_W")) return v >= 0 && v <= 100;
  if (SameName(key, "periodType")) return v >= 0 && v <= 7;
  if (kind == kKindTabSet && SameName(key, "TabType")) return v >= 0 && v <= 0xFFFF;
  return true;
}

constexpr int32_t kMaxExtent = 32767;

int32_t Geometry(const TLayoutValues& values, std::string_view key, bool extent) {
  // Geometry is clamped and not replaced by a default: a Width of 50000 becomes 32767 and a Width
  // of -5 becomes 0, while a Left of -5 stays, since positions may be negative.
  const int32_t v = values.ReadInteger(key, 0);
  if (extent) return std::clamp(v, 0, kMaxExtent);
  return std::clamp(v, -kMaxExtent, kMaxExtent);
}

}  // namespace

// Fills out from a node in a fixed order: geometry, the settings listed for the kind, the check of
// the file names, then the presets of the kind, which read the settings already checked. It
// expects a fresh out, because fields that do not apply to the kind are left untouched. False
// means that the kind cannot be loaded at all; missing or bad values are no failure and take their
// defaults.
bool ReadModuleLayout(const TLayoutNode& node, int kind, bool fileStore, TModuleLayout& out) {
  if (kind < 0 || kind >= kKindNetMeeting) return false;
  const TLayoutValues& v = node.Values;
  out.Left = Geometry(v, "Left", false);
  out.Top = Geometry(v, "Top", false);
  const int32_t align = v.ReadInteger("Align", 0);
  out.Align = align >= 0 && align <= 5 ? align : 0;
  out.Width = Geometry(v, "Width", true);
  out.Height = Geometry(v, "Height", true);
  for (const TKindKey& key : KindKeys(kind)) {
    // A skipped key is not in Settings at all, so whoever reads it later gets the default passed
    // at that place and not the one from KindKeys.
    if (key.fileStoreOnly && !fileStore) continue;
    switch (key.type) {
      case TKindKey::Type::kInteger: {
        int32_t value = v.ReadInteger(key.name, key.def);
        // A value outside its range takes the default rather than the nearest limit: a periodType
        // of 9 becomes 0, not 7.
        if (!InRange(kind, key.name, value)) value = key.def;
        out.Settings.SetInteger(key.name, value);
        break;
      }
      case TKindKey::Type::kBool:
        out.Settings.SetBool(key.name, v.ReadBool(key.name, key.def != 0));
        break;
      case TKindKey::Type::kString:
        out.Settings.SetString(key.name, v.ReadString(key.name, key.defText));
        break;
    }
  }
  // A file name from the layout stays a bare name inside the module's own folder.
  for (const char* fileKey : {"Titlename", "ZBNAME"}) {
    // Only kinds that list the key have it, so nothing is added to the others.
    if (!out.Settings.Has(fileKey)) continue;
    const std::string name = out.Settings.ReadString(fileKey, "");
    if (!name.empty() && !platform::IsSafeComponent(name)) {
      out.Settings.SetString(fileKey, SameName(fileKey, "Titlename") ? "Config.dat" : "");
    }
  }
  switch (kind) {
    case kKindEasyGraph:
      // A chart always fills the room its neighbours leave, whatever alignment was stored.
      out.Align = 5;
      {
        const int32_t dispType = out.Settings.ReadInteger("DispType", 0);
        out.PopupMenu = dispType == 3 ? "popmnGraph" : dispType == 0 ? "PopHis" : "";
      }
      break;
    case kKindAcceptList:
      out.Align = 5;
      break;
    case kKindNewsList:
      out.PopupMenu = "popmnNewsDir";
      break;
    case kKindNewsMemo:
      out.PopupMenu = "RxPopupMenu1";
      out.Hint = "双击全屏/分屏切换";
      break;
    case kKindPricesGrid:
      // Only the low byte names the grid type, so a Gridtype of 260 (0x104) counts as 4.
      out.PopupMenu = (out.Settings.ReadInteger("Gridtype", 0) & 0xFF) == 4 ? "PopupMenu2" : "popMnAdddisp";
      break;
    case kKindPanel:
      if (fileStore) {
        out.Hint = std::to_string(out.Top);
        out.HelpContext = out.Settings.ReadInteger("BFB_H", 0);
      }
      break;
    case kKindSplitter:
      if (fileStore) out.Hint = std::to_string(out.Top);
      // AlignChildren uses the stored width or height as the thickness of the strip, and 0 would
      // leave an empty box.
      out.Width = std::max(out.Width, 1);
      out.Height = std::max(out.Height, 1);
      break;
    case kKindPricesStats:
      if (fileStore) out.Hint = "双击重新请求数据";
      break;
    default:
      break;
  }
  return true;
}

// Reads the one section that bears the module's own name; other sections of the file are ignored.
// The file is GBK, so the section name is converted before the look-up and keys and values are
// converted back to UTF-8. All values are kept as text, and Integer parses them when they are
// asked for. A name that is no module number gives Number -1.
TLayoutNode ParseModuleFile(std::string_view bytes, std::string_view moduleName) {
  TLayoutNode node;
  node.Name = std::string(moduleName);
  node.Number = ModuleNumber(moduleName).value_or(-1);
  const platform::IniDocument doc = platform::IniDocument::Parse(bytes);
  const std::string section = platform::Utf8ToGbk(moduleName);
  for (const std::string& key : doc.Keys(section)) {
    const auto value = doc.Find(section, key);
    if (!value) continue;
    node.Values.Set(platform::GbkToUtf8(key), TLayoutValue::Text(platform::GbkToUtf8(*value)));
  }
  return node;
}

std::optional<int32_t> ModuleNumber(std::string_view name) {
  // At most ten digits are taken, so the 64-bit sum cannot overflow before the check against the
  // 32-bit limit. Signs and blanks are refused. Leading zeros are not, so "007" and "7" are the
  // same number, and CheckTree refuses them side by side.
  if (name.empty() || name.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Searches nested panels too and stops at the first hit. Only the low 16 bits of TabType are
// compared, and a strip without a stored type counts as a block strip because the default is 0.
bool HoldsBlockTabStrip(const TMyPanel& root) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    const TPageModule& child = root.Child(i);
    if (const auto* panel = dynamic_cast<const TMyPanel*>(&child)) {
      if (HoldsBlockTabStrip(*panel)) return true;
    } else if (const auto* module = dynamic_cast<const TLayoutModule*>(&child);
               module && module->Kind() == kKindTabSet && (module->Layout.Settings.ReadInteger("TabType", 0) & 0xFFFF) == 0) {
      return true;
    }
  }
  return false;
}

// Compares only the part before the first dot, without regard to case: "aux .ini" is a device name
// through "AUX", and "com1.x" through "COM1". "COM0" and "COM10" are not.
bool IsDeviceName(std::string_view name) {
  // The device names answer in every folder whatever their extension, and trailing dots
  // and blanks are dropped before the look-up.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view fixed : kFixed) {
    if (base == fixed) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

// A page name serves both as a key in the page list and as a folder name, so it has to suit both.
// "=" would end the key, and a leading "[" or ";" would make the line a section or a comment.
// Blanks around the name are refused because they would not come back from an INI file.
bool IsStorablePageName(std::string_view name) {
  if (name.empty() || channel::TrimText(name).size() != name.size()) return false;
  if (name.find_first_of("=*?\"<>|") != std::string_view::npos) return false;
  if (name.front() == '[' || name.front() == ';') return false;
  // A name ending in a dot names another folder on the file systems the layouts come from.
  if (name.back() == '.') return false;
  if (IsDeviceName(name)) return false;
  return platform::IsSafeComponent(name);
}

std::optional<int32_t> NextPageNumber(const std::vector<int32_t>& numbers) {
  // The number 20 is reserved: it is not counted as the highest and is never given out. {0, 1, 20}
  // gives 2, {19} gives 21, and an empty list or one with only -1 gives 0.
  int32_t highest = -1;
  for (int32_t n : numbers) highest = std::max(highest, n == 20 ? -1 : n);
  if (highest < 0) return 0;
  if (highest == std::numeric_limits<int32_t>::max()) return std::nullopt;
  const int32_t next = highest + 1;
  return next == 20 ? 21 : next;
}

int ComparePageNumbers(int32_t a, int32_t b) {
  // Compared and not subtracted, as a - b could overflow for numbers far apart.
  return a < b ? -1 : a > b ? 1 : 0;
}

TLayoutStore::~TLayoutStore() = default;

// ---- file store ----------------------------------------------------------------------

TFileLayoutStore::TFileLayoutStore(fs::path programFolder)
    : WriteFile(platform::WriteFileAtomic), folder_(std::move(programFolder)) {}

std::vector<std::string> TFileLayoutStore::ReadPageList() const {
  platform::MemIniFile ini(platform::PathBelow(folder_, kPageListFile));
  std::vector<std::string> names;
  // The pages come in the order of the keys in the file; their numbers play no part in it. Of
  // names that differ only in case the first one stays, since both would mean the same folder on
  // Windows.
  for (const std::string& key : ini.ReadSection(kPageListSection)) {
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, key); }))
      names.push_back(key);
  }
  return names;
}

std::optional<fs::path> TFileLayoutStore::LayoutFolder(std::string_view page,
                                                       std::string_view screenSet) const {
  // Both names must be usable as single folder names, otherwise there is no path. The result is
  // layout folder, page, screen set, and ReadLayout and ReplaceLayout count on these levels when
  // they test the two parents for links.
  const auto pageName = platform::SafeComponent(page);
  const auto setName = platform::SafeComponent(FileSetName(screenSet));
  if (!pageName || !setName) return std::nullopt;
  return platform::PathBelow(folder_, std::string(kLayoutFolderName) + "\\" + *pageName + "\\" + *setName);
}

std::string TFileLayoutStore::LayoutPath(std::string_view page, std::string_view screenSet) const {
  return std::string(page) + "\\" + FileSetName(screenSet);
}

namespace {

void ReadFolder(const fs::path& folder, TLayoutNode& parent, int depth, std::vector<std::string>* warnings) {
  // Limits the recursion, whatever the depth of the folders on disk. What lies deeper is left out
  // with a warning, and the modules above it still load.
  if (depth > kMaxLayoutDepth) {
    Warn(warnings, "layout nested too deep: " + folder.string());
    return;
  }
  // A folder that is missing gives no modules and no warning.
  if (!IsRealFolder(folder)) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec || !fs::is_regular_file(status)) continue;  // links and folders are not modules
    const fs::path name = it->path().filename();
    if (!SameName(name.extension().string(), ".ini")) continue;
    names.push_back(name.stem().string());
  }
  // A directory lists its files in no fixed order, so sorting makes every load alike. The order is
  // by text: "1001" comes before "101". It matters later, because modules are created in this
  // order and a block tab strip reaches only the tables created before it.
  std::sort(names.begin(), names.end(), LessName);
  for (const std::string& name : names) {
    const auto number = ModuleNumber(name);
    if (!number) {
      Warn(warnings, "layout entry skipped, not a module number: " + (folder / name).string());
      continue;
    }
    const auto bytes = platform::ReadWholeFile(folder / (name + ".ini"), kMaxModuleFileBytes);
    if (!bytes) {
      Warn(warnings, "layout entry unreadable: " + (folder / name).string());
      continue;
    }
    TLayoutNode node = ParseModuleFile(*bytes, name);
    // The modules of a panel lie in a folder with the panel's name, beside its own file.
    if (*number / 100 == kKindPanel) ReadFolder(folder / name, node, depth + 1, warnings);
    parent.Children.push_back(std::move(node));
  }
}

// A module file of a saved layout that ReadFolder skips because it cannot be read whole:
// the layout in use was built without it, so a save of that layout would lose it.
std::optional<fs::path> UnreadModuleFile(const fs::path& folder, int depth) {
  if (depth > kMaxLayoutDepth || !IsRealFolder(folder)) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(status)) {
      // Every real subfolder is searched, whether or not a panel file belongs to it, because a
      // save replaces the whole folder tree.
      if (auto inner = UnreadModuleFile(it->path(), depth + 1)) return inner;
      continue;
    }
    if (!fs::is_regular_file(status) || !SameName(it->path().extension().string(), ".ini")) continue;
    if (platform::IsRefusedFile(it->path(), kMaxModuleFileBytes)) return it->path();
  }
  return std::nullopt;
}

// Writes a tree below folder (which exists); false at the first failure.
bool WriteTree(const TLayoutNode& parent, const fs::path& folder,
               const std::function<bool(const fs::path&, std::string_view)>& write) {
  for (const TLayoutNode& node : parent.Children) {
    platform::IniDocument doc;
    const std::string section = platform::Utf8ToGbk(node.Name);
    for (const auto& [key, value] : node.Values.Items()) {
      if (!doc.Set(section, platform::Utf8ToGbk(key), platform::Utf8ToGbk(value.AsText()))) return false;
    }
    // A module without values still needs its section in the file.
    if (node.Values.Empty()) doc.Set(section, "name", "");
    if (!write(folder / (node.Name + ".ini"), doc.Serialize())) return false;
    // Only nodes with children get a folder. CheckTree has already made sure that no two nodes of
    // a panel share a number, so no file here overwrites another one.
    if (!node.Children.empty()) {
      std::error_code ec;
      const fs::path sub = folder / node.Name;
      fs::create_directory(sub, ec);
      if (ec || !WriteTree(node, sub, write)) return false;
    }
  }
  return true;
}

// A save writes the new layout beside the old one (kNewLayoutSetPrefix), moves the old one
// aside (kOldLayoutSetPrefix) and gives the new one its name. Cut off between the two
// renames, it leaves the set without its folder; the old layout, still aside, takes its
// place again.
fs::path BesideLayout(const fs::path& target, const char* prefix) {
  // The same parent folder keeps the later renames within one volume, where they move the folder
  // without copying its files.
  return target.parent_path() / (prefix + target.filename().string());
}

void RestoreLayoutSetAside(const fs::path& target) {
  std::error_code ec;
  // Anything under the target's name, even a link, means that there is nothing to bring back.
  if (fs::exists(fs::symlink_status(target, ec))) return;
  const fs::path old = BesideLayout(target, kOldLayoutSetPrefix);
  if (IsRealFolder(old)) fs::rename(old, target, ec);
}

// Every entry name is a module number and unique within its panel.
bool CheckTree(const TLayoutNode& parent, int depth, std::string* error) {
  if (depth > kMaxLayoutDepth) {
    if (error) *error = "页面嵌套过深";
    return false;
  }
  std::vector<int32_t> seen;
  // Numbers are compared and not names, and the check goes through all levels. It runs before a
  // store touches anything, so a bad tree leaves the saved layout as it was.
  for (const TLayoutNode& node : parent.Children) {
    const auto number = ModuleNumber(node.Name);
    if (!number || std::find(seen.begin(), seen.end(), *number) != seen.end()) {
      if (error) *error = "模块编号错误: " + node.Name;
      return false;
    }
    seen.push_back(*number);
    if (!CheckTree(node, depth + 1, error)) return false;
  }
  return true;
}

}  // namespace

TLayoutNode TFileLayoutStore::ReadLayout(std::string_view page, std::string_view screenSet,
                                         std::vector<std::string>* warnings) const {
  // Each failure returns the empty root, so a caller cannot tell a refused name from a layout
  // without modules except by the warnings.
  TLayoutNode root;
  const auto folder = LayoutFolder(page, screenSet);
  if (!folder) {
    Warn(warnings, "page name can't be a folder: " + std::string(page));
    return root;
  }
  // The folders above the layout must be real folders as well.
  if (IsLink(folder->parent_path()) || IsLink(folder->parent_path().parent_path())) {
    Warn(warnings, "layout folder is a link: " + folder->string());
    return root;
  }
  // Comes before the reading, so that a save cut off between its two renames still shows the old
  // layout.
  RestoreLayoutSetAside(*folder);
  ReadFolder(*folder, root, 0, warnings);
  return root;
}

// Saves in steps that keep the old layout until the new one is complete: check the tree and the
// folders, bring back a layout left aside, refuse if a module file cannot be read, write
// everything into a fresh folder, then swap by two renames. Each false return has set error if the
// caller gave one.
bool TFileLayoutStore::ReplaceLayout(std::string_view page, std::string_view screenSet,
                                     const TLayoutNode& root, std::string* error) {
  const auto target = LayoutFolder(page, screenSet);
  if (!target) {
    if (error) *error = "页面名称不能用作文件夹: " + std::string(page);
    return false;
  }
  if (!CheckTree(root, 0, error)) return false;
  const fs::path pageFolder = target->parent_path();
  if (IsLink(pageFolder) || IsLink(pageFolder.parent_path())) {
    if (error) *error = "页面文件夹是链接: " + pageFolder.string();
    return false;
  }
  std::error_code ec;
  fs::create_directories(pageFolder, ec);
  // Judged by what is there now and not by ec; this also refuses a file standing under the page's
  // name.
  if (!IsRealFolder(pageFolder)) {
    if (error) *error = "无法建立文件夹: " + pageFolder.string();
    return false;
  }
  // Must come before the old folder is deleted below: after a cut-off save that folder may hold
  // the only complete layout.
  RestoreLayoutSetAside(*target);
  if (const auto unread = UnreadModuleFile(*target, 0)) {
    if (error) *error = "页面文件过大或无法读取，页面未保存（原文件保留）: " + unread->string();
    return false;
  }
  const fs::path fresh = BesideLayout(*target, kNewLayoutSetPrefix);
  const fs::path old = BesideLayout(*target, kOldLayoutSetPrefix);
  // Remains of earlier saves, which would get in the way of the new folder and of the rename.
  DeleteFolderTree(fresh, true);
  DeleteFolderTree(old, true);
  const auto fail = [&](const std::string& why) {
    DeleteFolderTree(fresh, true);
    if (error) *error = why;
    return false;
  };
  // create_directory returns false for a folder that is already there, so remains that could not
  // be deleted stop the save and do not mix with the new modules.
  if (!fs::create_directory(fresh, ec) || ec) return fail("无法建立文件夹: " + fresh.string());
  if (!WriteTree(root, fresh, WriteFile)) return fail("页面写入失败: " + fresh.string());

  // Swap: the old layout steps aside, the new one takes its name, the old one goes.
  const bool hadOld = fs::exists(fs::symlink_status(*target, ec));
  if (hadOld) {
    fs::rename(*target, old, ec);
    if (ec) return fail("无法替换页面: " + target->string());
  }
  fs::rename(fresh, *target, ec);
  // The new layout did not get its name, so the old one takes it back before the failure is
  // reported.
  if (ec) {
    std::error_code back;
    if (hadOld) fs::rename(old, *target, back);
    return fail("无法替换页面: " + target->string());
  }
  if (hadOld) DeleteFolderTree(old, true);
  return true;
}

// Returns the page's own number or, if it has none, proposes the next free one without storing it;
// WritePageNumber does that. -1 means no number. It is not a pure read: each reserved 20 it meets
// is written back as -1. nullopt comes only when the numbers are used up.
std::optional<int32_t> TFileLayoutStore::PageNumber(std::string_view page) {
  platform::IniFile ini(platform::PathBelow(folder_, kPageListFile));
  int32_t own = ini.ReadInteger(kPageListSection, page, -1);
  if (own == 20) {
    ini.WriteInteger(kPageListSection, page, -1);
    own = -1;
  }
  if (own != -1) return own;
  std::vector<int32_t> numbers;
  for (const std::string& key : ini.ReadSection(kPageListSection)) {
    int32_t v = ini.ReadInteger(kPageListSection, key, -1);
    if (v == 20) {
      ini.WriteInteger(kPageListSection, key, -1);
      v = -1;
    }
    numbers.push_back(v);
  }
  return NextPageNumber(numbers);
}

bool TFileLayoutStore::WritePageNumber(std::string_view page, int32_t number) {
  platform::IniFile ini(platform::PathBelow(folder_, kPageListFile));
  return ini.WriteInteger(kPageListSection, page, number);
}

// ---- registry store ------------------------------------------------------------------

namespace {

struct TNumberedName {
  std::string name;
  int32_t number;
};

std::vector<TNumberedName> RegistryPageValues() {
  platform::Registry reg;
  std::vector<TNumberedName> list;
  if (!reg.OpenKey(std::string("\\") + kLayoutRegistryKey, false)) return list;
  for (const std::string& name : reg.GetValueNames()) {
    if (std::any_of(list.begin(), list.end(), [&](const TNumberedName& e) { return SameName(e.name, name); }))
      continue;
    // A value of the wrong kind is a page without a number.
    const auto number = reg.TryReadInteger(name);
    // A page without a number gets -1, which sorts it before all numbered pages.
    list.push_back({name, number.value_or(-1)});
  }
  return list;
}

// The registry counterpart of ReadFolder, with the same rules for depth, names and panels. The
// types of the registry values are kept, which decides later whether Integer accepts them. A
// module whose key cannot be opened still enters the tree, without values, and then loads with the
// defaults of its kind.
void ReadKey(const std::string& keyPath, TLayoutNode& parent, int depth, std::vector<std::string>* warnings) {
  if (depth > kMaxLayoutDepth) {
    Warn(warnings, "layout nested too deep: " + keyPath);
    return;
  }
  platform::Registry reg;
  if (!reg.OpenKey(keyPath, false)) return;
  for (const std::string& name : reg.GetKeyNames()) {
    const auto number = ModuleNumber(name);
    if (!number) {
      Warn(warnings, "layout entry skipped, not a module number: " + keyPath + "\\" + name);
      continue;
    }
    TLayoutNode node;
    node.Name = name;
    node.Number = *number;
    platform::Registry module;
    const std::string modulePath = keyPath + "\\" + name;
    if (module.OpenKey(modulePath, false)) {
      for (const std::string& value : module.GetValueNames()) {
        switch (module.ValueKind(value)) {
          case platform::RegValueKind::kInteger:
            node.Values.Set(value, TLayoutValue::Integer(module.ReadInteger(value, 0)));
            break;
          case platform::RegValueKind::kString:
            node.Values.Set(value, TLayoutValue::String(module.ReadString(value, "")));
            break;
          // Any other type of value is left out, and the key then counts as not stored.
          case platform::RegValueKind::kNone:
            break;
        }
      }
    }
    if (*number / 100 == kKindPanel) ReadKey(modulePath, node, depth + 1, warnings);
    parent.Children.push_back(std::move(node));
  }
}

void WriteKey(const TLayoutNode& parent, const std::string& keyPath) {
  for (const TLayoutNode& node : parent.Children) {
    const std::string path = keyPath + "\\" + node.Name;
    {
      platform::Registry reg;
      if (!reg.OpenKey(path, true)) continue;
      for (const auto& [key, value] : node.Values.Items()) {
        if (value.kind == TLayoutValue::Kind::kInteger) {
          reg.WriteInteger(key, value.integer);
        } else if (value.kind == TLayoutValue::Kind::kString) {
          reg.WriteString(key, value.text);
        } else if (const auto n = ParseInteger(value.text)) {
          // Text from an INI file is stored as an integer if it reads as one, since a registry
          // string would no longer be accepted by Integer after the next load. "$10" thus becomes
          // 16.
          reg.WriteInteger(key, *n);
        } else {
          reg.WriteString(key, value.text);
        }
      }
    }
    WriteKey(node, path);
  }
}

// A key name below the layouts: one component, no separator.
bool IsKeyComponent(std::string_view name) {
  return platform::IsSafeComponent(name);
}

}  // namespace

std::vector<std::string> TRegistryLayoutStore::ReadPageList() const {
  std::vector<TNumberedName> list = RegistryPageValues();
  // Names come from the registry in no useful order, so the page numbers decide. Equal numbers
  // keep the order in which the names were found.
  std::stable_sort(list.begin(), list.end(), [](const TNumberedName& a, const TNumberedName& b) {
    return ComparePageNumbers(a.number, b.number) < 0;
  });
  std::vector<std::string> names;
  for (auto& e : list) names.push_back(std::move(e.name));
  return names;
}

std::string TRegistryLayoutStore::LayoutPath(std::string_view page, std::string_view screenSet) const {
  // The screen set name is used as it stands here, whereas the file store passes it through
  // FileSetName.
  return std::string(page) + "\\" + std::string(screenSet);
}

TLayoutNode TRegistryLayoutStore::ReadLayout(std::string_view page, std::string_view screenSet,
                                             std::vector<std::string>* warnings) const {
  TLayoutNode root;
  if (!IsKeyComponent(page) || !IsKeyComponent(screenSet)) {
    Warn(warnings, "page name can't be a key: " + std::string(page));
    return root;
  }
  ReadKey(RegistryLayoutKey(LayoutPath(page, screenSet)), root, 0, warnings);
  return root;
}

bool TRegistryLayoutStore::ReplaceLayout(std::string_view page, std::string_view screenSet,
                                         const TLayoutNode& root, std::string* error) {
  if (!IsKeyComponent(page) || !IsKeyComponent(screenSet)) {
    if (error) *error = "页面名称不能用作注册表键: " + std::string(page);
    return false;
  }
  if (!CheckTree(root, 0, error)) return false;
  // The tree is checked; the registry is written in memory, where the swap cannot fail
  // halfway.
  const std::string key = RegistryLayoutKey(LayoutPath(page, screenSet));
  {
    platform::Registry reg;
    // Deleted before it is created again, so that modules which are no longer in the tree do not
    // survive below the key.
    reg.DeleteKey(key);
    reg.OpenKey(key, true);
  }
  WriteKey(root, key);
  return true;
}

std::optional<int32_t> TRegistryLayoutStore::PageNumber(std::string_view page) {
  platform::Registry reg;
  // The key is opened for creation because the reserved number may have to be written back. The
  // numbering rule is the same as in the file store, but nullopt can also mean that the key could
  // not be opened.
  if (!reg.OpenKey(std::string("\\") + kLayoutRegistryKey, true)) return std::nullopt;
  int32_t own = reg.TryReadInteger(page).value_or(-1);
  if (own == 20) {
    reg.WriteInteger(page, -1);
    own = -1;
  }
  if (own != -1) return own;
  std::vector<int32_t> numbers;
  for (const std::string& name : reg.GetValueNames()) {
    int32_t v = reg.TryReadInteger(name).value_or(-1);
    if (v == 20) {
      reg.WriteInteger(name, -1);
      v = -1;
    }
    numbers.push_back(v);
  }
  return NextPageNumber(numbers);
}

bool TRegistryLayoutStore::WritePageNumber(std::string_view page, int32_t number) {
  platform::Registry reg;
  if (!reg.OpenKey(std::string("\\") + kLayoutRegistryKey, true)) return false;
  return reg.WriteInteger(page, number);
}

bool ImportRegistryOnFirstStart(const fs::path& programFolder,
                                const std::function<void(const std::string&)>& splash) {
  // Three pages is the least that LoadPages accepts, so fewer count as a registry not yet set up.
  // The import therefore has to run before the page list is read. A true result says that the file
  // was there and its import was run.
  if (RegistryPageValues().size() >= 3) return false;
  const fs::path file = platform::PathBelow(programFolder, kRegistryImportFile);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  if (splash) splash("正在导入注册表文件，请稍候...");
  ImportIniToRegistry(file);
  platform::FlushRegistry();
  if (splash) splash("注册表文件导入完毕");
  return true;
}

// ---- keyboard wizard ---------------------------------------------------------------

void FillHotKeyAndIndicatorEntries(const std::vector<std::string>& indicatorSetFiles) {
  auto& entries = channel::WizardEntries;
  // Entries of sets or pages that are gone must not stay searchable: "*7" after the set
  // list shrank to two would load a set that is not there.
  entries.fill({});
  for (int n = 1; n <= 9; ++n) {
    entries[static_cast<size_t>(n)] = {"0" + std::to_string(n), "热键   F" + std::to_string(n)};
  }
  // The first set gets entry 20 and the code "*0", the third entry 22 and "*2". Sets beyond the
  // end of the table get no entry.
  for (size_t k = 0; k < indicatorSetFiles.size() && 20 + k < entries.size(); ++k) {
    entries[20 + k] = {"*" + std::to_string(k), indicatorSetFiles[k]};
  }
}

void FillPageEntry(size_t position, const std::string& pageName) {
  // The system page cannot be called up by keyboard. Another page gets a code by its place in the
  // list: position 3 fills entry 13 with ".3".
  if (pageName == kSystemPageName) return;
  const size_t index = 10 + position;
  if (index >= channel::WizardEntries.size()) return;
  channel::WizardEntries[index] = {"." + std::to_string(position), pageName};
}

// ---- loaders -------------------------------------------------------------------------

TPageLoader::TPageLoader(TPageSystem& pages, TLayoutStore& store, TLayoutContext context)
    : pages_(pages), store_(store), context_(std::move(context)) {}

void TPageLoader::FillFixedWizardEntries() {
  // This clears the whole table, so it must run before any page entry is written; LoadPages and
  // ReloadPages keep that order.
  FillHotKeyAndIndicatorEntries(context_.IndicatorSetFiles);
  // Without "品种对照" after the first position, the comparison items are hidden.
  ComparisonItemsShown = false;
  for (size_t p = 1; p < PageNames.size(); ++p) {
    if (PageNames[p] == kComparisonPage) ComparisonItemsShown = true;
  }
}

// The pointer leads into one of the two menu lists, so it must not be kept while items are added
// to them.
TPageMenuItem* TPageLoader::FindMenuItem(const std::string& name) {
  TPageMenuItem* found = nullptr;
  for (auto& item : PageMenu) {
    if (item.PageName == name) found = &item;
  }
  for (auto& item : SpecialMenu) {
    if (item.PageName == name) found = &item;
  }
  return found;
}

TPageMenuItem TPageLoader::MakeMenuItem(size_t position) const {
  TPageMenuItem item;
  item.PageName = PageNames[position];
  item.Caption = "." + std::to_string(position) + " " + item.PageName;
  if (store_.IsFileStore()) item.Hint = item.PageName;
  return item;
}

void TPageLoader::WritePageEntry(size_t position) { FillPageEntry(position, PageNames[position]); }

// Builds one page from its name in PageNames: panel, keyboard entry, menu item, then the modules
// from the stored tree. The system page gets its own panel and neither entry nor menu item.
// position must be valid, and PageNames must not change during the call, as name refers into it.
void TPageLoader::BuildPage(size_t position, TLayoutStore& from, std::vector<std::string>* warnings,
                            bool splash) {
  const std::string& name = PageNames[position];
  if (splash && context_.SplashText) context_.SplashText("加载" + name);
  const bool system = name == kSystemPageName;
  TMyPanel& panel = system ? pages_.AddSystemPanel() : pages_.AddPage(name);
  if (!system) {
    WritePageEntry(position);
    TPageMenuItem item = MakeMenuItem(position);
    // With the file store, pages from the eleventh on go to the special menu.
    if (store_.IsFileStore() && position >= 10) {
      SpecialMenu.push_back(std::move(item));
    } else {
      PageMenu.push_back(std::move(item));
    }
  }
  panel.Canfocusd = false;
  TLayoutStore* source = &from;
  TLayoutNode tree = from.ReadLayout(name, context_.ScreenSetName, warnings);
  // A special page is written to the files also while the registry keeps the layouts; the
  // registry only lists it, so it is built from the files.
  std::optional<TFileLayoutStore> files;
  if (!from.IsFileStore() && !system && tree.Children.empty() && !context_.ProgramFolder.empty()) {
    files.emplace(context_.ProgramFolder);
    const auto listed = files->ReadPageList();
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
      tree = files->ReadLayout(name, context_.ScreenSetName, warnings);
      // The source changes along with the tree, because the module paths and the flag for file
      // layouts passed to LoadModules must match the store the tree came from.
      source = &*files;
    }
  }
  LoadModules(panel, panel, tree, source->LayoutPath(name, context_.ScreenSetName), warnings, 0,
              source->IsFileStore());
  // After loading only the system page is visible; the others stay hidden until they are chosen.
  panel.Visible = system;
}

// The order matters: a first import fills the registry, the page list is read, the fixed keyboard
// entries clear the table, and then each page adds its own entry. With two pages or fewer the
// function stops before it builds anything and returns the message to show.
TPageLoadResult TPageLoader::LoadPages() {
  TPageLoadResult result;
  if (!store_.IsFileStore() && !context_.ProgramFolder.empty()) {
    ImportRegistryOnFirstStart(context_.ProgramFolder, context_.SplashText);
  }
  PageNames = store_.ReadPageList();
  if (PageNames.size() <= 2) {
    result.Ok = false;
    result.ErrorTitle = "初始化错误";
    result.ErrorText = store_.IsFileStore() ? "配置文件损坏，请重新安装本程序" : "注册表损坏，请重新安装本程序";
    return result;
  }
  FillFixedWizardEntries();
  for (size_t p = 0; p < PageNames.size(); ++p) BuildPage(p, store_, &result.Warnings, true);
  PageNameIndex = static_cast<int>(PageNames.size()) - 1;
  return result;
}

// Builds only the pages that have no menu item yet. Pages already there keep their modules, so a
// changed layout of such a page is not read here. With too short a list it returns early, before
// keyboard entries or panels change, though PageNames already holds the new list.
TPageLoadResult TPageLoader::ReloadPages() {
  TPageLoadResult result;
  PageNames = store_.ReadPageList();
  if (PageNames.size() <= 2) {
    result.Ok = false;
    result.ErrorTitle = "初始化错误";
    result.ErrorText = "配置文件损坏，加载失败";
    return result;
  }
  FillFixedWizardEntries();
  for (size_t p = 0; p < PageNames.size(); ++p) {
    const std::string& name = PageNames[p];
    if (name == kSystemPageName) continue;
    TPageMenuItem* found = FindMenuItem(name);
    if (!found) {
      BuildPage(p, store_, &result.Warnings, false);
    } else {
      // The fixed entries were cleared above: every page listed gets its entry back.
      WritePageEntry(p);
      if (p >= 10) found->Caption = "." + std::to_string(p) + " " + name;
    }
  }
  PageNameIndex = static_cast<int>(PageNames.size()) - 1;
  return result;
}

// The page must already stand in the list of from, so its number has to be written before this
// call. A page that has a menu item is not built a second time. A name PageNames already knows
// keeps its position, and a new one goes to the end.
bool TPageLoader::AddSavedPage(const std::string& name, TLayoutStore& from, std::vector<std::string>* warnings) {
  if (name == kSystemPageName || FindMenuItem(name)) return false;
  const auto list = from.ReadPageList();
  if (std::find(list.begin(), list.end(), name) == list.end()) return false;
  auto at = std::find(PageNames.begin(), PageNames.end(), name);
  if (at == PageNames.end()) at = PageNames.insert(PageNames.end(), name);
  BuildPage(static_cast<size_t>(at - PageNames.begin()), from, warnings, false);
  PageNameIndex = static_cast<int>(PageNames.size()) - 1;
  return true;
}

namespace {
// The tables loaded so far beside a block strip take the list of its restored tab (a list
// file; a web block's address opens only on a click).
void ShowRestoredBlock(TMyPanel& panel, const std::string& tab) {
  if (ReadBlockFile(platform::ExeFolder(), tab + ".Sel").kind != TBlockFile::Kind::kList) return;
  // Looks only at the direct children of the strip's own panel, not into nested ones.
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    if (TBlockTable* table = AsBlockTable(panel.Child(i))) table->SetBlockLayoutFile(tab + ".Sel");
  }
}
}  // namespace

// Creates the modules of a tree inside panel, in the order of the nodes, and calls itself for
// nested panels. page stays the outermost panel on every level, while path grows by one module
// name each time. The flag for file layouts is settled on the first call and handed down, so one
// tree is read by one set of rules throughout.
void TPageLoader::LoadModules(TMyPanel& panel, TMyPanel& page, const TLayoutNode& tree,
                              const std::string& path, std::vector<std::string>* warnings, int depth,
                              std::optional<bool> fileStoreLayout) {
  const bool fileStore = fileStoreLayout.value_or(store_.IsFileStore());
  for (const TLayoutNode& node : tree.Children) {
    const auto number = ModuleNumber(node.Name);
    if (!number) continue;
    // Number 302 is a module of kind 3; the last two digits only tell modules of one kind apart.
    const int kind = *number / 100;
    if (kind > kKindNetMeeting) {
      Warn(warnings, "layout entry of unknown kind skipped: " + path + "\\" + node.Name);
      continue;
    }
    if (kind == kKindNetMeeting) continue;
    TModuleLayout layout;
    if (!ReadModuleLayout(node, kind, fileStore, layout)) continue;
    const std::string key = path + "\\" + node.Name;
    if (IsBaseGraphKind(kind) || kind == kKindNewsList || kind == kKindPricesGrid || kind == kKindTabSet ||
        (kind == kKindNewsMemo && fileStore)) {
      layout.PageKey = key;
    }
    if (kind == kKindEasyGraph && fileStore) layout.PageFolder = path;

    if (kind == kKindPanel) {
      auto& nested = panel.Add(std::make_unique<TLayoutPanel>(pages_));
      nested.Layout = std::move(layout);
      // Read from nested.Layout, since layout has been moved from by now.
      nested.Canfocusd = nested.Layout.Settings.ReadBool("Canfocusd", true);
      // Beyond the greatest depth the panel itself is still created but stays empty. The focus
      // order is set afterwards, when the modules inside exist.
      if (depth < kMaxLayoutDepth) LoadModules(nested, page, node, key, warnings, depth + 1, fileStore);
      TPageSystem::AssignFocusOrder(nested, page);
      continue;
    }
    auto& module = panel.Add(CreateLayoutModule(kind, pages_));
    if (kind == kKindTabSet) {
      const int32_t tabType = layout.Settings.ReadInteger("TabType", 0);
      std::vector<std::string> tabs;
      if (tabType == 0) {
        channel::ListFileNamesWith("cfg\\*.Sel", &tabs, '.');
      } else if (tabType == 3) {
        channel::ListFileNamesWith("news\\*.fl", &tabs, '.');
      } else if (tabType == 1) {
        for (const auto& name : PageNames) {
          if (name != kSystemPageName) tabs.push_back(name);
        }
      }
      if (tabType == 0 || tabType == 1 || tabType == 3) layout.Tabs = std::move(tabs);
      // The saved index may not fit the files or pages found now: 5 with only four tabs becomes
      // -1. A block strip then shows no selection, and a strip of another type falls back to its
      // first tab. Types whose tabs are not listed here have count 0 and stay at -1.
      const int32_t sel = layout.Settings.ReadInteger("SelIndex", -1);
      const int32_t count = static_cast<int32_t>(layout.Tabs.size());
      layout.TabIndex = sel >= 0 && sel < count ? sel : -1;
      // A block strip shows which list its tables show: the list of the tab it was left
      // on is loaded into them, as a click on it would; without one the tables keep their
      // own list, which is no tab's, and no tab is selected.
      if (tabType == 0 && layout.TabIndex >= 0) ShowRestoredBlock(panel, layout.Tabs[static_cast<size_t>(layout.TabIndex)]);
      if (layout.TabIndex < 0 && count > 0 && tabType != 0) layout.TabIndex = 0;
      if (layout.TabIndex >= 0) layout.SelectedTab = layout.Tabs[static_cast<size_t>(layout.TabIndex)];
    }
    // The finished layout is moved in before LayoutApplied, so the module sees tabs, selection and
    // settings complete.
    module.Layout = std::move(layout);
    module.LayoutApplied();
  }
}

namespace {
std::map<int, TLayoutModuleFactory>& ModuleFactories() {
  // A static inside the function is created on first use, so kinds can be registered from other
  // static initialisers whatever their order.
  static std::map<int, TLayoutModuleFactory> factories;
  return factories;
}
}  // namespace

void RegisterLayoutModuleKind(int kind, TLayoutModuleFactory factory) {
  // An empty factory removes the kind, which brings the built-in module back; a second factory for
  // the same kind replaces the first.
  if (factory) {
    ModuleFactories()[kind] = std::move(factory);
  } else {
    ModuleFactories().erase(kind);
  }
}

void ClearLayoutModuleKinds() { ModuleFactories().clear(); }

std::unique_ptr<TLayoutModule> CreateLayoutModule(int kind, TPageSystem& pages) {
  const auto found = ModuleFactories().find(kind);
  if (found != ModuleFactories().end()) {
    // A factory may return null to decline, and the built-in classes below then take over, so the
    // result of this function is never null.
    if (auto module = found->second(kind, pages)) return module;
  }
  // Charts are the main window's own: its library draws them.
  if (kind == kKindEasyGraph) return std::make_unique<TChartModule>(&pages);
  return std::make_unique<TLayoutModule>(kind);
}

}  // namespace qerno::mainwin
