#pragma once
// Reads back what a test wrote as .xlsx: a member of the archive and the cells of the
// first worksheet. Tests using it link libzip.
#include <zip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <cstring>
#include <regex>
#include <string>

namespace qerno::test {

inline std::optional<std::string> ReadZipMember(const std::filesystem::path& path, const std::string& member) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  std::optional<std::string> bytes;
  zip_stat_t stat;
  if (zip_stat(archive, member.c_str(), 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(archive, member.c_str(), 0)) {
      std::string data(stat.size, '\0');
      if (zip_fread(file, data.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) bytes = data;
      zip_fclose(file);
    }
  }
  zip_close(archive);
  return bytes;
}

inline std::string XmlText(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (auto [from, to] : entities) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::strlen(from), to);
    }
  }
  return text;
}

// Cell reference ("A1") -> text, for the text cells of the first worksheet; with `kinds`,
// also reference -> the cell's type attribute and whether it holds a formula ("f").
inline std::map<std::string, std::string> SheetTexts(const std::filesystem::path& path,
                                                     std::map<std::string, std::string>* kinds = nullptr) {
  std::map<std::string, std::string> cells;
  const auto sheet = ReadZipMember(path, "xl/worksheets/sheet1.xml");
  if (!sheet) return cells;
  const std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"([^>]*)>([\s\S]*?)</c>)re");
  const std::regex inlineText(R"re(<is><t[^>]*>([\s\S]*?)</t></is>)re");
  for (auto it = std::sregex_iterator(sheet->begin(), sheet->end(), cell); it != std::sregex_iterator(); ++it) {
    const std::string ref = (*it)[1];
    const std::string attributes = (*it)[2];
    const std::string body = (*it)[3];
    std::smatch text;
    if (std::regex_search(body, text, inlineText)) cells[ref] = XmlText(text[1]);
    if (kinds) {
      std::smatch type;
      const std::regex typeAttr(R"re(t="([^"]*)")re");
      (*kinds)[ref] = std::regex_search(attributes, type, typeAttr) ? std::string(type[1]) : std::string();
      if (body.find("<f>") != std::string::npos || body.find("<f ") != std::string::npos) (*kinds)[ref] += "+f";
    }
  }
  return cells;
}

}  // namespace qerno::test
