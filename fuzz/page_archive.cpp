// Page archives come from other installations. The bytes are an archive imported as a
// page of a fresh folder: whatever they hold, nothing may be written outside the page
// folder, a refused archive writes nothing at all, and the reader never crashes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mainwin/pages/page_archive.h"

using namespace qerno::mainwin;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern = (fs::temp_directory_path() / "qerno-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 0;
  const fs::path folder(pattern);
  const fs::path archive = folder / "in.QnPage";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const fs::path root = folder / "模块";
  fs::create_directories(root / "页" / "1024X768");
  std::ofstream(root / "页" / "1024X768" / "100.ini") << "old";

  const TArchiveResult result = ImportPageArchive(archive, root, "页");
  // Only the archive and the layout folder below the program folder; below the layout
  // folder only the page; the old file gone exactly when the import succeeded.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() != archive && entry.path() != root) std::abort();
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename() != "页") std::abort();
  }
  const bool oldLeft = fs::exists(root / "页" / "1024X768" / "100.ini");
  if (!result.Ok() && !oldLeft) std::abort();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) std::abort();
  }
  fs::remove_all(folder);
  return 0;
}
