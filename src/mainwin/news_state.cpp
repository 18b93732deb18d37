/*
 * Holds the shared news variables with their start values, keeps the category list within its
 * limit and reads the number at the front of a news line.
 */
#include "mainwin/news_state.h"

namespace qerno::mainwin {

std::vector<std::string> NewsDirectory;
std::vector<std::string> ReceivedHeadlines;
std::vector<std::string> NewsCategoryLines;

void AppendNewsCategoryLine(const std::string& headline) {
  NewsCategoryLines.push_back(headline);
  if (NewsCategoryLines.size() > kMaxNewsCategoryLines) {
    // Erases from the front, so the newest lines stay: 20001 lines lose one.
    NewsCategoryLines.erase(NewsCategoryLines.begin(),
                            NewsCategoryLines.begin() + static_cast<std::ptrdiff_t>(NewsCategoryLines.size() - kMaxNewsCategoryLines));
  }
}
int32_t LastNewsIndex = 0;
bool NewsIndexRequested = false;
int32_t CompanyNewsMode = 0;
bool FirstHeadlineSeen = false;
std::string CurrentNewsTitle;
TPageModule* ActiveNewsList = nullptr;

// NewsCategoryLines, CurrentNewsTitle and ActiveNewsList keep their values.
void ResetNewsState() {
  NewsDirectory.clear();
  ReceivedHeadlines.clear();
  LastNewsIndex = 0;
  NewsIndexRequested = false;
  CompanyNewsMode = 0;
  FirstHeadlineSeen = false;
}

// " 0125 x" gives 12, since digits after the third are ignored. "000" gives 0, the same as a line
// without a number.
int NewsNumberOf(const std::string& line) {
  size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= ' ') ++start;
  if (line.size() - start < 3) return 0;
  int n = 0;
  for (size_t i = start; i < start + 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    n = n * 10 + (line[i] - '0');
  }
  return n;
}

}  // namespace qerno::mainwin
