#pragma once
// What the data replies tell the pages and the main window. The main window implements
// this once it exists; until then tests use a recording sink. All calls come on the GUI
// thread and are synchronous, as page commands and WM_MAINCOMMAND are.
#include <cstdint>
#include <span>
#include <string>

#include "quotechannel/protocol/main_command_sink.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// Page commands the replies send; the numbers are the page commands' own and must not
// change.
inline constexpr int kPageRepaint = 8;       // pcRepaint
inline constexpr int kPageFileArrived = 15;  // pcFileArrived

// WM_MAINCOMMAND sub-codes the replies send.
inline constexpr int mcShowRanking = -2;   // shows the page "商品排名"; arg 0
inline constexpr int mcDataChanged = -8;   // a new code table is loaded; arg 0

// Where a page command goes.
enum class TPageTarget { kCurrentPage, kActivePanel };

class IPageCommandSink : public IMainCommandSink {
 public:
  // A page command whose argument is a TQuoteUpdateItem used as a record: CodeIndex the
  // code, FieldId the sub-kind the modules switch on, Minute and Value as the reply says.
  virtual void PageCommand(int command, const TQuoteUpdateItem& item, TPageTarget target) = 0;

  // Caption of the current page ("" when there is none).
  virtual std::string CurrentPageCaption() const = 0;
  // A key-down of the Down arrow key to the form owning the current page, when its owner
  // is a form (the comparison view moves on to its next instrument).
  virtual void SendDownKeyToPageForm() = 0;
  // Hands a minute stream (20-byte trade records) to the charts of the current page.
  virtual void LoadMinuteStreamIntoPage(std::span<const uint8_t> stream) = 0;

  // pcFileArrived to the target, item built from the arguments.
  void pcFileArrived(int fieldId, int codeIndex, uint16_t minute = 0, int32_t value = 0,
                     TPageTarget target = TPageTarget::kCurrentPage) {
    PageCommand(kPageFileArrived, MakeItem(fieldId, codeIndex, minute, value), target);
  }
  // pcRepaint to the current page.
  void pcRepaint(int codeIndex = 0, int32_t value = 0) {
    PageCommand(kPageRepaint, MakeItem(0, codeIndex, 0, value), TPageTarget::kCurrentPage);
  }

  static TQuoteUpdateItem MakeItem(int fieldId, int codeIndex, uint16_t minute, int32_t value) {
    TQuoteUpdateItem item{};
    item.Minute = minute;
    item.CodeIndex = static_cast<uint16_t>(codeIndex);
    item.FieldId = static_cast<uint16_t>(fieldId);
    item.Value = value;
    return item;
  }
};

}  // namespace qerno::channel
