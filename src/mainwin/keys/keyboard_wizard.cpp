#include "mainwin/keys/keyboard_wizard.h"

#include <cstdlib>

#include "mainwin/menus/runtime_menus.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

namespace {

constexpr int kSearchLimit = 20;
constexpr size_t kCodeWidth = 8;  // the code column of a listed line
constexpr char kQuotesPage[] = "实时报价";
constexpr char kIntradayPage[] = "当日走势";

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

// The number after a prefix of a fixed entry's code ("01" -> 1, "*12" -> 12); -1 when
// the rest is not all digits.
int32_t NumberAfter(std::string_view code, size_t prefix) {
  if (code.size() <= prefix || code.size() > prefix + 4) return -1;
  int32_t n = 0;
  for (size_t i = prefix; i < code.size(); ++i) {
    if (code[i] < '0' || code[i] > '9') return -1;
    n = n * 10 + (code[i] - '0');
  }
  return n;
}

// What a listed line stands for: a fixed entry when code and name are those of one,
// otherwise the instrument of that code.
TWizardLine Classify(const std::string& text) {
  TWizardLine line;
  line.Text = text;
  const std::string code = Trim(std::string_view(text).substr(0, std::min(text.size(), kCodeWidth)));
  const std::string name = text.size() > kCodeWidth ? Trim(std::string_view(text).substr(kCodeWidth)) : std::string();
  for (size_t i = 1; i < ch::WizardEntries.size(); ++i) {
    const ch::TCode& entry = ch::WizardEntries[i];
    if (entry.Code.empty() || entry.Code != code || Trim(entry.Name) != name) continue;
    if (code[0] == '0' && i <= 9) {
      line.Kind = TWizardEntryKind::HotKey;
      line.Number = static_cast<int32_t>(i);
    } else if (code[0] == '.') {
      line.Kind = TWizardEntryKind::Page;
      line.Number = NumberAfter(code, 1);
      line.PageName = entry.Name;
    } else if (code[0] == '*') {
      line.Kind = TWizardEntryKind::IndicatorSet;
      line.Number = NumberAfter(code, 1);
    } else {
      continue;
    }
    return line;
  }
  line.Kind = TWizardEntryKind::Instrument;
  line.Number = code.empty() ? -1 : ch::FindCodeIndex(code);
  return line;
}

}  // namespace

void TKeyboardWizard::Activate() {
  Text.clear();
  lines_.clear();
  Selected = -1;
  ListVisible = false;
  SelectLast = false;
  Open = true;
}

std::vector<TWizardLine> TKeyboardWizard::Search(const std::string& text) const {
  std::vector<std::string> found;
  ch::SearchCodes(text, &found, true, kSearchLimit);
  std::vector<TWizardLine> lines;
  lines.reserve(found.size());
  for (const std::string& f : found) lines.push_back(Classify(f));
  return lines;
}

void TKeyboardWizard::TextChanged(const std::string& text) {
  Text = text;
  SelectLast = false;
  if (text.empty()) {
    Open = false;
    ListVisible = false;
    if (hooks_.Close) hooks_.Close();
    return;
  }
  lines_ = Search(text);
  if (lines_.empty()) {
    // The last character matched nothing: it stays, selected, so the next key replaces it.
    SelectLast = true;
    if (hooks_.Beep) hooks_.Beep();
    lines_ = text.size() > 1 ? Search(text.substr(0, text.size() - 1)) : std::vector<TWizardLine>{};
  }
  Selected = lines_.empty() ? -1 : 0;
  ListVisible = true;
}

bool TKeyboardWizard::Choose() {
  if (Selected < 0 || Selected >= static_cast<int>(lines_.size()) || Text.empty()) return false;
  const TWizardLine line = lines_[static_cast<size_t>(Selected)];
  bool chosen = true;
  switch (line.Kind) {
    case TWizardEntryKind::HotKey:
      if (line.Number >= 1 && line.Number <= 9 && hooks_.PostHotKey) hooks_.PostHotKey(111 + line.Number);
      break;
    case TWizardEntryKind::IndicatorSet:
      // Only a set that is still there.
      if (line.Number >= 0 && line.Number < static_cast<int32_t>(IndicatorSetFiles.size())) {
        if (hooks_.CurrentCaption && hooks_.CurrentCaption() != "K线" && hooks_.ShowPage) hooks_.ShowPage("K线");
        if (hooks_.LoadIndicatorSet) hooks_.LoadIndicatorSet(line.Number);
      } else {
        chosen = false;
      }
      break;
    case TWizardEntryKind::Page:
      if (hooks_.ShowPage && !line.PageName.empty()) hooks_.ShowPage(line.PageName);
      break;
    case TWizardEntryKind::Instrument:
      // Only an instrument of the code table.
      if (line.Number >= 0 && line.Number < ch::CodeCount) {
        ch::CurrentCodeIndex = line.Number;
        ch::IntradayHistoryDate = 0;
        // A page shown shows the instrument in focus; otherwise the page on screen takes it.
        if (hooks_.CurrentCaption && hooks_.CurrentCaption() == kQuotesPage && hooks_.ShowPage) {
          hooks_.ShowPage(kIntradayPage);
        } else if (hooks_.ChangeCurrentCode) {
          hooks_.ChangeCurrentCode();
        }
      } else {
        chosen = false;
      }
      break;
  }
  Text.clear();
  Open = false;
  if (hooks_.Close) hooks_.Close();
  return chosen;
}

}  // namespace qerno::mainwin
