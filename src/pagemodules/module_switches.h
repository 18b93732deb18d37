#pragma once
// The "SiteInfo.ini" [System] switches that the small page modules read, kept in one place
// so tests set them without a settings file.
#include <functional>

namespace qerno::pagemodules {

struct TModuleSwitches {
  bool FileSYSMode = false;       // module settings in INI files below "模块"
  bool LabelCfg_Enabled = false;  // a right click on a label board opens its dialog
  bool alas = false;              // label boards show the trade code rather than the code
  bool alasNoShow = false;        // label boards show no code at all
  bool OpenFlatVolX2 = false;     // tick lists count opened and closed lots on both sides
  bool NoShowReportHint = false;  // tick lists keep their open and close columns
  // While an order program is attached or the order panel is ready, the bid and ask rows
  // of the label boards stand out; nothing tells the modules so when it is empty.
  std::function<bool()> OrderRowsMarked;
};

TModuleSwitches& ModuleSwitches();
// Reads the switches from "SiteInfo.ini" of the program folder.
void ReadModuleSwitches();

}  // namespace qerno::pagemodules
