// A page of any shape is measured without crashing, in time linear in its length, and the
// measure stops at its bounds: what it found before stopping is what a full measure finds
// up to there.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/html_shape.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qerno::platform;
  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const THtmlShape whole = MeasureHtml(html, SIZE_MAX, SIZE_MAX);
  Check(whole.depth <= whole.elements);
  Check(whole.pictures <= whole.elements && whole.styleSheets <= whole.elements);
  // An element is at least "<", and a stray cell brings two more.
  Check(whole.elements <= 3 * static_cast<size_t>(html.size()));
  const THtmlShape bounded = MeasureHtml(html, 16, 4);
  const bool stopped = bounded.elements > 16 || bounded.depth > 4;
  Check(stopped || (bounded.elements == whole.elements && bounded.depth == whole.depth &&
                    bounded.styleRules == whole.styleRules));
  Check(bounded.elements <= whole.elements && bounded.depth <= whole.depth);
  return 0;
}
