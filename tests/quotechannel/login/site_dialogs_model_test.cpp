#include "quotechannel/login/site_dialogs_model.h"


#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/site_settings.h"
#include "support/dante_proxy.h"
#include "support/scripted_socks_peer.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::channel {
namespace {

namespace fs = std::filesystem;

class SiteDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    DataProxy = {};
  }
  void TearDown() override { DataProxy = {}; }

  platform::IniFile Ini() { return platform::IniFile(platform::AppPath(kSiteInfoFile)); }
  fs::perms Mode() { return fs::status(platform::AppPath(kSiteInfoFile)).permissions() & fs::perms::all; }

  qerno::test::TempFolder folder_;
};

TEST(SiteNameTest, NamesThatCannotBeSites) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"电信主站", true},   {"site-2", true},  {"上海 备用", true},
      {"", false},          {"System", false}, {"system", false}, {"OUTLOOK", false}, {"附加", false},
      {"a]b", false},       {"..", false},     {".", false},      {"a/b", false},      {"a\\b", false},
      {"c:", false},        {"a\tb", false},   {" lead", false},  {"trail ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidSiteName(c.name), c.valid) << '"' << c.name << '"';
  EXPECT_TRUE(IsReservedSection("sYsTeM"));
  EXPECT_FALSE(IsReservedSection("Systems"));
}

TEST_F(SiteDialogsTest, EditorPasswordsSurviveTheFileInEitherForm) {
  struct Case {
    const char* password;  // as typed
    bool negated;  // else Base64
  };
  const Case cases[] = {
      {"secret", true},
      {"p a s s", true},
      {"~!@#$%^&*()_+={}", true},
      {"密码12", false},     // GBK lead bytes negate below 0x80
      {"ab密码", false},     // negated trail bytes hold control characters
      {"", true},
  };
  TSetupSiteModel model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string bytes = platform::Utf8ToGbk(c.password);
    const std::string stored = SiteEditorPasswordForm(bytes);
    if (c.negated) {
      EXPECT_EQ(stored, NegateStoredPassword(bytes));
    } else {
      EXPECT_EQ(stored, EncodeStoredPassword(bytes));
    }
    ASSERT_TRUE(model.SaveSite({"站点", "10.0.0.1", "123", bytes, false}));
    EXPECT_EQ(Ini().ReadBytes("站点", "PassWd"), stored);
    // Read back the way the dialog and the login window read it.
    EXPECT_EQ(model.ValuesOf(0)->password, bytes);
    EXPECT_EQ(PasswordText(model.ValuesOf(0)->password), c.password);
    const auto site = LoadSite(Ini(), "站点");
    ASSERT_TRUE(site.site);
    EXPECT_EQ(site.site->Password, bytes);
  }
  // Negated forms that would end in a blank or hold a line break go to Base64 as well.
  for (const char* gbk : {"a\xb0\xe0", "a\xb0\xf6" "z", "a\xb0\xf3" "z"}) {
    EXPECT_EQ(SiteEditorPasswordForm(gbk), EncodeStoredPassword(gbk));
  }
  // Every two-byte password the editor can meet comes back byte for byte, whether or not
  // it is a GBK character.
  for (int lead = 0x81; lead <= 0xFF; lead += 13) {
    for (int trail = 0x00; trail <= 0xFF; trail += 17) {
      const std::string password = {'a', static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_TRUE(model.SaveSite({"站点", "10.0.0.1", "", password, false}));
      ASSERT_EQ(LoadSite(Ini(), "站点").site->Password, password) << std::hex << lead << ' ' << trail;
    }
  }
}

