#pragma once
// The keyboard wizard's model: the type-ahead list of instruments, pages, indicator sets
// and hot keys that match the typed text, and what choosing a line does. The window
// (frm_keyboard) only shows it and forwards the edit box, Enter, double clicks and Esc.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qerno::mainwin {

// What a line of the list stands for; kept with the line, so a name that happens to hold
// "*" or "热键" is still the instrument it names.
enum class TWizardEntryKind { Instrument, Page, HotKey, IndicatorSet };

struct TWizardLine {
  std::string Text;  // as listed: the code padded to 8 characters, then the name
  TWizardEntryKind Kind = TWizardEntryKind::Instrument;
  int32_t Number = -1;  // code index, hot key 1..9 or indicator set
  std::string PageName;
};

class TKeyboardWizard {
 public:
  struct THooks {
    // Shows a page with the instrument in focus on it (its own bars, fresh data).
    std::function<void(const std::string& page)> ShowPage;
    std::function<std::string()> CurrentCaption;
    std::function<void()> ChangeCurrentCode;
    // A hot-key line: the key (F1..F9) reaches the main window after the wizard closed.
    std::function<void(int virtualKey)> PostHotKey;
    // An indicator-set line: the K-line page loads the set (IndicatorSetIndex := i).
    std::function<void(int32_t set)> LoadIndicatorSet;
    std::function<void()> Beep;
    std::function<void()> Close;
  };
  explicit TKeyboardWizard(THooks hooks) : hooks_(std::move(hooks)) {}

  // FormActivate: empty edit, hidden list.
  void Activate();
  // Edit1Change. The text the edit box should hold afterwards is Text; when the typed
  // text matched nothing its last character is selected (SelectLast) and the list shows
  // the matches of the text before it.
  void TextChanged(const std::string& text);
  // Enter on the selected line (or a double click on it). False when nothing was chosen.
  bool Choose();

  const std::vector<TWizardLine>& Lines() const { return lines_; }
  int Selected = -1;
  bool ListVisible = false;
  bool SelectLast = false;
  bool Open = false;
  std::string Text;

 private:
  std::vector<TWizardLine> Search(const std::string& text) const;

  THooks hooks_;
  std::vector<TWizardLine> lines_;
};

}  // namespace qerno::mainwin
