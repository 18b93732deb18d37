// Any bytes given as a picture are rebuilt without crashing, and what the rebuild writes is
// a picture of a size it names that rebuilds to itself: parsed again, nothing more is left
// out and nothing is refused. Each entry of an icon file the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ui/picture_rebuild.h"

namespace {

using qerno::fuzz::Check;

using namespace qerno::platform;

void CheckRebuilt(const TRebuiltPicture& picture) {
  Check(picture.width > 0 && picture.height > 0);
  if (picture.format == TPictureFormat::kIco) {
    const TIconRebuild again = RebuildIcon(picture.bytes, 1);
    Check(again.entries.size() == 1 && again.entries[0].bytes == picture.bytes);
    return;
  }
  const TPictureRebuild again = RebuildPicture(picture.bytes);
  Check(again.picture && again.picture->bytes == picture.bytes && again.picture->format == picture.format);
  Check(again.picture->width == picture.width && again.picture->height == picture.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TPictureRebuild rebuilt = RebuildPicture(bytes);
  Check(rebuilt.picture.has_value() != !rebuilt.refusal.empty());
  if (rebuilt.picture) CheckRebuilt(*rebuilt.picture);
  const TIconRebuild icon = RebuildIcon(bytes);
  Check(icon.entries.size() <= kMaxIconEntries);
  for (const TRebuiltPicture& entry : icon.entries) CheckRebuilt(entry);
  return 0;
}
