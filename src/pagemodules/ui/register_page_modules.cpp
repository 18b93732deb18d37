#include "pagemodules/ui/register_page_modules.h"

namespace qerno::pagemodules {

void RegisterPageModules() {
  // Each module kind registers itself here with mainwin::RegisterLayoutModuleKind.
}

}  // namespace qerno::pagemodules
