#pragma once
// The base of the small display modules of a page (TBaseGraph): one instrument, taken from
// the layout's MarketID, from page command 10, or from another module dropped on it; live
// items through ApplyQuote; the instrument written back to the module's settings when the
// module goes. The modules are models: their views paint them and forward input.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::pagemodules {

using channel::TQuoteUpdateItem;

// The instrument a module holds: a code index of the tables, 0..10000, or none.
inline constexpr int32_t kNoCode = channel::kNoCodeIndex;
// Stored layouts, drops and page commands may carry anything: what is no slot of the
// tables is no instrument, rather than instrument 0 shown in its place.
constexpr int32_t ModuleCodeOf(int64_t codeIndex) {
  return channel::IsValidCodeIndex(codeIndex) ? static_cast<int32_t>(codeIndex) : kNoCode;
}

// Where a module's MarketID is kept: "模块\" + key + ".ini" of the program folder with the
// text after the key's last backslash as section (file mode), or the registry key
// "software\qnsoft\模块\" + key. False when nothing was written: an empty key, a key that
// can't be a path below "模块", or (file mode) a module file that no longer exists, which
// means its page was deleted and must not be brought back by one value.
bool SaveModuleInteger(std::string_view moduleKey, bool fileMode, std::string_view name, int32_t value);
// The same value read back; def when missing.
int32_t ReadModuleInteger(std::string_view moduleKey, bool fileMode, std::string_view name, int32_t def);
// A text value kept the same way (font names of the news modules).
bool SaveModuleString(std::string_view moduleKey, bool fileMode, std::string_view name, std::string_view value);
std::string ReadModuleString(std::string_view moduleKey, bool fileMode, std::string_view name, std::string_view def);

class TBaseGraph : public mainwin::TLayoutModule {
 public:
  // `pages`: the page system the module sits in (its main-window commands); may be null.
  TBaseGraph(int kind, mainwin::TPageSystem* pages);
  ~TBaseGraph() override;

  int32_t CodeIndex() const { return codeIndex_; }
  // True while the module takes the instrument its layout names (LayoutApplied): nothing is
  // asked of the site for it then. A page built or rebuilt while logged in (page editing,
  // an imported page) would otherwise ask for the layout's instrument before the page,
  // once shown, sets the one in focus and asks for that one's.
  bool TakingLayoutCode() const { return takingLayoutCode_; }
  bool HasCode() const { return codeIndex_ != kNoCode; }

  // Takes a new instrument (none for anything outside 0..10000) and repaints. Derived
  // modules do their own work around the base's.
  virtual void SetCodeIndex(int64_t codeIndex);
  // One live item; the base takes none.
  virtual void ApplyQuote(const TQuoteUpdateItem& item) {}
  // A module of the page dropped on this one: its code (the answer to WM_GETMODULECODE).
  void DragDropCode(const mainwin::TPageModule& source) { SetCodeIndex(source.ModuleCode()); }

  // Writes MarketID under ModuleKey (SaveMarketID); also run when the module goes.
  bool SaveMarketID() const;

  // mainwin::TLayoutModule. Page command 10 with a code outside the tables (a page shown
  // while no instrument is in focus) leaves the module's instrument as it is; page
  // command 28 subscribes it.
  void LayoutApplied() override;
  void PageCommand(int command, const TQuoteUpdateItem& item) override;
  int32_t ModuleCode() const override { return codeIndex_; }
  void SetModuleCode(int32_t codeIndex) override { SetCodeIndex(codeIndex); }

  // The module's settings key (page folder, backslash, module number); set from the layout.
  std::string ModuleKey;
  // Module settings live in INI files below "模块" rather than in the registry.
  bool FileSYSMode = true;

  // The view asks to be told when the module wants a repaint.
  std::function<void()> OnRepaint;
  void Repaint();
  // Repaints asked for so far (tests watch what a command caused).
  uint64_t RepaintCount() const { return repaints_; }

 protected:
  // The module's share of page commands other than 10, which the base serves.
  virtual void ModuleCommand(int command, const TQuoteUpdateItem& item) {}
  mainwin::TPageSystem* Pages() const { return pages_; }
  // Sends WM_MAINCOMMAND through the page system's target (nothing without one).
  void SendMainCommand(int command, int64_t lParam) const;

 private:
  mainwin::TPageSystem* pages_;
  int32_t codeIndex_ = kNoCode;
  bool takingLayoutCode_ = false;
  uint64_t repaints_ = 0;
};

}  // namespace qerno::pagemodules
