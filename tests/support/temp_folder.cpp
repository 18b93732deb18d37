/*
 * Makes the folder a test writes its files in and removes it with the object, and finds the source
 * tree for fixtures.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace qerno::test {

TempFolder::TempFolder() {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() / ("qerno-test-" + std::to_string(rd()));
    // False means that the name is already taken, so another is drawn; any other failure throws.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The overload with an error code does not throw, as a destructor must not.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::Write(const std::string& relative, const std::string& bytes) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string TempFolder::Read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path SourceDir() {
  // The variable wins over the path this file was compiled under.
  if (const char* s = std::getenv("QERNO_SOURCE_DIR")) return s;
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

}  // namespace qerno::test
