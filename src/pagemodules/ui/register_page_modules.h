#pragma once
// Registers the page modules of this library as the module kinds the stored layouts name.

namespace qerno::pagemodules {

void RegisterPageModules();

}  // namespace qerno::pagemodules
