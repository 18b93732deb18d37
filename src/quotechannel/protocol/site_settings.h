#pragma once
// The sites of "SiteInfo.ini" and the network keys of its [System] section: what the login
// reads at each press of 连接, the stored passwords, and the name-service look-up of a
// site's address.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_common.h"

namespace qerno::platform {
class IniFile;
class IniReadWrite;
class MemIniFile;
}

namespace qerno::channel {

inline constexpr char kSiteInfoFile[] = "SiteInfo.ini";
inline constexpr char kSystemSection[] = "System";
inline constexpr uint16_t kDefaultSocks5Port = 1080;
inline constexpr int kNameServiceTimeoutMs = 5000;
// "SiteInfo.ini" holds recoverable passwords: every write leaves it readable by its owner
// only, whatever mode it had.
inline constexpr std::filesystem::perms kSiteInfoMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// "SiteInfo.ini" of the program folder, the only ways to open it: writes through it give
// the file kSiteInfoMode. The first writes at once, the second at UpdateFile.
platform::IniFile SiteInfoFile();
platform::MemIniFile SiteInfoInMemory();

// Every section but "System", "OutLook" and "附加" (in any letter case) is a site.
bool IsSiteSection(std::string_view name);
// The site sections in file order.
std::vector<std::string> ListSites(const platform::IniReadWrite& ini);

struct TSiteSettings {
  std::string Name;
  std::string IP;
  std::string UserName;
  std::string Password;  // decoded: the bytes the login sends
  bool UseDNS = false;
  bool NewMode = false;
  uint16_t UdpPort = 1324;
  uint16_t TcpPort = 6845;     // the data port in use: Tcp, or NewTcp in NewMode
  uint16_t TextPort = 6840;
  int32_t CompanyId = -1;
  std::string Tel;
};

// Reads one site section. A port key that is present but not a number 1..65535 refuses
// the site with a status text; a missing or empty one takes its default.
struct TSiteLoad {
  std::optional<TSiteSettings> site;
  std::string error;  // status text when site is empty
};
TSiteLoad LoadSite(const platform::IniReadWrite& ini, std::string_view name);

// Passwords are bytes from the file to the login datagram: GBK for what was typed here,
// but any bytes another tool stored are sent as they are, never passed through a text
// conversion that would change them.
//
// The stored form of a password: a first byte of 128 or more marks byte-negated bytes,
// any other value is Base64. Gives the password's bytes; a value that decodes to nothing
// usable gives "".
std::string DecodeStoredPassword(std::string_view stored);
// Base64 of the password's bytes without '=' padding, as the login writes it.
std::string EncodeStoredPassword(std::string_view password);
// The password's bytes negated, as the site editor writes it.
std::string NegateStoredPassword(std::string_view password);
// The password as an edit field shows it (UTF-8).
std::string PasswordText(std::string_view password);
// The bytes of what an edit field holds when it was showing `shown`: those same bytes
// while the text is unchanged (a password that is not GBK would not survive the way back
// from its text), else the GBK bytes of the text.
std::string PasswordBytes(std::string_view text, std::string_view shown);

// The network keys of [System].
struct TNetworkSettings {
  bool Socks5Enabled = false;
  std::string Socks5Host;
  uint16_t Socks5Port = kDefaultSocks5Port;
  std::string Socks5User;
  std::string Socks5Password;
  std::string DnsHost;
  std::optional<uint16_t> DnsPort;  // empty when the key is empty or not a port
  std::string DnsPortText;
};
struct TNetworkLoad {
  std::optional<TNetworkSettings> settings;
  std::string error;  // status text when settings is empty
};
TNetworkLoad LoadNetworkSettings(const platform::IniReadWrite& ini);

// The proxy every TCP connection of the data channel uses; set at each press of 连接.
extern platform::ProxySettings DataProxy;
platform::ProxySettings ProxyOf(const TNetworkSettings& settings);

// The folder of a site's data: program folder + the site name, only when the name is a
// safe single path component.
std::optional<std::filesystem::path> SiteDataFolder(std::string_view siteName);

// The address in a name-service reply: the second ";"-separated field, blanks trimmed, up
// to its first ":", accepted only as a whole dotted IPv4 address in its canonical spelling
// (no leading zeros) that can be a site: not in 0.0.0.0/8, nor multicast, reserved or
// broadcast (224.0.0.0 and above).
std::optional<std::string> ParseNameServiceReply(std::string_view reply);

struct TResolvedAddress {
  std::string address;        // the address to log in to
  bool fromNameService = false;  // true: write it to the site's IP once a login succeeded
  std::string error;          // status text: the name service is configured wrongly
  bool abandoned = false;     // the program ends, or `stop` held: the login goes no further
};
// Asks the name service for the site's address when DnsHost is set (and the site uses
// it); otherwise, on no answer or an unusable one, keeps `address`. Takes up to timeoutMs
// in all, the lookup of DnsHost when it is a name included; window messages keep running
// meanwhile, so the caller must be ready for what they do (see platform::RunEventsUntil).
// `stop`, when set, is asked every few milliseconds and ends the wait as the end of the
// program does.
TResolvedAddress ResolveSiteAddress(const TNetworkSettings& settings, bool useDns,
                                    std::string_view siteName, std::string_view address,
                                    int timeoutMs = kNameServiceTimeoutMs,
                                    const std::function<bool()>& stop = {});
// Writes an address the name service gave as the site's IP.
bool CommitResolvedAddress(platform::IniReadWrite& ini, std::string_view siteName,
                           std::string_view address);

}  // namespace qerno::channel
