#include "service20/ipv4.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <optional>

#include "service20/service_utils.h"

namespace qerno::service {
namespace {

// A plain decimal number of one to three digits. Leading zeros read as decimal here and in
// IPTextToAddr alike, so "010" is ten in both.
std::optional<int> ParsePart(std::string_view part) {
  if (part.empty() || part.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The four parts of a dotted quad, each 0..255.
std::optional<std::array<int, 4>> ParseQuad(std::string_view text) {
  std::string rest(text);
  std::array<int, 4> parts{};
  for (int i = 0; i < 3; ++i) {
    if (rest.find('.') == std::string::npos) return std::nullopt;
    const auto part = ParsePart(CutAtSeparator(true, ".", rest));
    if (!part || *part > 255) return std::nullopt;
    parts[static_cast<size_t>(i)] = *part;
  }
  // The whole remainder after the third dot is the last part, so a fifth part fails here.
  const auto last = ParsePart(rest);
  if (!last || *last > 255) return std::nullopt;
  parts[3] = *last;
  return parts;
}

}  // namespace

bool IsValidIPv4(std::string_view text) {
  const auto parts = ParseQuad(text);
  return parts && (*parts)[0] >= 1 && (*parts)[3] >= 1 && (*parts)[3] <= 254;
}

uint32_t IPTextToAddr(std::string_view text) {
  const auto parts = ParseQuad(text);
  if (!parts) return 0xFFFFFFFFu;
  const uint8_t bytes[4] = {static_cast<uint8_t>((*parts)[0]), static_cast<uint8_t>((*parts)[1]),
                            static_cast<uint8_t>((*parts)[2]), static_cast<uint8_t>((*parts)[3])};
  uint32_t address = 0;
  std::memcpy(&address, bytes, 4);
  return address;
}

std::string AddrToIPText(uint32_t address) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address, 4);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

bool ResolveHostAddresses(const std::string& hostName, std::vector<std::string>* list,
                          bool asText) {
  if (list == nullptr || hostName.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    sockaddr_in in{};
    std::memcpy(&in, entry->ai_addr, sizeof in);
    const uint32_t address = in.sin_addr.s_addr;
    std::string text;
    if (asText) {
      text = AddrToIPText(address);
    } else {
      uint8_t bytes[4];
      std::memcpy(bytes, &address, 4);
      const uint32_t littleEndian = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                    uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
      text = std::to_string(static_cast<int32_t>(littleEndian));
    }
    // The resolver repeats an address once per socket type; keep each once.
    bool seen = false;
    for (const auto& known : addresses) seen = seen || known == text;
    if (!seen) addresses.push_back(std::move(text));
  }
  ::freeaddrinfo(found);
  list->swap(addresses);
  return true;
}

}  // namespace qerno::service
