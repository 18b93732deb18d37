// Any style sheet and any style attribute is rebuilt without crashing into rules of simple
// selectors and allowed properties only, within the page's selectors; rebuilt again, it
// stays as it is.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/ui/style_rebuild.h"
#include "style_check.h"

namespace {

using qerno::fuzz::Check;
using qerno::fuzz::CheckStyleSheet;

using namespace qerno::platform;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString sheet = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString rules;
  size_t selectorsLeft = kMaxStyleSelectors;
  RebuildStyleSheet(sheet, rules, selectorsLeft);
  CheckStyleSheet(rules);
  QString again;
  size_t left = kMaxStyleSelectors;
  RebuildStyleSheet(rules, again, left);
  Check(again == rules && left == selectorsLeft);

  const QString declarations = RebuildStyleDeclarations(sheet);
  Check(!declarations.contains('{') && !declarations.contains('}') && !declarations.contains('<'));
  Check(RebuildStyleDeclarations(declarations) == declarations);
  return 0;
}
