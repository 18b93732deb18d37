#pragma once
// The site setup dialogs without their widgets: the site list of 设置站点 (TfrmSetupSite),
// the values of 站点编辑 (TfrmSiteEdit) and the network keys of 网络设置 (TfrmNetWorkSetup)
// with its name-service and proxy tests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::channel {

inline constexpr char kDnsUsed[] = "使用";
inline constexpr char kDnsNotUsed[] = "禁止";
inline constexpr char kDefaultSock5PortText[] = "1080";
inline constexpr char kPortErrorText[] = "端口必须是1到65535之间的数字";
inline constexpr char kSiteNameErrorText[] =
    "站点名称不能是System、OutLook或附加，也不能含有]、/、\\、:或控制字符";
inline constexpr char kNameServiceProbe[] = "0;test";
inline constexpr int kProxyTestTimeoutMs = 5000;

// The sections of "SiteInfo.ini" that are never sites, in any spelling.
bool IsReservedSection(std::string_view name);
// Whether a typed name may become a site: not reserved, no "]" (it would end the section
// header), and a safe single path component (it names the site's data folder). Names are
// used as typed; surrounding blanks are refused rather than silently trimmed.
bool IsValidSiteName(std::string_view name);

// The stored form of a password the site editor writes: its bytes negated, unless that
// form would not survive the file (a line break, a control character or a blank at either
// end, or a first byte below 0x80, which reads back as Base64); then Base64 without padding.
std::string SiteEditorPasswordForm(std::string_view password);

struct TSiteEditValues {
  std::string name;
  std::string address;
  std::string user;
  std::string password;  // bytes (see DecodeStoredPassword)
  bool useDns = false;
};

struct TSiteListRow {
  std::string name;
  std::string address;
  std::string user;
  std::string dns;  // "使用" or "禁止"
};

class TSetupSiteModel {
 public:
  // TfrmSetupSite.LoadSites: one row per site section, in file order.
  const std::vector<TSiteListRow>& LoadSites();
  const std::vector<TSiteListRow>& Rows() const { return rows_; }

  std::optional<size_t> Selected() const { return selected_; }
  void Select(std::optional<size_t> row);
  // The site selected when the dialog closes; empty when none.
  std::string SelectedName() const;

  // The edit dialog filled from a row's section.
  std::optional<TSiteEditValues> ValuesOf(size_t row) const;

  // OK of the edit dialog, for a new site or an edited one: the four keys written under
  // the name now in the dialog (a changed name makes a new section and keeps the old one)
  // and the list read again. Nothing is written for an empty or refused name; false then.
  bool SaveSite(const TSiteEditValues& values);
  // 删除站点: the row's section erased; never one of the reserved sections.
  bool DeleteSite(size_t row);

 private:
  std::vector<TSiteListRow> rows_;
  std::optional<size_t> selected_;
};

// The fields of 网络设置, as text, the way the dialog shows them.
struct TNetworkFields {
  std::string dnsHost;
  std::string dnsPort;
  bool sock5Enabled = false;
  std::string sock5Host;
  std::string sock5Port = kDefaultSock5PortText;
  std::string sock5User;
  std::string sock5Password;
};

// The seven keys of [System] as the dialog fills them on activation.
TNetworkFields LoadNetworkFields();

// A port field checked: empty is allowed where `emptyAllowed`, else 1..65535 in decimal.
bool IsPortField(std::string_view text, bool emptyAllowed);

// 保存: every port field is checked first. A bad one is put back to its default in
// `fields` and its message returned, and nothing is written; empty when all was written.
std::string SaveNetworkFields(TNetworkFields& fields);

struct TProxyTestResult {
  bool supported = false;
  std::string text;  // "<host>支持代理" or "<host>连接失败！", or the port message
  bool portError = false;
  bool abandoned = false;  // given up before it had a result (see `abandoned`): nothing to report
};
// What ends a test of the dialog early, asked while the test waits with window messages
// running: the dialog was closed. The end of the program always does.
using TTestAbandoned = std::function<bool()>;
// 测试 of the proxy: the fields become the data channel's proxy settings until the next
// 连接 reads them again; the proxy is supported when it grants the UDP association the
// login needs (a TCP connection alone proves nothing for the datagrams). A bad port field is
// put back to 1080 and reported, and nothing is tried.
TProxyTestResult TestProxy(TNetworkFields& fields, int timeoutMs = kProxyTestTimeoutMs,
                           const TTestAbandoned& abandoned = {});

// 测试 of the name service: "0;test" from the dialog's own UDP socket; every reply from
// the address and port asked is reported with that address. No reply: nothing.
class TNameServiceTest {
 public:
  using ReplyHandler = std::function<void(const std::string& fromAddress)>;
  TNameServiceTest();
  ~TNameServiceTest();
  TNameServiceTest(const TNameServiceTest&) = delete;
  TNameServiceTest& operator=(const TNameServiceTest&) = delete;

  void SetReplyHandler(ReplyHandler handler) { handler_ = std::move(handler); }
  // Sends the probe. A bad port field is put back to its default (empty) and its message
  // returned; an address that does not resolve gives a message too; empty when sent, and
  // when `abandoned` came before the address was known (nothing is sent then).
  std::string Send(TNetworkFields& fields, const TTestAbandoned& abandoned = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ReplyHandler handler_;
};

}  // namespace qerno::channel
