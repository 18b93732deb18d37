/*
 * Backs two dialogs, one that edits the login sites and one for the name service and SOCKS5
 * settings, both stored in the site ini file. The site model keeps a row list and a selected
 * index: loading rebuilds both from the file, saving writes the file and loads again, and deleting
 * changes the file first and the list after. The network functions check the port fields before
 * they store or test anything, and put a rejected field back to a usable value in the caller's
 * struct. Both tests look host names up while window events run, so they can be abandoned midway.
 */
#include "quotechannel/login/site_dialogs_model.h"

#include <QString>

#include <system_error>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/ini_file.h"
#include "platform/name_lookup.h"
#include "platform/net_common.h"
#include "platform/socks5_udp.h"
#include "platform/text_codec.h"
#include "platform/udp_socket.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"

namespace qerno::channel {

namespace {

platform::IniFile SiteInfo() { return SiteInfoFile(); }

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// An empty callback is allowed; then only the closing of the program ends the wait.
bool Abandoned(const TTestAbandoned& abandoned) { return AppClosing || (abandoned && abandoned()); }

// Decides whether raw password bytes can stand as an ini value. Blanks at the end and control
// bytes are refused, since a line-based text file may not give them back.
bool SurvivesIniLine(std::string_view bytes) {
  if (bytes.empty()) return true;
  // Base64 text starts with an ASCII byte, so a high first byte keeps the negated form distinct
  // from it.
  if (static_cast<uint8_t>(bytes.front()) < 0x80) return false;
  if (bytes.back() == ' ' || bytes.back() == '\t') return false;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

// These sections share the file with the sites but hold other settings, so DeleteSite refuses
// them. The two Latin names match in any letter case, the third exactly.
bool IsReservedSection(std::string_view name) {
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  return text.compare("System", Qt::CaseInsensitive) == 0 || text.compare("OutLook", Qt::CaseInsensitive) == 0 ||
         text == QString::fromUtf8("附加");
}

// The same rule as the site-list update's, so that no way in makes a site the other refuses.
bool IsValidSiteName(std::string_view name) { return IsEditableSiteName(name); }

// Prefers the negated form and falls back to Base64 when a byte would not survive the file: a
// negated password ending in byte 0x20, for example, is stored as Base64.
std::string SiteEditorPasswordForm(std::string_view password) {
  const std::string negated = NegateStoredPassword(password);
  if (SurvivesIniLine(negated)) return negated;
  return EncodeStoredPassword(password);
}

// --- 设置站点 --------------------------------------------------------------------------------

const std::vector<TSiteListRow>& TSetupSiteModel::LoadSites() {
  // Copied by name before the rows are cleared, because a site's index may differ after the
  // reload.
  const std::string selected = SelectedName();
  auto ini = SiteInfo();
  rows_.clear();
  selected_.reset();
  for (const auto& name : ListSites(ini)) {
    rows_.push_back({name, ini.ReadString(name, "IP", ""), ini.ReadString(name, "UserName", ""),
                     ini.ReadBool(name, "UseDNS", true) ? kDnsUsed : kDnsNotUsed});
    if (name == selected) selected_ = rows_.size() - 1;
  }
  return rows_;
}

// A row past the end clears the selection. SelectedName indexes rows_ unchecked and relies on
// this.
void TSetupSiteModel::Select(std::optional<size_t> row) {
  selected_ = row && *row < rows_.size() ? row : std::nullopt;
}

std::string TSetupSiteModel::SelectedName() const { return selected_ ? rows_[*selected_].name : std::string(); }

// Reads the file again instead of the loaded row, which has no password.
std::optional<TSiteEditValues> TSetupSiteModel::ValuesOf(size_t row) const {
  if (row >= rows_.size()) return std::nullopt;
  const std::string& name = rows_[row].name;
  auto ini = SiteInfo();
  TSiteEditValues values;
  values.name = name;
  values.address = ini.ReadString(name, "IP", "");
  values.user = ini.ReadString(name, "UserName", "");
  // Either stored form: the login writes Base64, this dialog negated text.
  values.password = DecodeStoredPassword(ini.ReadBytes(name, "PassWd").value_or(""));
  values.useDns = ini.ReadBool(name, "UseDNS", true);
  return values;
}

// Saving under a new name adds a section and leaves the old one in place. The writes stop at the
// first failure, and keys written before it stay; the list is reloaded either way.
bool TSetupSiteModel::SaveSite(const TSiteEditValues& values) {
  if (!IsValidSiteName(values.name)) return false;
  bool ok = false;
  {
    // The block ends this ini object before LoadSites opens its own.
    auto ini = SiteInfo();
    ok = ini.WriteString(values.name, "IP", values.address) && ini.WriteString(values.name, "UserName", values.user) &&
         ini.WriteBytes(values.name, "PassWD", SiteEditorPasswordForm(values.password)) &&
         ini.WriteBool(values.name, "UseDNS", values.useDns);
  }
  LoadSites();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].name == values.name) selected_ = i;
  return ok;
}

bool TSetupSiteModel::DeleteSite(size_t row) {
  if (row >= rows_.size() || IsReservedSection(rows_[row].name)) return false;
  if (!SiteInfo().EraseSection(rows_[row].name)) return false;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  // Rows after the erased one move up, so a kept index could point at another site: with row 1
  // erased, the old row 2 is now row 1.
  selected_.reset();
  return true;
}

// --- 网络设置 --------------------------------------------------------------------------------

TNetworkFields LoadNetworkFields() {
  auto ini = SiteInfo();
  TNetworkFields fields;
  fields.dnsHost = ini.ReadString(kSystemSection, "DNSHost", "");
  fields.dnsPort = ini.ReadString(kSystemSection, "DNSPort", "");
  fields.sock5Host = ini.ReadString(kSystemSection, "Sock5Host", "");
  fields.sock5Port = ini.ReadString(kSystemSection, "Sock5Port", kDefaultSock5PortText);
  fields.sock5User = ini.ReadString(kSystemSection, "Sock5UserName", "");
  fields.sock5Password = ini.ReadString(kSystemSection, "Sock5Password", "");
  fields.sock5Enabled = ini.ReadBool(kSystemSection, "Sock5Enabed", false);
  return fields;
}

// Blanks alone count as empty, so the caller decides whether they pass.
bool IsPortField(std::string_view text, bool emptyAllowed) {
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return emptyAllowed;
  return platform::ParsePort(trimmed).has_value();
}

// Returns an empty string on success, otherwise the error text. Both ports are checked before the
// first write, so a bad one leaves the file untouched.
std::string SaveNetworkFields(TNetworkFields& fields) {
  if (!IsPortField(fields.dnsPort, true)) {
    fields.dnsPort.clear();
    return kPortErrorText;
  }
  if (!IsPortField(fields.sock5Port, false)) {
    fields.sock5Port = kDefaultSock5PortText;
    return kPortErrorText;
  }
  {
    auto ini = SiteInfo();
    ini.WriteString(kSystemSection, "DNSHost", Trimmed(fields.dnsHost));
    ini.WriteString(kSystemSection, "DNSPort", Trimmed(fields.dnsPort));
    ini.WriteString(kSystemSection, "Sock5Host", Trimmed(fields.sock5Host));
    ini.WriteString(kSystemSection, "Sock5Port", Trimmed(fields.sock5Port));
    // User and password are stored untrimmed, as blanks may belong to them.
    ini.WriteString(kSystemSection, "Sock5UserName", fields.sock5User);
    ini.WriteString(kSystemSection, "Sock5Password", fields.sock5Password);
    ini.WriteBool(kSystemSection, "Sock5Enabed", fields.sock5Enabled);
  }
  return {};
}

TProxyTestResult TestProxy(TNetworkFields& fields, int timeoutMs, const TTestAbandoned& abandoned) {
  TProxyTestResult result;
  if (!IsPortField(fields.sock5Port, true)) {
    fields.sock5Port = kDefaultSock5PortText;
    result.portError = true;
    result.text = kPortErrorText;
    return result;
  }
  const std::string host = Trimmed(fields.sock5Host);
  platform::ProxySettings proxy;
  proxy.kind = platform::ProxyKind::kSocks5;
  proxy.host = host;
  // An empty port passed the check above and becomes the default here.
  proxy.port = platform::ParsePort(Trimmed(fields.sock5Port)).value_or(kDefaultSocks5Port);
  proxy.user = fields.sock5User;
  proxy.password = fields.sock5User.empty() ? std::string() : fields.sock5Password;
  // Set before the test and kept whatever its result, with the host name as typed; only the local
  // copy gets the looked-up address.
  DataProxy = proxy;

  bool granted = false;
  if (!host.empty()) {
    // A name is looked up with window messages running, then the association gets the
    // address: a name server that does not answer must not hold the window.
    platform::ProxySettings resolved = proxy;
    const auto address = platform::LookUpWhileEventsRun(host, [&] { return Abandoned(abandoned); });
    if (address.stopped) {
      result.abandoned = true;
      return result;
    }
    platform::UdpSocket local;
    // Port 0 lets the system pick a free port, which is then named to the proxy for the
    // association.
    if (address.address && local.Bind(0, 0).ok()) {
      resolved.host = platform::Ipv4ToText(*address.address);
      platform::Socks5UdpAssociation association;
      granted = association.Open(resolved, local.LocalPort(), timeoutMs).ok();
      association.Close();
    }
  }
  result.supported = granted;
  result.text = host + (granted ? "支持代理" : "连接失败！");
  return result;
}

struct TNameServiceTest::Impl {
  platform::UdpSocket socket;
  // Where the last probe went: only that address and port answer for the name service.
  platform::Ipv4Endpoint asked;
};

TNameServiceTest::TNameServiceTest() : impl_(new Impl) {
  impl_->socket.SetReceiveHandler([this](const platform::UdpDatagram& datagram) {
    // A zero port counts as no probe sent yet.
    if (impl_->asked.port == 0 || !(datagram.from == impl_->asked)) return;
    if (handler_) handler_(platform::Ipv4ToText(datagram.from.address));
  });
}

TNameServiceTest::~TNameServiceTest() = default;

// An empty result means the probe went out or the lookup was abandoned; an answer arrives later
// through the handler.
std::string TNameServiceTest::Send(TNetworkFields& fields, const TTestAbandoned& abandoned) {
  if (!IsPortField(fields.dnsPort, false)) {
    fields.dnsPort.clear();
    return kPortErrorText;
  }
  // The check above refused empty and invalid text, so the port has a value when it is used below.
  const auto port = platform::ParsePort(Trimmed(fields.dnsPort));
  // Window messages keep running while a name is looked up.
  const auto address =
      platform::LookUpWhileEventsRun(Trimmed(fields.dnsHost), [&] { return Abandoned(abandoned); });
  if (address.stopped) return {};
  if (!address.address) return "DNS地址无效";
  // The socket is bound once and reused by later probes.
  if (!impl_->socket.IsBound() && !impl_->socket.Bind(0, 0).ok()) return "UDP端口无法打开";
  // Set before sending, so that the reply matches; replies from a previously asked endpoint are
  // dropped from here on.
  impl_->asked = {*address.address, *port};
  impl_->socket.SendTo(impl_->asked, kNameServiceProbe);
  return {};
}

}  // namespace qerno::channel
