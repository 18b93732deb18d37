// A site-list page as the web gives it: any bytes (GBK on the wire). Both blocks are
// extracted and applied to an in-memory "SiteInfo.ini"; whatever the page holds, the
// reserved sections survive and no unsafe site name is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/login/site_list_update.h"

using namespace qerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  // Never written to disk: the file name only names the document.
  platform::MemIniFile ini("/nonexistent/qerno-fuzz/SiteInfo.ini");
  ini.WriteString("System", "SavePass", "1");
  ini.WriteString("OutLook", "A", "1");
  ini.WriteString("附加", "B", "2");
  ini.WriteString("甲站", "IP", "10.0.0.1");
  ini.WriteString("甲站", "PassWd", "cGFzcw");
  channel::ApplySiteListText(ini, text);
  if (ini.ReadString("System", "SavePass", "") != "1" || ini.ReadString("OutLook", "A", "") != "1" ||
      ini.ReadString("附加", "B", "") != "2") {
    std::abort();
  }
  for (const auto& section : ini.ReadSections()) {
    if (section != "System" && section != "OutLook" && section != "附加" &&
        !channel::IsEditableSiteName(section)) {
      std::abort();
    }
  }
  return 0;
}
