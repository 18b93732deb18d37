#pragma once
// The small rules of the page commands that the modules themselves apply, kept here with
// the commands so every module kind applies them alike.
#include <string>
#include <vector>

namespace qerno::mainwin {

// pcTabStep: C = 1 steps back (not before the first tab), any other C forward (not past
// the last). A strip without tabs stays at -1.
int TabStepIndex(int tabIndex, int tabCount, int c);

// pcLoadBlock: the stored list C below 3000 (empty when there is no such list), else the
// ranking list.
std::string LoadBlockLayoutFile(int c, const std::vector<std::string>& storedListNames);
// pcLoadBlock on a tab strip: C above 3000 deselects its tab.
inline bool LoadBlockDeselectsTab(int c) { return c > 3000; }

// pcBeforeQuote on a tick list showing code C: volume and open interest always, the last
// price only above code 71.
bool TickListTakesBeforeQuote(int codeIndex, int fieldId);

}  // namespace qerno::mainwin
