#pragma once
// Stored page layouts: the page list and one module tree per page and screen set, kept
// either as INI files below "模块" of the program folder or under the registry key
// "software\qnsoft\模块"; the loaders that build the page panels and their modules from
// them, the keyboard-wizard entries and the page menu items.
//
// A layout is read into a TLayoutNode tree first and the modules are built from the tree;
// a save builds a tree from the page and hands it to the store whole. Values keep the kind
// they were stored with, so a registry value of the wrong kind reads as the default.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {

inline constexpr char kLayoutFolderName[] = "模块";
inline constexpr char kPageListFile[] = "模块\\模块.ini";
inline constexpr char kPageListSection[] = "模块";
inline constexpr char kLayoutRegistryKey[] = "software\\qnsoft\\模块";
inline constexpr char kRegistryImportFile[] = "qerno.reg";
inline constexpr char kSystemPageName[] = "system";
inline constexpr char kSystemPanelName[] = "plSystem";
inline constexpr char kSelfPageInfoSel[] = "SelfPageInfo.Sel";
// Module numbers are kind × 100 + serial: a panel holds at most this many of one kind.
inline constexpr int kMaxModulesPerKind = 100;
// Nested panels deeper than this are not loaded (a layout of ours nests two or three).
inline constexpr int kMaxLayoutDepth = 16;
// A module file larger than this is not a layout.
inline constexpr size_t kMaxModuleFileBytes = 64 * 1024;

// One stored value: INI text (either kind on reading) or a typed registry value.
struct TLayoutValue {
  enum class Kind { kText, kInteger, kString };
  Kind kind = Kind::kText;
  int32_t integer = 0;
  std::string text;

  static TLayoutValue Integer(int32_t v) { return {Kind::kInteger, v, {}}; }
  static TLayoutValue String(std::string v) { return {Kind::kString, 0, std::move(v)}; }
  static TLayoutValue Text(std::string v) { return {Kind::kText, 0, std::move(v)}; }
  // The value as INI text.
  std::string AsText() const;
};

// Named values in the order they were set; names compare without regard to ASCII case.
class TLayoutValues {
 public:
  const TLayoutValue* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  void Set(std::string_view name, TLayoutValue value);
  void SetInteger(std::string_view name, int32_t v) { Set(name, TLayoutValue::Integer(v)); }
  void SetBool(std::string_view name, bool v) { Set(name, TLayoutValue::Integer(v ? 1 : 0)); }
  void SetString(std::string_view name, std::string v) { Set(name, TLayoutValue::String(std::move(v))); }

  // Reads with a default: text that is not a 32-bit integer, and a registry value of the
  // other kind, give the default.
  std::optional<int32_t> Integer(std::string_view name) const;
  int32_t ReadInteger(std::string_view name, int32_t def) const;
  bool ReadBool(std::string_view name, bool def) const;
  std::string ReadString(std::string_view name, std::string_view def) const;

  const std::vector<std::pair<std::string, TLayoutValue>>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, TLayoutValue>> items_;
};

// One module entry of a stored layout; a nested panel's entries are its children.
struct TLayoutNode {
  std::string Name;    // the module number as stored ("700")
  int32_t Number = 0;  // its value
  TLayoutValues Values;
  std::vector<TLayoutNode> Children;
};

// What a module built from a layout keeps of it: geometry, the effects of the loader and
// every key of its kind (defaults for the missing ones, range-checked), so that a save
// writes the same values back even for kinds whose real module is not built yet.
struct TModuleLayout {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Align = 0;  // 0 none, 1 top, 2 bottom, 3 left, 4 right, 5 client
  std::string PageKey;     // the module's own section path ("实时报价\1024X768\400")
  std::string PageFolder;  // charts of the file store: the folder of the module file
  std::string Hint;
  int32_t HelpContext = 0;  // nested panels: the height percentage the resize keeps
  int32_t Tag = 0;
  std::string PopupMenu;  // name of the pop-up menu the view attaches
  std::vector<std::string> Tabs;  // tab strips
  int32_t TabIndex = -1;
  std::string SelectedTab;
  TLayoutValues Settings;  // the kind's keys
};

// A module of any kind but the panel, built from a layout. A kind whose real module the
// program does not build is one of these as it stands: it keeps its layout for the page's
// save and takes no part in the commands.
class TLayoutModule : public TPageModule {
 public:
  explicit TLayoutModule(int kind) : TPageModule(kind) {}
  TModuleLayout Layout;
  // The command reaches the watcher only.
  void PageCommand(int command, const TQuoteUpdateItem& item) override {
    if (OnCommand) OnCommand(*this, command, item);
  }
  // Called by the page loader once Layout holds the module's stored keys.
  virtual void LayoutApplied() {}
  // The main window gives a label board, tick list, simple label or trade statistics a new
  // instrument (TBaseGraph.SetCodeIndex). Until the kind is real, its MarketID takes the
  // code (instrument 0 for one the boards can't index).
  virtual void SetModuleCode(int32_t codeIndex);
  // 放大 and 缩小 on the news page: a headline list or news text steps the size of its
  // text's font by step, kept within [least, most], and shows it at once. A kind that
  // keeps no size of its own keeps it in the layout (fallback when the layout has none).
  virtual void StepTextFont(int32_t step, int32_t least, int32_t most, int32_t fallback);
  // The page changed the layout of a shown module (a tab strip's font and height): the
  // module shows it.
  virtual void LayoutChanged() {}
};

