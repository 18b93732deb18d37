/*
 * Drives the login dialog's model without a window or a network. A recorder stands in for its
 * hooks, answers the message boxes and notes the calls, while the settings file lives in a
 * temporary folder. The tests follow the data from that file into the list of sites, from the
 * selected site and typed fields into Connect, and from status messages into the gauge, the boxes
 * and the final result. Ok starts a login, and the messages handed to HandleCommStatus then finish
 * or refuse it.
 */
#include "service20/login2_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/text_codec.h"
#include "service20/add_site_model.h"
#include "service20/status_texts.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// Set answer and connectResult before the model call they should affect, because the hooks read
// them at the moment they are called.
struct Recorder {
  std::vector<TLoginBox> boxes;
  std::vector<std::vector<std::string>> connects;
  std::vector<std::string> calls;
  bool answer = true;
  TResultCode connectResult = kOk;
  std::vector<std::string> lostMarkets;
  int64_t lostValue = -1;

  // The hooks capture this, so the recorder must stay at its address for as long as the model may
  // call them; it must not be copied or moved after binding.
  void Bind(TLogin2Model& model) {
    model.hooks.ShowBox = [this](const TLoginBox& box) {
      boxes.push_back(box);
      return answer;
    };
    model.hooks.Connect = [this](const std::string& ip, const std::string& port, const std::string& group,
                                 const std::string& password, const std::string& user) {
      connects.push_back({ip, port, group, password, user});
      return connectResult;
    };
    model.hooks.SetOffline = [this](bool offline) { calls.push_back(offline ? "offline" : "online"); };
    model.hooks.Disconnect = [this] { calls.push_back("disconnect"); };
    model.hooks.LoadCachedData = [this] { calls.push_back("cache"); };
    model.hooks.SizePriceTables = [this] { calls.push_back("size"); };
    model.hooks.ClearLostReported = [this] { calls.push_back("lost cleared"); };
    // The value is kept so that a test can see which server key the model asked about.
    model.hooks.LostServerMarkets = [this](int64_t value) {
      lostValue = value;
      return lostMarkets;
    };
  }
};

// SitesNum takes the count as given, but at most five sites are written. A huge or negative count
// therefore produces a file whose header disagrees with its entries.
std::string SitesIni(int count, int last, const std::string& extra = "") {
  std::string text = "[Sites]\r\nSitesNum=" + std::to_string(count) + "\r\nLastSite=" + std::to_string(last) + "\r\n";
  for (int i = 0; i < std::min(count, 5); ++i) {
    text += "SiteName" + std::to_string(i) + "=site" + std::to_string(i) + "\r\n";
    text += "SiteIP" + std::to_string(i) + "=10.0.0." + std::to_string(i + 1) + "\r\n";
  }
  return text + extra;
}

