#pragma once
#include <filesystem>
#include <string>

namespace qerno::test {

// A fresh folder below the system's temporary folder, removed with everything in it
// when the object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes bytes to a file below the folder, creating its parent folders.
  std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;
  // Reads a whole file below the folder; empty when it does not exist.
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The folder of the source tree, for fixtures committed with the tests.
std::filesystem::path SourceDir();

}  // namespace qerno::test
