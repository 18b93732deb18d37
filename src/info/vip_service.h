#pragma once
// The VIP web service without its widgets: the account kept in "QNVIP.INI" (owner-readable
// only), the service's addresses, and the account check, which sends the account and the
// MD5 digest of the password over https only.
#include <optional>
#include <string>
#include <string_view>

namespace qerno::info {

inline constexpr char kVipFile[] = "QNVIP.INI";
inline constexpr int kVipTimeoutMs = 15'000;
inline constexpr int kVipConnectTimeoutMs = 10'000;
inline constexpr size_t kVipReplyMaxBytes = 64 * 1024;
inline constexpr size_t kMaxUploadBytes = 1 << 20;
// Service numbers of the account check.
inline constexpr int kVipMarket = 1, kVipTelFindPrice = 2, kVipMarketAlert = 3, kVipUpload = 9;

struct TVipUrls {
  std::string fileUp, fileDown, reg, find, market, telFindPrice, marketAlert;
};
TVipUrls DefaultVipUrls();

// MD5 (RFC 1321) of bytes as 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

enum class TVipReply { kAccepted, kNoAccount, kWrongPassword, kNotVip, kError };
// The first character of the trimmed reply decides.
TVipReply ParseVipReply(std::string_view body);

struct TVipAccount {
  std::string user;      // the mobile number, as typed
  std::string password;  // UTF-8, as typed
  bool savePassword = false;
  TVipUrls urls = DefaultVipUrls();

  // "QNVIP.INI": a stored password that is no Base64 reads as none.
  void Load();
  // 确认设置: the password is kept only when savePassword is set; the file stays its owner's.
  bool Save() const;
};

// The check's URL for a service number, or nullopt with the reason: no account, no
// password, or an address that is not https (the digest would travel in the clear).
// requireHttps is off only for loopback test services, which speak plain HTTP.
std::optional<std::string> VipCheckUrl(const TVipAccount& account, int service, std::string& refusal,
                                       bool requireHttps = true);
bool IsHttpsUrl(std::string_view url);

}  // namespace qerno::info
