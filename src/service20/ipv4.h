#pragma once
// IPv4 address texts of the 2.0 transports and the site dialog.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::service {

// Dotted decimal with four parts: the first 1..255, the second and third 0..255, the last
// 1..254. Parts are decimal numbers of at most three digits (leading zeros count as
// decimal); anything else (empty, signs, letters, longer numbers, a fifth part) is invalid.
bool IsValidIPv4(std::string_view text);

// The address in network byte order (its first part in the lowest byte in memory);
// 0xFFFFFFFF for a text that is not a dotted quad of 0..255 parts as IsValidIPv4 reads them.
uint32_t IPTextToAddr(std::string_view text);
std::string AddrToIPText(uint32_t address);

// Replaces the list with the host's IPv4 addresses in the resolver's order: dotted text, or
// (asText false) the signed decimal text of the network-order value. False when list is
// null or the name does not resolve; the list is left alone then.
bool ResolveHostAddresses(const std::string& hostName, std::vector<std::string>* list,
                          bool asText);

}  // namespace qerno::service
