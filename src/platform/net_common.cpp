/*
 * Turns text into IPv4 addresses and ports, and addresses back into text. Addresses are host-order
 * numbers throughout, so the one byte-order conversion sits where the resolver's answer is read. A
 * host is first tried as dotted text; what fails that but passes a length and NUL check goes to
 * the blocking system lookup. Failure comes back as nullopt with no reason given.
 */
#include "platform/net_common.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace qerno::platform {

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  uint32_t address = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    uint32_t value = 0;
    // Stopping after three digits keeps value at 999 or less; a fourth digit is caught by the
    // check after the loop.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || value > 255) return std::nullopt;
    if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return std::nullopt;
    address = (address << 8) | value;
  }
  if (pos != text.size()) return std::nullopt;
  return address;
}

std::string Ipv4ToText(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<uint32_t> ResolveIpv4(std::string_view host) {
  if (auto dotted = ParseIpv4(host)) return dotted;
  // Names longer than DNS allows, or with embedded NULs, never reach the resolver.
  if (host.empty() || host.size() > 253 || host.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return ResolveIpv4Name(std::string(host).c_str());
}

std::optional<uint32_t> ResolveIpv4Name(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return std::nullopt;
  std::optional<uint32_t> result;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sin{};
      // Copied out rather than cast, which avoids alignment and aliasing trouble with the generic
      // sockaddr.
      std::memcpy(&sin, a->ai_addr, sizeof sin);
      result = ntohl(sin.sin_addr.s_addr);
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
  // Five digits reach 99999 at most, so value can't wrap before the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace qerno::platform