// Whether a tab strip of block lists (kind 9 with tab type 0) lies anywhere in the panel
// tree below root, hidden panels included: the block manager works only on such a page.
bool HoldsBlockTabStrip(const TMyPanel& root);

// Builds the real module of a kind that a later subsystem provides (registered at
// start-up); null keeps the placeholder. Each library registers the kinds it draws; a
// kind registered again replaces its factory, a null factory removes it.
using TLayoutModuleFactory = std::function<std::unique_ptr<TLayoutModule>(int kind, TPageSystem& pages)>;
void RegisterLayoutModuleKind(int kind, TLayoutModuleFactory factory);
void ClearLayoutModuleKinds();
std::unique_ptr<TLayoutModule> CreateLayoutModule(int kind, TPageSystem& pages);

// A nested panel built from a layout.
class TLayoutPanel : public TMyPanel {
 public:
  explicit TLayoutPanel(TPageSystem& pages) : TMyPanel(pages) {}
  TModuleLayout Layout;
};

// The stored layout of a module, or null for a module made some other way.
TModuleLayout* LayoutOf(TPageModule& module);
const TModuleLayout* LayoutOf(const TPageModule& module);

// The keys a loader reads for a module kind, with their defaults, in reading order.
struct TKindKey {
  const char* name;
  enum class Type { kInteger, kBool, kString } type;
  int32_t def;
  const char* defText;
  bool fileStoreOnly;
};
std::vector<TKindKey> KindKeys(int kind);

// Applies a layout entry to a module's layout record: common keys, the kind's keys with
// their defaults and range checks. False when the entry must be skipped (kind 12, or a
// value that leaves the module meaningless).
bool ReadModuleLayout(const TLayoutNode& node, int kind, bool fileStore, TModuleLayout& out);

// Parses a module file's bytes (GBK INI) into an entry: the values of the section named
// after the module.
TLayoutNode ParseModuleFile(std::string_view bytes, std::string_view moduleName);
// The module number of a stored name: decimal digits only, within 32 bits.
std::optional<int32_t> ModuleNumber(std::string_view name);

// A page name that the INI page list can hold and give back, and that may become a folder
// on any file system the layouts travel to: not empty, no '=', no leading '[' or ';', no
// blanks at either end, no trailing dot, none of * ? " < > |, no device name, one safe
// component.
bool IsStorablePageName(std::string_view name);
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (with any extension), CONIN$, CONOUT$, CLOCK$.
bool IsDeviceName(std::string_view name);

// Where the layouts are kept.
class TLayoutStore {
 public:
  virtual ~TLayoutStore();
  virtual bool IsFileStore() const = 0;
  // The page names in the store's order (registry: ascending page number); each name once.
  virtual std::vector<std::string> ReadPageList() const = 0;
  // The modules of a page in a screen set (given in its "*" form); warnings collects the
  // entries that were skipped.
  virtual TLayoutNode ReadLayout(std::string_view page, std::string_view screenSet,
                                 std::vector<std::string>* warnings) const = 0;
  // Replaces the stored layout of one page in one screen set by root's children. Checks
  // everything first and writes the new layout beside the old before it takes its place,
  // so a failure leaves the old layout as it was; false with a reason then.
  virtual bool ReplaceLayout(std::string_view page, std::string_view screenSet,
                             const TLayoutNode& root, std::string* error) = 0;
  // The page's number, a new one for a page not listed (values of 20 are rewritten as
  // -1 on the way); nullopt when no number is left.
  virtual std::optional<int32_t> PageNumber(std::string_view page) = 0;
  virtual bool WritePageNumber(std::string_view page, int32_t number) = 0;
  // The module section path of a page's layout: page name, backslash, set name.
  virtual std::string LayoutPath(std::string_view page, std::string_view screenSet) const = 0;
};

// "模块\" below a program folder.
class TFileLayoutStore : public TLayoutStore {
 public:
  explicit TFileLayoutStore(std::filesystem::path programFolder);
  bool IsFileStore() const override { return true; }
  std::vector<std::string> ReadPageList() const override;
  TLayoutNode ReadLayout(std::string_view page, std::string_view screenSet,
                         std::vector<std::string>* warnings) const override;
  bool ReplaceLayout(std::string_view page, std::string_view screenSet, const TLayoutNode& root,
                     std::string* error) override;
  std::optional<int32_t> PageNumber(std::string_view page) override;
  bool WritePageNumber(std::string_view page, int32_t number) override;
  std::string LayoutPath(std::string_view page, std::string_view screenSet) const override;