TEST(Login2ModelTest, SiteSettingsOutsideTheirRangesFallBack) {
  test::TempFolder folder;
  // An index outside the list falls back to the first site: with 3 sites both 5 and -3 select 0.
  // With no sites the selection is -1. A count of 0x7FFFFFFF is cut to kMaxSites, so a damaged
  // file cannot make the list grow without limit.
  struct Case {
    int count, last;
    std::string extra;
    int selected;
    size_t sites;
  } cases[] = {
      {3, 5, "", 0, 3},
      {3, -3, "", 0, 3},
      {3, 2, "", 2, 3},
      {0, 0, "", -1, 0},
      {-4, 0, "", -1, 0},
      {0x7FFFFFFF, 1, "", 1, size_t(kMaxSites)},
  };
  for (const Case& c : cases) {
    folder.Write("NetCFG.Dat", SitesIni(c.count, c.last, c.extra));
    TLogin2Model model(folder.Path());
    model.LoadServerConfig();
    EXPECT_EQ(model.Sites().size(), c.sites) << c.count << "/" << c.last;
    EXPECT_EQ(model.Selected(), c.selected) << c.count << "/" << c.last;
  }
  // The file is GBK on disk, as every settings file of the program.
  folder.Write("NetCFG.Dat", platform::Utf8ToGbk(SitesIni(3, 0,
                                      "SitePort0=70000\r\nSitePort1=0\r\nSitePort2=8443\r\nSaveUser=1\r\n"
                                      "SiteUser2=张三\r\nSiteCheck2=" + platform::Base64Encode("pw-2") +
                                          "\r\nSiteGroup2=vip\r\n")));
  TLogin2Model model(folder.Path());
  model.LoadServerConfig();
  ASSERT_EQ(model.Sites().size(), 3u);
  // 70000 does not fit 16 bits and 0 is no usable port, so both become 443, while 8443 is kept.
  EXPECT_EQ(model.Sites()[0].port, 443);
  EXPECT_EQ(model.Sites()[1].port, 443);
  EXPECT_EQ(model.Sites()[2].port, 8443);
  EXPECT_EQ(model.Sites()[2].user, "张三");
  EXPECT_EQ(model.Sites()[2].password, "pw-2");
  // Site 0 has no SiteGroup entry in the file and gets this default.
  EXPECT_EQ(model.Sites()[0].group, "qerno");
  // Selecting a site copies its stored user and group into the fields of the dialog.
  model.SelectSite(2);
  EXPECT_EQ(model.user, "张三");
  EXPECT_EQ(model.group, "vip");
}

TEST(Login2ModelTest, SavedSitesKeepPasswordsOnlyWhenAskedAndOnlyForTheOwner) {
  test::TempFolder folder;
  for (bool save : {false, true}) {
    TLogin2Model model(folder.Path());
    // Adding a site also selects it, so after the second call the typed user and password belong
    // to site 1, and SiteCheck1 is the key to look at below.
    model.AddSite("甲站", "10.1.1.1", 9000);
    model.AddSite("乙站", "10.1.1.2", 9001);
    model.saveUser = save;
    model.user = "user1";
    model.password = "secret-pw";
    Recorder recorder;
    recorder.Bind(model);
    // Ok comes before the save because it takes the typed inputs through the login for the
    // selected site.
    model.Ok();
    ASSERT_TRUE(model.SaveServerConfig());
    const std::string ini = folder.Read("NetCFG.Dat");
    EXPECT_NE(ini.find("SitesNum=2"), std::string::npos);
    EXPECT_EQ(ini.find("secret-pw"), std::string::npos) << "the password is never written as typed";
    const bool stored = ini.find("SiteCheck1=" + platform::Base64Encode("secret-pw")) != std::string::npos;
    EXPECT_EQ(stored, save);
    // Without saving, the keys are still written but empty, so values from an earlier save do not
    // remain in the file.
    if (!save) {
      for (const char* key : {"SiteUser0=\r\n", "SiteCheck0=\r\n", "SiteGroup0=\r\n", "SiteUser1=\r\n",
                              "SiteCheck1=\r\n", "SiteGroup1=\r\n"}) {
        EXPECT_NE(ini.find(key), std::string::npos) << key;
      }
    }
    // The settings file may hold credentials, so group and others must have no permission bit at
    // all.
    const auto perms = std::filesystem::status(folder.Path() / "NetCFG.Dat").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
  }
}

