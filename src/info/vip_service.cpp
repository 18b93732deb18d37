/*
 * Keeps a VIP account in an INI file and prepares the web check of it. Load fills the account and
 * takes a default address for each key the file lacks; Save writes the name, the flag and the
 * password entry, but not the addresses. VipCheckUrl turns the account into a query URL, and
 * ParseVipReply sorts the service's answer by its first character. Passwords are UTF-8 in memory
 * but GBK in the file and under the digest, so both directions convert.
 */
#include "info/vip_service.h"

#include <openssl/evp.h>

#include <cctype>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::info {

namespace {
constexpr char kVipSection[] = "VIP";
constexpr char kUrlSection[] = "Url";
// The service's host is a deployment value; the defaults use https.
constexpr char kDefaultHost[] = "https://vip.example.net";
constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

}  // namespace

bool IsHttpsUrl(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// The values fill TVipUrls by position, so their order must follow the member order. The find
// address ends in "query=" because VipCheckUrl appends the query text directly.
TVipUrls DefaultVipUrls() {
  const std::string host = kDefaultHost;
  return {host + "/dx/upfiles.php", host + "/dx/downfiles.php", host + "/dx/dx_sys.php", host + "/dx/query?query=",
          host + "/dx/dx_dzhq.php", host + "/dx/dx_dhcj.php", host + "/dx/dx_dxyj.php"};
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3F gives "3F", so the 16 bytes of MD5 give 32 digits.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

TVipReply ParseVipReply(std::string_view body) {
  const std::string_view trimmed = channel::TrimText(body);
  // front() needs at least one character, so an empty or blank body is settled here.
  if (trimmed.empty()) return TVipReply::kError;
  switch (trimmed.front()) {
    case '6': return TVipReply::kAccepted;
    case '0': return TVipReply::kNoAccount;
    case '1': return TVipReply::kWrongPassword;
    case '2': return TVipReply::kNotVip;
    default: return TVipReply::kError;
  }
}

void TVipAccount::Load() {
  const platform::IniFile ini(platform::AppPath(kVipFile));
  user = ini.ReadString(kVipSection, "UserName", "");
  const std::string stored = ini.ReadString(kVipSection, "PassWord", "");
  const std::optional<std::string> decoded = stored.empty() ? std::nullopt : platform::Base64Decode(stored);
  // The decoded bytes are GBK; a missing or undecodable entry gives an empty password, which
  // VipCheckUrl refuses.
  password = decoded ? platform::GbkToUtf8(*decoded) : std::string();
  savePassword = ini.ReadBool(kVipSection, "SavePassword", false);
  const TVipUrls defaults = DefaultVipUrls();
  urls.fileUp = ini.ReadString(kUrlSection, "FileUP", defaults.fileUp);
  urls.fileDown = ini.ReadString(kUrlSection, "FileDown", defaults.fileDown);
  urls.reg = ini.ReadString(kUrlSection, "Reg", defaults.reg);
  urls.find = ini.ReadString(kUrlSection, "Find", defaults.find);
  urls.market = ini.ReadString(kUrlSection, "Market", defaults.market);
  urls.telFindPrice = ini.ReadString(kUrlSection, "TelFindPrice", defaults.telFindPrice);
  urls.marketAlert = ini.ReadString(kUrlSection, "MarketAlert", defaults.marketAlert);
}

bool TVipAccount::Save() const {
  // The password's Base64 form is kept for the file's sake; the file is its owner's alone.
  platform::IniFile ini(platform::AppPath(kVipFile), kOwnerOnly);
  bool written = ini.WriteString(kVipSection, "UserName", user);
  // The write stands left of && so that it still runs after an earlier one failed; the result is
  // true only if all three succeeded.
  written = ini.WriteBool(kVipSection, "SavePassword", savePassword) && written;
  // With savePassword off an empty entry is written, which replaces a password stored earlier.
  const std::string stored = savePassword ? platform::Base64Encode(platform::Utf8ToGbk(password), false) : std::string();
  return ini.WriteString(kVipSection, "PassWord", stored) && written;
}

std::optional<std::string> VipCheckUrl(const TVipAccount& account, int service, std::string& refusal,
                                       bool requireHttps) {
  if (account.user.empty()) {
    refusal = "VIP帐号未设置";
    return std::nullopt;
  }
  if (account.password.empty()) {
    refusal = "VIP密码未设置";
    return std::nullopt;
  }
  if (requireHttps && !IsHttpsUrl(account.urls.find)) {
    refusal = "VIP服务地址不是https，帐号不能明文发送";
    return std::nullopt;
  }
  // The digest covers the GBK bytes; for a password with Chinese characters the UTF-8 bytes would
  // give a different one.
  std::string digest = Md5Hex(platform::Utf8ToGbk(account.password));
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only the name is percent-encoded. User 123 and service 2 give "123|", the lower-case digest
  // and "|2" after the address.
  return account.urls.find + platform::PercentEncode(platform::Utf8ToGbk(account.user)) + "|" + digest + "|" +
         std::to_string(service);
}

}  // namespace qerno::info
