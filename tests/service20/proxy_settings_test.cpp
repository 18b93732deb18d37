/*
 * Checks proxy settings at two levels: the [net] section of a shared settings file, and the dialog
 * model that edits the same TProxyConfig. The file tests save or write NetCFG.Dat in a temporary
 * folder and load it back, covering the round trip and the defaults used for bad values. The
 * dialog test drives one model through a sequence of states, so its later steps depend on the kind
 * and fields left by earlier ones.
 */
#include "service20/proxy_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace qerno::service {
namespace {

TEST(ProxySettingsTest, FileRoundTripOwnerOnlyAndNoPasswordAsTyped) {
  test::TempFolder folder;
  const auto file = folder.Path() / "NetCFG.Dat";
  // Other sections of the shared file stay.
  folder.Write("NetCFG.Dat", "[other]\nkey=kept\n");
  TProxyConfig settings;
  settings.kind = TProxyKind::pkHTTPProxy;
  settings.address = "proxy.example";
  settings.port = 3128;
  settings.ntlm = true;
  settings.domain = "CORP";
  settings.user = "张三";
  // The space, the '=' that also separates key from value, and the non-ASCII letter must all
  // survive the round trip.
  settings.password = "pa ss=wörd";
  ASSERT_TRUE(SaveProxySettings(file, settings));
  const std::string text = folder.Read("NetCFG.Dat");
  EXPECT_EQ(text.find("pa ss=wörd"), std::string::npos);
  EXPECT_NE(text.find("key=kept"), std::string::npos);
  EXPECT_NE(text.find("[net]"), std::string::npos);
  const auto perms = std::filesystem::status(file).permissions();
  // The mask keeps just the group and other bits, so one permission granted to either fails the
  // test, while the owner's bits are ignored.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  const TProxyConfig loaded = LoadProxySettings(file);
  EXPECT_EQ(loaded.kind, settings.kind);
  EXPECT_EQ(loaded.address, settings.address);
  EXPECT_EQ(loaded.port, settings.port);
  EXPECT_EQ(loaded.ntlm, settings.ntlm);
  EXPECT_EQ(loaded.domain, settings.domain);
  EXPECT_EQ(loaded.user, settings.user);
  EXPECT_EQ(loaded.password, settings.password);
}

TEST(ProxySettingsTest, EachKeyFallsBackOnItsOwn) {
  struct Case {
    const char* text;
    TProxyKind kind;
    uint16_t port;
    std::string password;
  };
  // A rejected value resets its own key alone: proxy=3 with port 65536 keeps SOCKS4 but loads port
  // 8080. Several numbers would look valid if narrowed before the range check: 257 cut to a byte
  // is 1, and 99999 cut to 16 bits is 34463. A password without the b64: prefix is taken as it
  // stands.
  const Case cases[] = {
      {"", TProxyKind::pkNoProxy, 8080, ""},
      {"[net]\nproxy=2\nproxyport=1080\n", TProxyKind::pkSOCKS5Proxy, 1080, ""},
      {"[net]\nproxy=4\nproxyport=99999\n", TProxyKind::pkNoProxy, 8080, ""},
      {"[net]\nproxy=-1\nproxyport=0\n", TProxyKind::pkNoProxy, 8080, ""},
      {"[net]\nproxy=257\nproxyport=-1\n", TProxyKind::pkNoProxy, 8080, ""},
      {"[net]\nproxy=3\nproxyport=65536\nproxycheck=typed\n", TProxyKind::pkSOCKS4Proxy, 8080, "typed"},
      {"[net]\nproxy=1\nproxyport=65535\nproxycheck=b64:c2VjcmV0\n", TProxyKind::pkHTTPProxy, 65535, "secret"},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    folder.Write("NetCFG.Dat", c.text);
    const TProxyConfig loaded = LoadProxySettings(folder.Path() / "NetCFG.Dat");
    EXPECT_EQ(loaded.kind, c.kind) << c.text;
    EXPECT_EQ(loaded.port, c.port) << c.text;
    EXPECT_EQ(loaded.password, c.password) << c.text;
    // No row sets an address, so the default must appear whatever the other keys hold.
    EXPECT_EQ(loaded.address, "127.0.0.1") << c.text;
  }
}

TEST(ProxySettingsTest, DialogRules) {
  TProxyDialogModel model;
  TProxyConfig settings;
  model.Load(settings);
  // No proxy: nothing but the list is enabled, and nothing is checked.
  EXPECT_FALSE(model.ProxyFieldsEnabled());
  EXPECT_FALSE(model.NtlmEnabled());
  model.address = "not valid";
  EXPECT_EQ(model.Problem(), "");
  struct Case {
    int kind;
    bool ntlm;
    bool ntlmEnabled, domainEnabled;
  };
  // Columns are kind, ntlm, ntlmEnabled, domainEnabled. Row {2, true, false, false} shows that a
  // ticked NTLM box does not enable the domain for a kind without NTLM.
  const Case enable[] = {{1, false, true, false}, {1, true, true, true}, {2, true, false, false}, {3, false, false, false}};
  for (const Case& c : enable) {
    model.kind = c.kind;
    model.ntlm = c.ntlm;
    EXPECT_TRUE(model.ProxyFieldsEnabled());
    EXPECT_EQ(model.NtlmEnabled(), c.ntlmEnabled) << c.kind;
    EXPECT_EQ(model.DomainEnabled(), c.domainEnabled) << c.kind;
  }
  model.kind = 2;
  struct Problem {
    std::string address, port, user;
    bool ok;
  };
  const Problem problems[] = {
      {"10.1.2.3", "1080", "u", true},      {"proxy.example", "1080", "u", true}, {"bad address", "1080", "u", false},
      {"10.1.2.3", "0", "u", false},        {"10.1.2.3", "65536", "u", false},    {"10.1.2.3", "-1", "u", false},
      {"10.1.2.3", "99999", "u", false},    {"10.1.2.3", "12a", "u", false},
      {"10.1.2.3", "1080", std::string(256, 'u'), false},
  };
  for (const Problem& p : problems) {
    model.address = p.address;
    model.port = p.port;
    model.user = p.user;
    EXPECT_EQ(model.Problem().empty(), p.ok) << p.address << " " << p.port;
  }
  // A port that is no number keeps the old one.
  settings.port = 3128;
  // The last problem row left a 256-byte user in the model.
  model.user = "u";
  model.port = "12a";
  model.Apply(settings);
  EXPECT_EQ(settings.port, 3128);
  EXPECT_EQ(settings.kind, TProxyKind::pkSOCKS5Proxy);
  model.port = "1080";
  model.Apply(settings);
  EXPECT_EQ(settings.port, 1080);
}

}  // namespace
}  // namespace qerno::service