TEST(Login2ModelTest, SitesAreAddedOnceChangedSortedAndDeletedAfterAsking) {
  test::TempFolder folder;
  TLogin2Model model(folder.Path());
  Recorder recorder;
  recorder.Bind(model);
  EXPECT_EQ(model.AddSite("北京", "10.0.0.1", 443), 0);
  EXPECT_EQ(model.AddSite("上海", "10.0.0.2", 443), 1);
  EXPECT_EQ(model.AddSite(" 北京 ", "10.0.0.1", 443), 0) << "the same site is only selected";
  EXPECT_EQ(model.Sites().size(), 2u);
  // Another port makes another site, even with the same name and address.
  EXPECT_EQ(model.AddSite("北京", "10.0.0.1", 444), 2);
  // Each of these characters takes two bytes in GBK, so the limit of 20 bytes leaves the first
  // ten.
  model.AddSite("一个很长很长很长很长很长的站点名字", "10.0.0.9", 1);
  EXPECT_EQ(model.Sites().back().name, "一个很长很长很长很长");  // 20 GBK bytes
  model.SelectSite(1);
  // ModifySite takes no index: it changes the selected site, here the one at 1.
  model.ModifySite("Shanghai", "10.0.0.3", 8080);
  EXPECT_EQ(model.Sites()[1].ip, "10.0.0.3");
  model.SortSites();
  EXPECT_EQ(model.Sites()[0].name, "Shanghai");
  EXPECT_EQ(model.Selected(), 0) << "the selection follows its site";
  // Sorting again reverses the order, which moves Shanghai from the front to the back. The
  // selection moves with it, as the deletion below shows.
  model.SortSites();
  EXPECT_EQ(model.Sites().back().name, "Shanghai");
  // Answering no must leave all four sites in place.
  recorder.answer = false;
  EXPECT_FALSE(model.DeleteSite());
  EXPECT_EQ(model.Sites().size(), 4u);
  recorder.answer = true;
  EXPECT_TRUE(model.DeleteSite());
  EXPECT_EQ(model.Sites().size(), 3u);
  EXPECT_EQ(recorder.boxes.back().text, "您确定要删除站点[Shanghai]");

  // Check reports one problem at a time, name before address, so the address is judged only once
  // the name is filled in.
  TAddSiteModel dialog;
  EXPECT_EQ(dialog.Check(), TAddSiteModel::TProblem::kName);
  dialog.name = "  站  ";
  dialog.ip = "10.0.0.256";
  EXPECT_EQ(dialog.Check(), TAddSiteModel::TProblem::kIp);
  EXPECT_STREQ(TAddSiteModel::ProblemText(dialog.Check()), "站点IP无效!");
  // Spaces around the address are tolerated, as they are around the name.
  dialog.ip = " 10.0.0.5 ";
  EXPECT_EQ(dialog.Check(), TAddSiteModel::TProblem::kNone);
  EXPECT_EQ(dialog.TrimmedName(), "站");
}

TEST(Login2ModelTest, OkChecksTheInputsThenConnectsToTheSelectedSite) {
  test::TempFolder folder;
  TLogin2Model model(folder.Path());
  Recorder recorder;
  recorder.Bind(model);
  EXPECT_EQ(model.Ok(), TLogin2Model::TFocus::kNone);
  EXPECT_EQ(recorder.boxes.back().text, kNoSiteText);
  model.AddSite("a", "10.0.0.1", 7000);
  // A blank group does not stop the login; Connect receives the default group in its place, as
  // checked below.
  model.group = "  ";
  EXPECT_EQ(model.Ok(), TLogin2Model::TFocus::kUser);
  EXPECT_EQ(recorder.boxes.back().text, kNoUserText);
  // The characters : and | are filtered out before connecting, so Connect sees abc.
  model.user = "a:b|c";
  EXPECT_EQ(model.Ok(), TLogin2Model::TFocus::kPassword);
  model.password = "pw";
  // A connect that fails at once shows the reason and gives the inputs back, so the user can try
  // again.
  recorder.connectResult = kErrConnectFailed;
  model.Ok();
  EXPECT_EQ(recorder.boxes.back().text, kInitFailedText + TcpErrorText(kErrConnectFailed, true));
  EXPECT_TRUE(model.InputsEnabled());
  recorder.connectResult = kOk;
  model.Ok();
  // The three attempts with missing input never reached Connect; the failed and the successful one
  // did.
  ASSERT_EQ(recorder.connects.size(), 2u);
  EXPECT_EQ(recorder.connects.back(), (std::vector<std::string>{"10.0.0.1", "7000", "qerno", "pw", "abc"}));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"online", "online"}));
  // After a successful start the inputs stay locked until a status message ends the login.
  EXPECT_FALSE(model.InputsEnabled());
  EXPECT_EQ(model.StatusText(), kConnectingText);
  EXPECT_EQ(FilterUserText("a:b%*/<>?\\|c"), "abc");

  // Offline work ends the dialog with kOk too. The mode is set before the connection is dropped
  // and the cached data loaded.
  model.Offline();
  EXPECT_EQ(model.Result(), TLogin2Model::TResult::kOk);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"online", "online", "offline", "disconnect", "cache"}));
}

