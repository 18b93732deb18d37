// The INI parser over arbitrary bytes: whatever it reads must survive a write and read back
// to the same sections, keys and values, and no write may add a key or section.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ini_document.h"
#include "platform/text_codec.h"

using qerno::platform::IniDocument;

namespace {

using qerno::fuzz::Check;

void CheckSameContent(const IniDocument& a, const IniDocument& b) {
  Check(a.Sections() == b.Sections());
  for (const auto& section : a.Sections()) Check(a.KeyValues(section) == b.KeyValues(section));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniDocument doc = IniDocument::Parse(bytes);
  IniDocument again = IniDocument::Parse(doc.Serialize());
  CheckSameContent(doc, again);

  // Use the input's first line as a section, key and value to write.
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  size_t third = first.size() / 3;
  std::string section(first.substr(0, third));
  std::string key(first.substr(third, third));
  std::string value(first.substr(2 * third));
  size_t sectionsBefore = doc.Sections().size();
  if (doc.Set(section, key, value)) {
    IniDocument written = IniDocument::Parse(doc.Serialize());
    CheckSameContent(doc, written);
    Check(written.Sections().size() <= sectionsBefore + 1);
    Check(written.Find(section, key).has_value());
  }
  doc.DeleteKey(section, key);
  Check(!doc.Find(section, key).has_value());
  doc.EraseSection(section);
  Check(!doc.HasSection(section));
  (void)qerno::platform::GbkToUtf8(bytes);
  return 0;
}
