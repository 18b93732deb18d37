#pragma once
// The default page set a new program folder gets: the built-in pages as layout files below
// "模块" (the file store) and the same layouts as "qerno.reg" (imported into the registry
// store at its first start). The readable source is resources/pages/.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qerno::mainwin {

// One file of the set: its path below the program folder with '/' separators, and its
// text (UTF-8; installed in GBK).
struct TDefaultPageFile {
  const char* Path;
  const char* Text;
};
std::span<const TDefaultPageFile> DefaultPageFiles();

// The label boards' layouts of the set, in the boards' stored form: "labelcfg.dat" (73
// places, x and y as little-endian int32) and "LabelLine.dat" (six int32) below "futures"
// and "stock". Without them a board shows the name and code alone.
struct TDefaultBoardFile {
  std::string Path;   // below the program folder, '/' separators
  std::string Bytes;  // the file as stored
};
std::vector<TDefaultBoardFile> DefaultBoardFiles();

// The registry export of the set (GBK bytes, the INI form that "qerno.reg" takes), with
// every layout under the screen set "1024*768".
std::string DefaultPagesRegistryExport();

struct TDefaultPagesInstall {
  int FilesWritten = 0;
  bool PageListWritten = false;      // the set was installed
  bool RegistryFileWritten = false;  // "qerno.reg" was missing and is now written
  int BoardFilesWritten = 0;
  bool Ok = true;                    // false when a missing file could not be written
};

// Installs what of the set is missing: the layout files and, last, "模块\模块.ini" when
// that list is missing (an existing list means the user's own pages, which are never
// touched); "qerno.reg" when it is missing; a family's board layout when its folder holds
// neither file (a board that was saved has both, and a half is never completed). A "模块"
// that is a link is left alone.
TDefaultPagesInstall InstallDefaultPages(const std::filesystem::path& programFolder);

}  // namespace qerno::mainwin
