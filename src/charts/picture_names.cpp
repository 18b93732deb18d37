#include "charts/picture_names.h"

#include <cstring>
#include <string>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

namespace ch = qerno::channel;

std::filesystem::path ChartPicturePath(int32_t codeIndex, int32_t dispType) {
  if (!ch::IsValidCodeIndex(codeIndex)) return {};
  const auto& code = ch::CodeTable[static_cast<size_t>(codeIndex)].Code;
  // Converted first: a GBK trail byte may look like a separator, a UTF-8 one never does.
  std::string text = platform::GbkToUtf8(std::string_view(code, strnlen(code, sizeof code)));
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|.", c) != nullptr) c = '_';
  }
  if (text.empty()) text = "_";
  const std::string name = text + "--" + std::to_string(dispType) + ".jpg";
  return platform::AppPath("图片") / name;
}

}  // namespace qerno::charts
