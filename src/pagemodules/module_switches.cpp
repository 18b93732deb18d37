/*
 * Holds the one set of switches the page modules share and fills its flags from the settings file;
 * a missing entry turns its flag off.
 */
#include "pagemodules/module_switches.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"

namespace qerno::pagemodules {

TModuleSwitches& ModuleSwitches() {
  static TModuleSwitches switches;
  return switches;
}

// OrderRowsMarked is not touched, so a hook set earlier survives a second read.
void ReadModuleSwitches() {
  const platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
  TModuleSwitches& s = ModuleSwitches();
  s.FileSYSMode = ini.ReadBool("System", "FileSYSMode", false);
  s.LabelCfg_Enabled = ini.ReadBool("System", "LabelCfg_Enabled", false);
  s.alas = ini.ReadBool("System", "alas", false);
  s.alasNoShow = ini.ReadBool("System", "alasNoShow", false);
  s.OpenFlatVolX2 = ini.ReadBool("System", "OpenFlatVolX2", false);
  s.NoShowReportHint = ini.ReadBool("System", "NoShowReportHint", false);
}

}  // namespace qerno::pagemodules