TEST_F(SiteDialogsTest, AddEditAndDeleteSites) {
  {
    auto ini = Ini();
    ini.WriteString("System", "LastVisitName", "甲");
    ini.WriteString("甲", "IP", "10.0.0.1");
    ini.WriteString("甲", "UserName", "111");
    ini.WriteString("乙", "IP", "10.0.0.2");
    ini.WriteBool("乙", "UseDNS", false);
    ini.WriteString("附加", "x", "1");
  }
  TSetupSiteModel model;
  const auto& rows = model.LoadSites();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "甲");
  EXPECT_EQ(rows[0].address, "10.0.0.1");
  EXPECT_EQ(rows[0].user, "111");
  EXPECT_EQ(rows[0].dns, kDnsUsed);  // UseDNS defaults to on in the dialogs
  EXPECT_EQ(rows[1].dns, kDnsNotUsed);

  // Adding writes the four keys and restricts the file to its owner.
  ASSERT_TRUE(model.SaveSite({"丙", "10.0.0.3", "333", "pw", true}));
  auto ini = Ini();
  EXPECT_EQ(ini.ReadString("丙", "IP", ""), "10.0.0.3");
  EXPECT_EQ(ini.ReadString("丙", "UserName", ""), "333");
  EXPECT_EQ(ini.ReadBytes("丙", "PassWd"), NegateStoredPassword("pw"));
  EXPECT_TRUE(ini.ReadBool("丙", "UseDNS", false));
  EXPECT_EQ(Mode(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(model.SelectedName(), "丙");

  // Renaming keeps the old section; the edit dialog gets the decoded password.
  auto values = *model.ValuesOf(2);
  EXPECT_EQ(values.password, "pw");
  values.name = "丁";
  ASSERT_TRUE(model.SaveSite(values));
  EXPECT_TRUE(ini.SectionExists("丙"));
  EXPECT_EQ(ini.ReadString("丁", "IP", ""), "10.0.0.3");
  EXPECT_EQ(model.Rows().size(), 4u);

  // Names that cannot be sites write nothing.
  for (const char* name : {"", "system", "OutLook", "附加", "a]b", "..", "a/b"}) {
    EXPECT_FALSE(model.SaveSite({name, "10.9.9.9", "9", "x", false})) << name;
  }
  EXPECT_EQ(ini.ReadString("System", "IP", ""), "");
  EXPECT_EQ(ini.ReadString("System", "LastVisitName", ""), "甲");
  EXPECT_EQ(model.Rows().size(), 4u);

  ASSERT_TRUE(model.DeleteSite(0));
  EXPECT_FALSE(ini.SectionExists("甲"));
  EXPECT_EQ(model.Rows().size(), 3u);
  EXPECT_FALSE(model.DeleteSite(7));
}

TEST_F(SiteDialogsTest, DeleteNeverErasesTheSettingsSection) {
  // A lower-case "system" header is the same section as [System] for the case-insensitive
  // file: it is not listed as a site, and deleting every listed site leaves it alone.
  folder_.Write(kSiteInfoFile, "[system]\r\nLastVisitName=x\r\nSock5Host=h\r\n[x]\r\nIP=1.2.3.4\r\n");
  TSetupSiteModel model;
  ASSERT_EQ(model.LoadSites().size(), 1u);
  ASSERT_EQ(model.Rows()[0].name, "x");
  EXPECT_TRUE(model.DeleteSite(0));
  EXPECT_FALSE(model.DeleteSite(0));
  EXPECT_EQ(Ini().ReadString("System", "Sock5Host", ""), "h");
  EXPECT_TRUE(model.Rows().empty());
}

TEST_F(SiteDialogsTest, EveryWriterLeavesTheFileToItsOwner) {
  // The file holds recoverable passwords; one that some other tool left readable to all
  // is narrowed by whichever write comes first.
  struct Case {
    const char* writer;
    std::function<bool()> write;
  };
  TSetupSiteModel model;
  const Case cases[] = {
      {"删除站点", [&] { return model.LoadSites().size() == 2 && model.DeleteSite(1); }},
      {"设置站点", [&] { return model.SaveSite({"丙", "10.0.0.3", "333", "pw", false}); }},
      {"网络设置",
       [&] {
         TNetworkFields fields = LoadNetworkFields();
         fields.dnsHost = "ns.example";
         return SaveNetworkFields(fields).empty();
       }},
      {"name-service address", [] {
         auto ini = SiteInfoFile();
         return CommitResolvedAddress(ini, "a", "10.1.1.1");
       }},
      {"in-memory document", [] {
         auto ini = SiteInfoInMemory();
         return ini.WriteString("a", "Tel", "1") && ini.UpdateFile();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    folder_.Write(kSiteInfoFile, "[System]\r\nLastVisitName=a\r\n[a]\r\nIP=10.0.0.1\r\n[b]\r\nIP=10.0.0.2\r\n");
    fs::permissions(platform::AppPath(kSiteInfoFile), fs::perms::owner_read | fs::perms::owner_write |
                                                          fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(c.write());
    EXPECT_EQ(Mode(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(SiteDialogsTest, NetworkFieldsLoadAndSave) {
  TNetworkFields fields = LoadNetworkFields();
  EXPECT_EQ(fields.sock5Port, "1080");
  EXPECT_FALSE(fields.sock5Enabled);
  EXPECT_EQ(fields.dnsPort, "");

  fields = {"10.1.1.1", "5300", true, "127.0.0.1", "1081", "user", "proxy pw"};
  EXPECT_EQ(SaveNetworkFields(fields), "");
  EXPECT_EQ(Mode(), fs::perms::owner_read | fs::perms::owner_write);
  const TNetworkFields loaded = LoadNetworkFields();
  EXPECT_EQ(loaded.dnsHost, "10.1.1.1");
  EXPECT_EQ(loaded.dnsPort, "5300");
  EXPECT_TRUE(loaded.sock5Enabled);
  EXPECT_EQ(loaded.sock5Host, "127.0.0.1");
  EXPECT_EQ(loaded.sock5Port, "1081");
  EXPECT_EQ(loaded.sock5User, "user");
  EXPECT_EQ(loaded.sock5Password, "proxy pw");
  // What the dialog saved is what the login reads.
  const auto network = LoadNetworkSettings(Ini());
  ASSERT_TRUE(network.settings);
  EXPECT_EQ(network.settings->Socks5Port, 1081);
  EXPECT_EQ(network.settings->DnsPort, 5300);
}

TEST_F(SiteDialogsTest, BadPortsAreRefusedWithTheirDefaultPutBack) {
  struct Case {
    const char* dnsPort;
    const char* sock5Port;
    const char* dnsAfter;
    const char* sock5After;
  };
  const Case cases[] = {
      {"70000", "1081", "", "1081"}, {"12a", "1081", "", "1081"},   {"-1", "1081", "", "1081"},
      {"53", "65536", "53", "1080"}, {"53", "abc", "53", "1080"},   {"53", "", "53", "1080"},
      {"53", "0", "53", "1080"},     {"53", "99999999999", "53", "1080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dnsPort) + " / " + c.sock5Port);
    TNetworkFields fields;
    fields.dnsHost = "10.0.0.1";
    fields.dnsPort = c.dnsPort;
    fields.sock5Port = c.sock5Port;
    EXPECT_EQ(SaveNetworkFields(fields), kPortErrorText);
    EXPECT_EQ(fields.dnsPort, c.dnsAfter);
    EXPECT_EQ(fields.sock5Port, c.sock5After);
    EXPECT_FALSE(Ini().ValueExists("System", "DNSHost"));
  }
}

// A SOCKS5 peer that lets the client in and then refuses the UDP association.
std::vector<qerno::test::ScriptedPeer::Step> RefusingAssociation() {
  using P = qerno::test::ScriptedPeer;
  return {P::Read(4), P::Write(std::string("\x05\x00", 2)), P::Read(10),
          P::Write(std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10)), P::Close()};
}

TEST_F(SiteDialogsTest, ProxyIsSupportedOnlyWhenItGrantsTheAssociation) {
  {
    // Connecting is not enough: a proxy that refuses UDP ASSOCIATE is no use to the login.
    qerno::test::ScriptedPeer peer(RefusingAssociation());
    TNetworkFields fields;
    fields.sock5Host = "127.0.0.1";
    fields.sock5Port = std::to_string(peer.Port());
    const auto result = TestProxy(fields, 2000);
    EXPECT_FALSE(result.supported);
    EXPECT_EQ(result.text, "127.0.0.1连接失败！");
    EXPECT_EQ(peer.Connections(), 1);
    // The fields are the data channel's proxy until the next 连接.
    EXPECT_EQ(DataProxy.kind, platform::ProxyKind::kSocks5);
    EXPECT_EQ(DataProxy.port, peer.Port());
  }
  {
    TNetworkFields fields;
    fields.sock5Host = "127.0.0.1";
    fields.sock5Port = "70000";
    const auto result = TestProxy(fields, 2000);
    EXPECT_TRUE(result.portError);
    EXPECT_EQ(result.text, kPortErrorText);
    EXPECT_EQ(fields.sock5Port, "1080");
  }
  {
    TNetworkFields fields;  // no host
    EXPECT_EQ(TestProxy(fields, 2000).text, "连接失败！");
  }

  if (const auto why = qerno::test::DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  qerno::test::DanteProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start({}, &error)) << error;
  TNetworkFields fields;
  fields.sock5Host = "127.0.0.1";
  fields.sock5Port = std::to_string(proxy.Port());
  const auto result = TestProxy(fields, 5000);
  EXPECT_TRUE(result.supported) << proxy.Log();
  EXPECT_EQ(result.text, "127.0.0.1支持代理");
}

TEST_F(SiteDialogsTest, NameServiceTestReportsTheReplyingAddress) {
  platform::UdpSocket server;
  ASSERT_TRUE(server.Bind(platform::kIpv4Loopback, 0).ok());
  std::string probe;
  server.SetReceiveHandler([&](const platform::UdpDatagram& d) {
    probe = d.bytes;
    server.SendTo(d.from, "x;127.0.0.1:1324;");
  });

  TNameServiceTest test;
  std::vector<std::string> replies;
  test.SetReplyHandler([&](const std::string& from) { replies.push_back(from); });
  TNetworkFields fields;
  fields.dnsHost = "127.0.0.1";
  fields.dnsPort = std::to_string(server.LocalPort());
  ASSERT_EQ(test.Send(fields), "");
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !replies.empty(); }, 3000));
  EXPECT_EQ(probe, "0;test");
  EXPECT_EQ(replies, std::vector<std::string>{"127.0.0.1"});

  fields.dnsPort = "65536";
  EXPECT_EQ(test.Send(fields), kPortErrorText);
  EXPECT_EQ(fields.dnsPort, "");
}

// Only the name server asked answers for it: a datagram from another port (or host) that
// reaches the dialog's socket is no sign that the name service works.
TEST_F(SiteDialogsTest, NameServiceTestIgnoresOtherSenders) {
  platform::UdpSocket server, stranger;
  ASSERT_TRUE(server.Bind(platform::kIpv4Loopback, 0).ok());
  ASSERT_TRUE(stranger.Bind(platform::kIpv4Loopback, 0).ok());
  bool answer = false;
  platform::Ipv4Endpoint client;
  server.SetReceiveHandler([&](const platform::UdpDatagram& d) {
    client = d.from;
    stranger.SendTo(d.from, "x;10.0.0.66:1324;");
    if (answer) server.SendTo(d.from, "x;127.0.0.1:1324;");
  });

  TNameServiceTest test;
  std::vector<std::string> replies;
  test.SetReplyHandler([&](const std::string& from) { replies.push_back(from); });
  TNetworkFields fields;
  fields.dnsHost = "127.0.0.1";
  fields.dnsPort = std::to_string(server.LocalPort());
  ASSERT_EQ(test.Send(fields), "");
  qerno::test::WaitEvents([&] { return client.port != 0; }, 3000);
  ASSERT_NE(client.port, 0);
  EXPECT_TRUE(qerno::test::NothingHappensWithin([&] { return !replies.empty(); }, 200));

  // The stranger's datagram goes out before the server's answer and reaches the socket
  // first: the one reply is the server's.
  answer = true;
  ASSERT_EQ(test.Send(fields), "");
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !replies.empty(); }, 3000));
  EXPECT_EQ(replies, std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace qerno::channel
