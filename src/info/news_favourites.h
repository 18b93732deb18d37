#pragma once
// 新闻收藏夹: the news favourites in "收藏夹\" of the program folder, an index "dir.txt" of
// lines "NNN   title" and one file "NNN.txt" per saved article. Numbers are the digits
// before the three blanks, 000 to 999, so a line names no file outside the folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gbk_lines.h"

namespace qerno::info {

inline constexpr char kFavouritesFolder[] = "收藏夹";
inline constexpr char kFavouritesIndex[] = "dir.txt";
inline constexpr int kMaxFavouriteNumber = 999;
inline constexpr size_t kMaxFavouriteTitle = 70;  // characters
inline constexpr char kNoFavourites[] = "尚未收藏新闻";
inline constexpr char kFavouritesFull[] = "收藏夹已满（最多1000条），请先删除一些收藏";
inline constexpr char kFavouritesRefused[] = "收藏夹索引 dir.txt 过大或无法读取，已原样保留，收藏夹未作改动";

std::optional<int> FavouriteNumber(std::string_view line);

class TFavourites {
 public:
  explicit TFavourites(std::filesystem::path programFolder);

  std::filesystem::path Folder() const { return folder_; }
  std::filesystem::path ArticleFile(int number) const;
  bool HasCategories() const;

  // Reads the index; false (Lines empty) when there is none or it cannot be read whole.
  bool Load();
  // The last Load found an index that is there but cannot be read whole: it is kept, and
  // nothing changes the favourites until it can be read.
  bool IndexRefused() const { return indexRefused_; }
  // The index lines as shown. Those an add or a delete leaves are written back as the
  // bytes they were read as.
  std::vector<std::string> Lines;

  // The saved article of an index line, as plain text; nullopt when it has none.
  std::optional<std::string> Article(int line) const;
  // Both write the index and leave the article files; neither replaces an index that is
  // there but cannot be read whole.
  bool DeleteLine(int line);
  bool DeleteAll();
  // 添加到收藏夹 of a headline ("001 title"): its title after the number it begins with,
  // as AddTitled keeps it.
  std::optional<int> Add(std::string_view headline, std::string_view text);
  // 添加到收藏夹 of a news text under its title: the article under the first number that
  // neither a line of the index nor a file of the folder uses (000 first), so that an
  // index lost or cut short never leads to another article being overwritten; the title on
  // one line. The number; nullopt when 000 to 999 are all used, the index cannot be read
  // whole (nothing is written then) or a write failed.
  std::optional<int> AddTitled(std::string_view title, std::string_view text);
  // The first number neither listed nor on disk; nullopt when none is left.
  std::optional<int> FirstUnusedNumber() const;

 private:
  bool Save();

  std::filesystem::path folder_;
  bool indexRefused_ = false;
  // The index as last read or written, line by line.
  std::vector<platform::TGbkLine> read_;
};

}  // namespace qerno::info
