#pragma once
// The news state the packet dispatcher, the message handler and the news commands share.
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qerno::mainwin {

// Lines of the news directory (UTF-8); each begins with the three-digit news number.
extern std::vector<std::string> NewsDirectory;
// The directory as the news types were built from it, with the live headlines since: what
// the news filters of the main window choose from.
extern std::vector<std::string> NewsCategoryLines;
// A live headline joins NewsCategoryLines; the oldest go once there are more than this.
inline constexpr size_t kMaxNewsCategoryLines = 20000;
void AppendNewsCategoryLine(const std::string& headline);
// Every live headline received.
extern std::vector<std::string> ReceivedHeadlines;
extern int32_t LastNewsIndex;
extern bool NewsIndexRequested;
extern int32_t CompanyNewsMode;  // 1 while the news page shows the company information
extern bool FirstHeadlineSeen;
// The caption of the headline whose text was last asked for (the favourites keep it).
extern std::string CurrentNewsTitle;
// The headline list that last opened a headline; null when none (or it is gone).
class TPageModule;
extern TPageModule* ActiveNewsList;

// Start values (and at every login: LastNewsIndex and FirstHeadlineSeen).
void ResetNewsState();

// The number in the first three characters of a trimmed line; 0 when they are not one.
int NewsNumberOf(const std::string& line);

}  // namespace qerno::mainwin