TEST(Login2ModelTest, ProgressMessagesMoveTheGaugeAndEndTheLogin) {
  test::TempFolder folder;
  TLogin2Model model(folder.Path());
  Recorder recorder;
  recorder.Bind(model);
  model.SetVisible(true);
  model.Shown();
  model.Shown();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"size"})) << "only the first show sizes the tables";
  // Locks the inputs as a running login does, so that the refusal below can be seen to unlock
  // them.
  model.SetEnable(false);
  model.HandleCommStatus(csConnected, 0);
  EXPECT_EQ(model.Progress(), 10);
  model.HandleCommStatus(csAuthenticated, 0);
  EXPECT_EQ(model.Progress(), 20);
  model.HandleCommStatus(csCodeTableProgress, 50);
  EXPECT_EQ(model.Progress(), 60);
  EXPECT_EQ(model.StatusText(), "代码表更新已下载50%");
  // A percentage far beyond 100 must not push the gauge past its end.
  model.HandleCommStatus(csCodeTableProgress, 1'000'000);
  EXPECT_EQ(model.Progress(), 100);
  // The low byte is the login status: 0x0109 is looked up as 9.
  model.HandleCommStatus(csLoginRefused, 0x0109);
  EXPECT_EQ(recorder.boxes.back().text, "登录服务器失败:" + LoginStatusText(9));
  EXPECT_TRUE(model.InputsEnabled());
  EXPECT_EQ(model.Progress(), 0);
  // A refusal does not close the dialog.
  EXPECT_EQ(model.Result(), TLogin2Model::TResult::kOpen);

  // A lost server is named by its key; with no known market nothing is asked.
  const int64_t lost = ServerValue(0x0100007F, 9001);
  const size_t boxes = recorder.boxes.size();
  model.HandleCommStatus(csServerLost, lost);
  EXPECT_EQ(recorder.lostValue, lost);
  EXPECT_EQ(recorder.boxes.size(), boxes);
  // The empty name is left out of the joined list, so no stray comma appears in the question.
  recorder.lostMarkets = {"上期所", "", "大商所"};
  model.HandleCommStatus(csServerLost, lost);
  EXPECT_EQ(recorder.boxes.back().text,
            "由于与服务器的连接已经断开,可能导致您看不到[上期所,大商所]的实时行情,重新登录可以连接到新的站点,要重新登录吗?");
  // The recorder answers yes, and the report of the lost server is then cleared.
  EXPECT_EQ(recorder.calls.back(), "lost cleared");

  model.SetVisible(false);
  // The dialog is hidden at this point, so the message must also ask for it to be shown again.
  model.HandleCommStatus(csNoServers, 0);
  EXPECT_EQ(recorder.boxes.back().text, kNoServersText);
  EXPECT_TRUE(model.WantsShow());

  model.HandleCommStatus(csReady, 0);
  EXPECT_EQ(model.Result(), TLogin2Model::TResult::kOk);
  EXPECT_EQ(model.Progress(), 0) << "SetEnable(true) after the full gauge clears it";
}

}  // namespace
}  // namespace qerno::service
