#include "quotechannel/protocol/site_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/login/login_fixture.h"
#include "quotechannel/store/program_files.h"
#include "support/deadline_scale.h"
#include "support/stalled_resolver.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// A name service on loopback that answers every query with a fixed text (or not at all)
// and counts the queries; it stops by itself after a few seconds at most.
class NameService {
 public:
  explicit NameService(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~NameService() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  int Queries() const { return queries_; }
  std::string LastQuery() const { return lastQuery_; }

 private:
  void Serve() {
    // Five seconds of an idle machine's time, then the server goes quiet by itself.
    qerno::test::WaitBudget quiet{std::chrono::milliseconds(5000)};
    while (!quiet.Spent() && !stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 25) <= 0) continue;
      char buffer[512];
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) continue;
      lastQuery_.assign(buffer, static_cast<size_t>(n));
      ++queries_;
      if (!answer_.empty())
        ::sendto(fd_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  std::string answer_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::string lastQuery_;
};

TEST(SiteListTest, SectionsInFileOrderWithoutTheSettingSections) {
  qerno::test::TempFolder folder;
  const auto path = folder.Write("SiteInfo.ini", platform::Utf8ToGbk(
                                 "[站点一]\r\nIP=1.2.3.4\r\n[System]\r\nA=1\r\n[OutLook]\r\n[附加]\r\n"
                                 "[system]\r\n[站点二]\r\n"));
  platform::IniFile ini(path);
  auto sites = ListSites(ini);
  EXPECT_EQ(sites, (std::vector<std::string>{"站点一", "站点二"}));

  // The file's reader finds sections in any letter case, so a settings section written in
  // another case is still the settings section, never a site to log in to (its name would
  // become the data folder and the login would write the password into it).
  const auto otherCase = folder.Write("Other.ini", platform::Utf8ToGbk(
                                      "[SYSTEM]\r\nGPRS=0\r\n[outlook]\r\n[站点三]\r\nIP=1.2.3.4\r\n"));
  platform::IniFile other(otherCase);
  EXPECT_EQ(ListSites(other), std::vector<std::string>{"站点三"});
  for (const char* name : {"System", "system", "SYSTEM", "OutLook", "OUTLOOK", "附加"}) {
    EXPECT_FALSE(IsSiteSection(name)) << name;
  }
  EXPECT_TRUE(IsSiteSection("Systems"));
}

TEST(StoredPasswordTest, BothFormsAndGarbage) {
  const std::string gbk = platform::Utf8ToGbk("pass密码");
  struct Case {
    const char* name;
    std::string stored;
    std::string password;  // bytes
  };
  const Case cases[] = {
      {"Base64 without padding", EncodeStoredPassword("abc12"), "abc12"},
      {"Base64 with padding", "YWJjMTI=", "abc12"},
      {"negated by the site editor", NegateStoredPassword(gbk), gbk},
      {"Base64 of GBK text", EncodeStoredPassword(gbk), gbk},
      // Bytes that are not GBK text are the password all the same.
      {"Base64 of bytes that are not GBK", "/wB4", std::string("\xff\x00\x78", 3)},
      {"negated bytes that are not GBK", NegateStoredPassword("a\x80\xff"), "a\x80\xff"},
      {"Base64 of a lone lead byte", EncodeStoredPassword("ab\xb0"), "ab\xb0"},
      {"empty", "", ""},
      {"not Base64", "ab$%", ""},
      {"impossible length", "A", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeStoredPassword(c.stored), c.password) << c.name;
  EXPECT_EQ(EncodeStoredPassword(std::string("\xff\x00\x78", 3)), "/wB4");
  EXPECT_EQ(EncodeStoredPassword("abc12").find('='), std::string::npos);
  EXPECT_GE(static_cast<uint8_t>(NegateStoredPassword("x")[0]), 128);
}

TEST(StoredPasswordTest, AnEditShowingAPasswordGivesItsBytesBackUntilChanged) {
  const std::string notGbk("a\xff\x80", 3);
  struct Case {
    const char* name;
    std::string shown;  // bytes behind the edit
    std::string text;   // what the edit holds
    std::string bytes;
  };
  const Case cases[] = {
      {"unchanged bytes that are not GBK", notGbk, PasswordText(notGbk), notGbk},
      {"unchanged GBK text", platform::Utf8ToGbk("密码"), "密码", platform::Utf8ToGbk("密码")},
      {"typed over", notGbk, "密码", platform::Utf8ToGbk("密码")},
      {"one character less", notGbk, PasswordText(notGbk).substr(1), platform::Utf8ToGbk(PasswordText(notGbk).substr(1))},
      {"typed into an empty edit", "", "abc", "abc"},
      {"cleared", notGbk, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PasswordBytes(c.text, c.shown), c.bytes) << c.name;
  EXPECT_EQ(PasswordText(platform::Utf8ToGbk("密码")), "密码");
}

TEST(SiteLoadTest, DefaultsAndPorts) {
  qerno::test::TempFolder folder;
  platform::IniFile ini(folder.Path() / "SiteInfo.ini");
  ini.WriteString("甲", "IP", " 10.0.0.1 ");
  ini.WriteBytes("甲", "PassWD", NegateStoredPassword("pw"));
  auto load = LoadSite(ini, "甲");
  ASSERT_TRUE(load.site);
  EXPECT_EQ(load.site->IP, "10.0.0.1");
  EXPECT_EQ(load.site->Password, "pw");
  EXPECT_EQ(load.site->UdpPort, 1324);
  EXPECT_EQ(load.site->TcpPort, 6845);
  EXPECT_EQ(load.site->TextPort, 6840);
  EXPECT_EQ(load.site->CompanyId, -1);

  ini.WriteBool("甲", "NewMode", true);
  EXPECT_EQ(LoadSite(ini, "甲").site->TcpPort, 6846);
  ini.WriteString("甲", "NewTcp", "7000");
  EXPECT_EQ(LoadSite(ini, "甲").site->TcpPort, 7000);

  for (const char* bad : {"0", "65536", "-1", "12ab", "1e3"}) {
    ini.WriteString("甲", "UDP", bad);
    const auto refused = LoadSite(ini, "甲");
    EXPECT_FALSE(refused.site) << bad;
    EXPECT_FALSE(refused.error.empty());
  }
}

TEST(NetworkSettingsTest, ProxyPortAndNameServicePort) {
  qerno::test::TempFolder folder;
  platform::IniFile ini(folder.Path() / "SiteInfo.ini");
  auto load = LoadNetworkSettings(ini);
  ASSERT_TRUE(load.settings);
  EXPECT_FALSE(load.settings->Socks5Enabled);
  EXPECT_EQ(ProxyOf(*load.settings).kind, platform::ProxyKind::kNone);

  ini.WriteBool(kSystemSection, "Sock5Enabed", true);
  ini.WriteString(kSystemSection, "Sock5Host", "127.0.0.1");
  load = LoadNetworkSettings(ini);
  ASSERT_TRUE(load.settings);
  EXPECT_EQ(load.settings->Socks5Port, 1080);
  ini.WriteString(kSystemSection, "Sock5Port", "99999");
  EXPECT_FALSE(LoadNetworkSettings(ini).settings);

  // An empty name-service port is refused only when the name service is used.
  ini.WriteString(kSystemSection, "Sock5Port", "1080");
  ini.WriteString(kSystemSection, "DNSHost", "127.0.0.1");
  load = LoadNetworkSettings(ini);
  ASSERT_TRUE(load.settings);
  const auto resolved = ResolveSiteAddress(*load.settings, true, "甲", "10.0.0.1", 200);
  EXPECT_EQ(resolved.address, "10.0.0.1");
  EXPECT_FALSE(resolved.error.empty());
  EXPECT_TRUE(ResolveSiteAddress(*load.settings, false, "甲", "10.0.0.1", 200).error.empty());
}

TEST(NameServiceReplyTest, WholeIpv4AddressesOnly) {
  struct Case {
    const char* reply;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"x;192.0.2.10:1324;", "192.0.2.10"},
      {"x; 192.0.2.10 ;", "192.0.2.10"},
      {"x;192.0.2.10", "192.0.2.10"},
      {"x;host.name;", std::nullopt},
      {"x;19host;", std::nullopt},
      {"x;192.0.2.300;", std::nullopt},
      {"x;192.0.2;", std::nullopt},
      {"192.0.2.10", std::nullopt},
      {"x;;192.0.2.10", std::nullopt},
      // Leading zeros: read as octal elsewhere, and never stored as the site's address.
      {"x;00.1.2.3;", std::nullopt},
      {"x;010.1.2.3;", std::nullopt},
      {"x;192.0.2.010;", std::nullopt},
      {"x;192.000.2.1;", std::nullopt},
      // Addresses that can never be a remote site.
      {"x;0.0.0.0;", std::nullopt},
      {"x;0.1.2.3;", std::nullopt},
      {"x;224.0.0.1;", std::nullopt},
      {"x;239.255.255.250;", std::nullopt},
      {"x;240.0.0.1;", std::nullopt},
      {"x;255.255.255.255;", std::nullopt},
      // The edges of what stays: a site on this machine, and the last unicast block.
      {"x;127.0.0.1:1324;", "127.0.0.1"},
      {"x;1.0.0.0;", "1.0.0.0"},
      {"x;223.255.255.254;", "223.255.255.254"},
      {"x;10.0.0.0;", "10.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNameServiceReply(c.reply), c.address) << c.reply;
}

TEST(ResolveSiteAddressTest, AsksTheNameServiceOnlyWhenTheSiteUsesIt) {
  NameService service("x;127.0.0.9:1324;");
  TNetworkSettings settings;
  settings.DnsHost = "127.0.0.1";
  settings.DnsPort = service.Port();

  auto resolved = ResolveSiteAddress(settings, false, "站", "10.0.0.1");
  EXPECT_EQ(resolved.address, "10.0.0.1");
  EXPECT_FALSE(resolved.fromNameService);

  resolved = ResolveSiteAddress(settings, true, "站", "10.0.0.1");
  EXPECT_EQ(resolved.address, "127.0.0.9");
  EXPECT_TRUE(resolved.fromNameService);
  EXPECT_EQ(service.Queries(), 1);
  EXPECT_EQ(service.LastQuery(), "0;" + platform::Utf8ToGbk("站"));
}

TEST(ResolveSiteAddressTest, UnusableOrMissingAnswerKeepsTheAddress) {
  for (const char* answer : {"x;host.name;", "", "x;0.0.0.0:1324;", "x;00.1.2.3;"}) {
    NameService service(answer);
    TNetworkSettings settings;
    settings.DnsHost = "127.0.0.1";
    settings.DnsPort = service.Port();
    const auto resolved = ResolveSiteAddress(settings, true, "站", "10.0.0.1", 300);
    EXPECT_EQ(resolved.address, "10.0.0.1") << answer;
    EXPECT_FALSE(resolved.fromNameService);
  }
}

// A name service that never answers holds no window for its time: the window's messages
// run while the answer is awaited.
TEST(ResolveSiteAddressTest, WindowMessagesRunWhileTheAnswerIsAwaited) {
  NameService silent("");
  TNetworkSettings settings;
  settings.DnsHost = "127.0.0.1";
  settings.DnsPort = silent.Port();
  int ticks = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  const auto resolved = ResolveSiteAddress(settings, true, "站", "10.0.0.1", 300);
  tick.stop();
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(silent.Queries(), 1);
  EXPECT_EQ(resolved.address, "10.0.0.1");
  EXPECT_FALSE(resolved.fromNameService);
  EXPECT_FALSE(resolved.abandoned);
}

// The name service has its time in all: a DNSHost whose own name the resolver never
// answers leaves the address as it is after that time, not after the resolver's, and the
// window's messages run meanwhile.
TEST(ResolveSiteAddressTest, ANameServiceNameNeverAnsweredKeepsTheAddressInTime) {
  const StalledResolverRun run = RunWithStalledResolver("ResolveSiteAddressTest.NeverAnsweredBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(ResolveSiteAddressTest, NeverAnsweredBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  TNetworkSettings settings;
  settings.DnsHost = kStalledHost;
  settings.DnsPort = 53;
  int ticks = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  ::qerno::test::LookupFreeTimer start;
  const auto resolved = ResolveSiteAddress(settings, true, "站", "10.0.0.1", 300);
  tick.stop();
  EXPECT_TRUE(start.EndedWithoutTheLookup());
  EXPECT_GE(server.Queries(), 2);  // the one of the body's start, and this lookup's
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(resolved.address, "10.0.0.1");
  EXPECT_FALSE(resolved.fromNameService);
  EXPECT_FALSE(resolved.abandoned);
  EXPECT_TRUE(resolved.error.empty());
}

class NameServiceLoginTest : public LoginFixture {};

TEST_F(NameServiceLoginTest, AddressWrittenOnlyAfterALoginSucceededWithIt) {
  NameService service("x;127.0.0.1:1324;");
  auto ini = Ini();
  ini.WriteString(kSiteName, "IP", "site.invalid");
  ini.WriteBool(kSiteName, "UseDNS", true);
  ini.WriteString(kSystemSection, "DNSHost", "127.0.0.1");
  ini.WriteInteger(kSystemSection, "DNSPort", service.Port());

  site_->SetUdpFault(peers::UdpFault::kSilence, ccLogin);
  EXPECT_FALSE(exchange_->Connect(Input()));
  upkeep_->StopCountdown();
  EXPECT_EQ(Ini().ReadString(kSiteName, "IP", ""), "site.invalid");

  site_->SetUdpFault(peers::UdpFault::kNone);
  ASSERT_TRUE(exchange_->Connect(Input()));
  EXPECT_EQ(SiteAddress, "127.0.0.1");
  EXPECT_EQ(Ini().ReadString(kSiteName, "IP", ""), "127.0.0.1");
}

TEST(SiteDataFolderTest, OnlySafeNames) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  EXPECT_EQ(SiteDataFolder("站点"), folder.Path() / std::filesystem::u8path("站点"));
  for (const char* bad : {"", "..", "a/b", "a\\b", "c:", "."}) EXPECT_FALSE(SiteDataFolder(bad)) << bad;
}

}  // namespace
}  // namespace qerno::channel::test
