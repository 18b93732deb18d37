#pragma once
// The default indicator library: the definitions and indicator sets a new program folder
// gets, so that its charts work before anyone has edited a formula. Its readable source
// is resources/indicators/library.txt; tools/gen/gen_indicators compiles it into the
// tables this library carries.
#include <filesystem>
#include <string>
#include <vector>

#include "charts/indicator_set.h"
#include "quotechannel/store/indicator_def.h"

namespace qerno::charts {

struct TDefaultSet {
  std::string Name;  // the file name without ".zb"
  std::vector<TIndicatorLine> Lines;
};

// The definition table of the library (entries it does not use are free).
channel::TIndicatorTable DefaultIndicatorTable();
// The sets of the library, every line visible.
std::vector<TDefaultSet> DefaultIndicatorSets();

struct TLibraryInstall {
  bool DefinitionsWritten = false;  // "SysFunc.Dat" was missing and is now written
  int SetsWritten = 0;              // sets in the new "指标" folder (all of them or none)
  bool Ok = true;                   // false when a file that was missing could not be written
};

// Installs into a program folder what of the library is missing: "SysFunc.Dat" when that
// file is missing, and every set (".zb" and ".Visible") when the folder "指标" is missing.
// Files that exist are never touched, so a user's own definitions and sets survive; call
// it before the store loads the definition table.
TLibraryInstall InstallDefaultLibrary(const std::filesystem::path& programFolder);

}  // namespace qerno::charts
