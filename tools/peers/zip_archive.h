#pragma once
// Zip archives made in memory, for the reference files and notices the 2.0 peers send.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qerno::peers {

// An archive holding the members in order (name, bytes), deflated unless stored is set.
std::vector<uint8_t> MakeZipArchive(const std::vector<std::pair<std::string, std::string>>& members,
                                    bool stored = false);

}  // namespace qerno::peers