  // The layout folder of a page in a screen set; nullopt for a name that can't be a folder.
  std::optional<std::filesystem::path> LayoutFolder(std::string_view page,
                                                    std::string_view screenSet) const;
  const std::filesystem::path& ProgramFolder() const { return folder_; }

  // Writes one file of a new layout (crash-safe whole-file write unless a test replaces it).
  std::function<bool(const std::filesystem::path&, std::string_view)> WriteFile;

 private:
  std::filesystem::path folder_;
};

// HKCU "software\qnsoft\模块".
class TRegistryLayoutStore : public TLayoutStore {
 public:
  bool IsFileStore() const override { return false; }
  std::vector<std::string> ReadPageList() const override;
  TLayoutNode ReadLayout(std::string_view page, std::string_view screenSet,
                         std::vector<std::string>* warnings) const override;
  bool ReplaceLayout(std::string_view page, std::string_view screenSet, const TLayoutNode& root,
                     std::string* error) override;
  std::optional<int32_t> PageNumber(std::string_view page) override;
  bool WritePageNumber(std::string_view page, int32_t number) override;
  std::string LayoutPath(std::string_view page, std::string_view screenSet) const override;
};

// Shared by both stores: the number for a page among the listed numbers (20 counts as -1).
std::optional<int32_t> NextPageNumber(const std::vector<int32_t>& numbers);

// What the registry store's page order compares: the page numbers, missing = -1.
int ComparePageNumbers(int32_t a, int32_t b);

// Imports "qerno.reg" of the program folder when the registry page list holds fewer than
// 3 values; splash gets the two texts. True when it imported.
bool ImportRegistryOnFirstStart(const std::filesystem::path& programFolder,
                                const std::function<void(const std::string&)>& splash);

// One item of the page menus.
struct TPageMenuItem {
  std::string Caption;  // "." + position + " " + name
  std::string Hint;     // the page name (file store)
  std::string PageName;
};

// What the loaders need from the main window.
struct TLayoutContext {
  std::string ScreenSetName = "1024*768";  // "*" form; the file store turns it into "X"
  std::vector<std::string> IndicatorSetFiles;
  std::function<void(const std::string&)> SplashText;
  // Where "qerno.reg" is looked for when the registry store starts (nothing when empty).
  std::filesystem::path ProgramFolder;
};

struct TPageLoadResult {
  bool Ok = true;
  std::string ErrorTitle;  // "初始化错误"
  std::string ErrorText;
  std::vector<std::string> Warnings;
};

// Builds the pages of the main form from a store (LoadPagesFromIni, LoadPagesFromRegistry,
// ReloadPagesFromIni) and keeps the page list, menus and comparison switch they make.
class TPageLoader {
 public:
  TPageLoader(TPageSystem& pages, TLayoutStore& store, TLayoutContext context);

  // Builds every page of the list. Not Ok (and nothing built) when the list holds 2 names
  // or fewer.
  TPageLoadResult LoadPages();
  // Adds the pages of the list that have no menu item yet.
  TPageLoadResult ReloadPages();
  // Adds one page saved to another store (a special page is always written to the file
  // store, also while the layouts are kept in the registry): built from that store when
  // its list holds it and no menu item has it yet; the rest of the page list is left as
  // it is. False when nothing was added.
  bool AddSavedPage(const std::string& name, TLayoutStore& from, std::vector<std::string>* warnings = nullptr);

  // Creates the modules of one panel from a stored tree; page is the page panel that
  // gives out focus numbers, path the section path of the tree ("实时报价\1024X768").
  // fileStore: the tree came from the file store (default: the loader's store).
  void LoadModules(TMyPanel& panel, TMyPanel& page, const TLayoutNode& tree, const std::string& path,
                   std::vector<std::string>* warnings, int depth = 0,
                   std::optional<bool> fileStore = std::nullopt);

  std::vector<std::string> PageNames;
  int PageNameIndex = -1;
  std::vector<TPageMenuItem> PageMenu;     // mnPage "页面"
  std::vector<TPageMenuItem> SpecialMenu;  // TBSubmenuItem_SpecialPage "定制页面"
  bool ComparisonItemsShown = true;        // N164, N4

 private:
  void BuildPage(size_t position, TLayoutStore& from, std::vector<std::string>* warnings, bool splash);
  TPageMenuItem* FindMenuItem(const std::string& name);
  void FillFixedWizardEntries();
  void WritePageEntry(size_t position);
  TPageMenuItem MakeMenuItem(size_t position) const;

  TPageSystem& pages_;
  TLayoutStore& store_;
  TLayoutContext context_;
};

// The fixed keyboard-wizard entries of the hot keys and the indicator sets (1..9, 20..49).
void FillHotKeyAndIndicatorEntries(const std::vector<std::string>& indicatorSetFiles);
// The entry of the page at a list position (10 + p, up to 49); none for "system".
void FillPageEntry(size_t position, const std::string& pageName);

}  // namespace qerno::mainwin
