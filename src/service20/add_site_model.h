#pragma once
// The small dialog that adds or changes a site of the login window: the checks of its OK.
#include <cstdint>
#include <string>

namespace qerno::service {

inline constexpr int kSitePortMin = 1;
inline constexpr int kSitePortMax = 65534;

struct TAddSiteModel {
  enum class TProblem { kNone, kName, kIp };

  std::string name;
  std::string ip;
  int port = 443;

  // What keeps OK from closing the dialog: an empty (trimmed) name, then an address that
  // is no dotted IPv4 address.
  TProblem Check() const;
  static const char* ProblemText(TProblem problem);
  // The trimmed texts Execute hands back.
  std::string TrimmedName() const;
  std::string TrimmedIp() const;
};

}  // namespace qerno::service
