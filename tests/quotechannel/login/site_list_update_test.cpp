/*
 * Checks the site-list update from parsing a downloaded page up to the button and the automatic
 * run. The first tests feed literal page text to the block, name, deletion and addition functions
 * and read the result back from an ini file in a temporary folder. Later ones serve a page from a
 * local HttpPeer and compare the recorded order of window calls. The update depends on
 * process-wide flags and the exe folder, so the fixture sets those before each test, and a test
 * that changes others has to put them back itself.
 */
#include "quotechannel/login/site_list_update.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "http_peer.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::channel {
namespace {

using peers::HttpPeer;

TEST(ExtractBlock, UsesFirstMarkersWithSomethingBetween) {
  // The block comes back trimmed: " body " yields "body". An empty optional stands for a page
  // without a usable block, whether a marker is absent, the end marker precedes the start marker
  // or nothing lies between them.
  struct Case {
    std::string text;
    std::optional<std::string> block;
  } cases[] = {
      {"x 配置信息<[A]\nIP=1>配置信息 y", "[A]\nIP=1"},
      {"配置信息< body >配置信息", "body"},
      {"配置信息<>配置信息", std::nullopt},             // nothing between
      {">配置信息 text 配置信息<[A]", std::nullopt},    // end marker first
      {"配置信息<[A]\nIP=1", std::nullopt},             // no end marker
      {"[A]\nIP=1>配置信息", std::nullopt},             // no start marker
      {"配置信息<a>配置信息 配置信息<b>配置信息", "a"},  // first occurrence counts
      {"配置信息<a", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractBlock(c.text, kAdditionsStart, kAdditionsEnd), c.block) << c.text;
  }
}

// A site name serves both as an ini section and as a folder name. A "]" would end the section
// header early, and separators, ".." or "c:" would lead out of the program folder. The reserved
// sections are refused in any letter case.
TEST(IsEditableSiteName, RefusesReservedAndUnsafeNames) {
  struct Case {
    const char* name;
    bool editable;
  } cases[] = {
      {"上海站", true},  {"site-1", true},  {"System", false}, {"SYSTEM", false}, {"system", false},
      {"outlook", false}, {"OutLook", false}, {"附加", false},   {"a]b", false},    {"..", false},
      {"a/b", false},    {"a\\b", false},   {"c:", false},     {"", false},       {" pad", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEditableSiteName(c.name), c.editable) << c.name;
}

class SiteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    // These globals outlast a test. SiteListAutoUpdated left set by an earlier test would keep the
    // automatic run from starting in a later one.
    SiteListAutoUpdated = false;
    SiteListQuiet = false;
    MainWindowShown = false;
  }
  std::filesystem::path SiteInfo() const { return dir_.Path() / kSiteInfoFile; }
  // Test text is UTF-8 while the file on disk is GBK, so it is converted here; IniFile hands
  // values back as UTF-8, which is why the checks compare with plain literals.
  void WriteSiteInfo(const std::string& utf8) { dir_.Write(kSiteInfoFile, platform::Utf8ToGbk(utf8)); }

  test::TempFolder dir_;
};

TEST_F(SiteListTest, DeletionsEraseSectionsOrKeysOfSitesOnly) {
  WriteSiteInfo(
      "[System]\r\nSavePass=1\r\n[甲站]\r\nIP=10.0.0.1\r\nTel=123\r\n[乙站]\r\nIP=10.0.0.2\r\nTel=9\r\n"
      "[OutLook]\r\nA=1\r\n[附加]\r\nB=2\r\n");
  platform::IniFile ini(SiteInfo());
  // A header with no keys under it deletes the whole section (甲站); a header followed by keys
  // deletes just those keys (乙站 loses Tel and keeps IP). The three reserved sections are named in
  // both forms to show that neither touches them.
  const auto result = ApplySiteDeletions(ini,
                                         "删除配置<\n[甲站]\n[乙站]\nTel\n[system]\n[outlook]\nA=\n[附加]\n>删除配置");
  EXPECT_TRUE(result.found);
  // Counts the sites acted on, not the sections erased: 甲站 went entirely and 乙站 lost one key,
  // which makes 2. Refused sections add nothing.
  EXPECT_EQ(result.sections, 2);
  EXPECT_FALSE(ini.SectionExists("甲站"));
  EXPECT_EQ(ini.ReadString("乙站", "IP", ""), "10.0.0.2");
  EXPECT_FALSE(ini.ValueExists("乙站", "Tel"));
  EXPECT_TRUE(ini.ValueExists("System", "SavePass"));
  EXPECT_TRUE(ini.ValueExists("OutLook", "A"));
  EXPECT_TRUE(ini.SectionExists("附加"));
}

TEST_F(SiteListTest, AdditionsNeedAnAddressAndWriteOnlyNonEmptySiteKeys) {
  WriteSiteInfo("[System]\r\nSavePass=1\r\n[甲站]\r\nIP=10.0.0.1\r\nUserName=8001\r\n");
  platform::IniFile ini(SiteInfo());
  const auto result = ApplySiteAdditions(ini,
                                         "配置信息<\n[甲站]\nIP=10.0.0.1\nUserName=\nTel=欢迎\nEvil=1\nPassWd=cGFzcw\n"
                                         "[丙站]\nTcp=6845\n"       // no IP: ignored
                                         "[System]\nIP=1.2.3.4\nAutoRun=x.exe\n"  // never System
                                         "[../up]\nIP=1.2.3.4\n"   // not a folder name
                                         "[丁站]\nIP=10.0.0.4\nUDP=1324\n>配置信息");
  EXPECT_TRUE(result.found);
  // 甲站 and 丁站 count. 丙站 has no IP, System is reserved and "../up" is no valid site name, so these
  // three are skipped as a whole.
  EXPECT_EQ(result.sections, 2);
  // The page's empty "UserName=" must not blank the account the user already has in the file.
  EXPECT_EQ(ini.ReadString("甲站", "UserName", ""), "8001");
  EXPECT_EQ(ini.ReadString("甲站", "Tel", ""), "欢迎");
  // A page can set known site keys only. Evil is not one of them, and PassWd is refused too, so a
  // page cannot plant a password.
  EXPECT_FALSE(ini.ValueExists("甲站", "Evil"));
  EXPECT_FALSE(ini.ValueExists("甲站", "PassWd"));
  EXPECT_FALSE(ini.SectionExists("丙站"));
  EXPECT_FALSE(ini.ValueExists("System", "IP"));
  EXPECT_FALSE(ini.ValueExists("System", "AutoRun"));
  EXPECT_FALSE(ini.SectionExists("../up"));
  EXPECT_EQ(ini.ReadString("丁站", "UDP", ""), "1324");
}

TEST_F(SiteListTest, ReplacedSiteAndMovedAddressLoseTheSavedPassword) {
  WriteSiteInfo("[甲站]\r\nIP=10.0.0.1\r\nPassWd=cGFzcw\r\n[乙站]\r\nIP=10.0.0.2\r\nPassWd=cGFzcw\r\n"
                "[丙站]\r\nIP=10.0.0.3\r\nPassWd=cGFzcw\r\n");
  platform::IniFile ini(SiteInfo());
  // Deletions must run before additions. 甲站 is in both blocks: erased first, it comes back with
  // the new IP and without its old password. In the reverse order it would be gone at the end.
  const bool applied = ApplySiteListText(ini,
                                         "删除配置<[甲站]>删除配置 配置信息<\n[甲站]\nIP=10.0.0.9\n"
                                         "[乙站]\nIP=10.0.0.8\n[丙站]\nIP=10.0.0.3\nTel=x\n>配置信息");
  EXPECT_TRUE(applied);
  EXPECT_EQ(ini.ReadString("甲站", "IP", ""), "10.0.0.9");
  EXPECT_EQ(ini.ReadString("甲站", "PassWd", ""), "");
  EXPECT_EQ(ini.ReadString("乙站", "IP", ""), "10.0.0.8");
  EXPECT_EQ(ini.ReadString("乙站", "PassWd", ""), "");
  EXPECT_EQ(ini.ReadString("丙站", "PassWd", ""), "cGFzcw");  // same address keeps it
}

TEST_F(SiteListTest, MissingBlockStillAppliesTheOther) {
  WriteSiteInfo("[甲站]\r\nIP=10.0.0.1\r\n");
  platform::IniFile ini(SiteInfo());
  EXPECT_TRUE(ApplySiteListText(ini, "删除配置< >删除配置 配置信息<[乙站]\nIP=1.1.1.1>配置信息"));
  EXPECT_TRUE(ini.SectionExists("乙站"));
  EXPECT_FALSE(ApplySiteListText(ini, "no blocks at all"));
  // The return value means that something was applied, not that a block was found: here the block
  // is well formed, but its one section is reserved, so the answer is false.
  EXPECT_FALSE(ApplySiteListText(ini, "配置信息<[System]\nIP=1.1.1.1>配置信息"));
}

// The login window as the update drives it.
class RecordingUi : public TSiteListUpdateUi {
 public:
  void SetUpdateEnabled(bool enabled) override { events.push_back(enabled ? "enable" : "disable"); }
  void ReloadSiteList() override { events.push_back("reload"); }
  void ShowMessage(const std::string& text, const std::string& title) override {
    events.push_back("message:" + title + ":" + text);
  }
  bool AutoDemoCon() const override { return autoDemoCon; }
  void RunSpeedTest() override { events.push_back("speed"); }

  bool autoDemoCon = false;
  // All calls go into one list, so a single comparison checks their order as well as which ones
  // were made.
  std::vector<std::string> events;
};

TEST_F(SiteListTest, ButtonFetchesAppliesAndReportsOnlyWhenSomethingWasApplied) {
  WriteSiteInfo("[甲站]\r\nIP=10.0.0.1\r\n");
  HttpPeer http;
  ASSERT_TRUE(http.Start());
  const std::string url = http.Url("/sites.htm");

  // SiteListPage takes the additions first and the deletions second. This page adds 乙站 and removes
  // 甲站.
  http.SetPage(HttpPeer::SiteListPage("[乙站]\r\nIP=10.0.0.2\r\nUDP=1324", "[甲站]"));
  RecordingUi ui;
  EXPECT_TRUE(SpeedButton_GetNewIPClick(ui, url));
  // The button is disabled before anything else and enabled last, and the list is reloaded before
  // the message box opens. There is no "speed" because autoDemoCon is false here.
  EXPECT_EQ(ui.events, (std::vector<std::string>{"disable", "reload", "message:更新:站点列表更新成功!", "enable"}));
  platform::IniFile ini(SiteInfo());
  EXPECT_FALSE(ini.SectionExists("甲站"));
  EXPECT_EQ(ini.ReadString("乙站", "IP", ""), "10.0.0.2");
  EXPECT_EQ(http.Paths(), std::vector<std::string>{"/sites.htm"});

  // A page without blocks: the list is read again, no message; the speed test follows
  // whenever the box is checked.
  struct Case {
    std::string page;
    int status;
    std::vector<std::string> events;
  } cases[] = {
      {"<html>nothing here</html>", 200, {"disable", "reload", "speed", "enable"}},
      {HttpPeer::SiteListPage("[丙站]\r\nIP=1.1.1.1", ""), 404, {"disable", "speed", "enable"}},
      {"", 200, {"disable", "speed", "enable"}},
      {std::string(kSiteListPageMaxBytes + 1, ' ') + HttpPeer::SiteListPage("[丙站]\r\nIP=1.1.1.1", ""),
       200,
       {"disable", "speed", "enable"}},
  };
  // Only a page that was fetched properly leads to a reload, even with nothing in it to apply. The
  // 404, the empty body and the oversized page stop before that. The last one carries a valid
  // block after kSiteListPageMaxBytes + 1 blanks, so it is its size that rejects it.
  for (const auto& c : cases) {
    http.SetPage(c.page, c.status);
    RecordingUi quiet;
    quiet.autoDemoCon = true;
    EXPECT_FALSE(SpeedButton_GetNewIPClick(quiet, url));
    EXPECT_EQ(quiet.events, c.events) << c.status << " " << c.page.size();
  }
  EXPECT_FALSE(ini.SectionExists("丙站"));

  // No address at all: nothing is fetched.
  RecordingUi none;
  EXPECT_FALSE(SpeedButton_GetNewIPClick(none, std::string("  ")));
  EXPECT_EQ(none.events, (std::vector<std::string>{"disable", "enable"}));
}

// Counts the times a file of a folder is replaced by a rename, as the atomic writes do.
class ReplaceCounter {
 public:
  ReplaceCounter(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
    // Non-blocking, because Count() reads until the queue is empty; a blocking descriptor would
    // hang on the last read.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Both halves of a rename, so that each carries its own cookie: identical events that
    // are not read yet would be merged into one.
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~ReplaceCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // Drains the events queued so far and adds them to a running total, so a second call returns the
  // earlier replacements too. Count() sees nothing that happened before the constructor.
  int Count() {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Only the arriving half of a rename under the watched name counts. The leaving half
        // carries the name of the temporary file, and len is 0 for events without a name.
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++count_;
        // Events vary in size: len covers the name with its padding, so a 16-byte header with len
        // 16 is followed by the next event 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

TEST_F(SiteListTest, APageIsWrittenOnceWithTheResultOfLineByLineEdits) {
  // Sites 0..23 exist; the page deletes every fourth, drops a key of every fourth + 1,
  // moves every fourth + 2 to a new address (its password goes), restates the address of
  // every fourth + 3 (in quotes on disk: the same address) and adds sites 24..63. The
  // count of writes does not depend on the size of the page, so a small one shows it.
  std::string file = "[System]\r\nSavePass=1\r\n";
  std::string deletions, additions;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "站" + std::to_string(i);
    const std::string ip = "10.0.1." + std::to_string(i);
    // Quotes on disk must not make an address look changed: site 7 has a quoted IP and a real
    // password, which has to survive the unquoted IP of the page. Sites 3, 11 and 19 also have a
    // quoted empty password, to cover that form in the byte comparison.
    file += "[" + name + "]\r\nIP=" + (i % 4 == 3 ? "\"" + ip + "\"" : ip) + "\r\nTel=" + std::to_string(i) +
            "\r\nPassWd=" + (i % 8 == 3 ? "\"\"" : "cGFzcw") + "\r\n";
    if (i % 4 == 0) deletions += "[" + name + "]\r\n";
    if (i % 4 == 1) deletions += "[" + name + "]\r\nTel\r\n";
    if (i % 4 == 2) additions += "[" + name + "]\r\nIP=10.0.2." + std::to_string(i) + "\r\n";
    if (i % 4 == 3) additions += "[" + name + "]\r\nIP=" + ip + "\r\nTel=x\r\n";
  }
  for (int i = 24; i < 64; ++i) {
    additions += "[站" + std::to_string(i) + "]\r\nIP=10.0.3." + std::to_string(i) +
                 "\r\nUserName=80" + std::to_string(i) + "\r\nUDP=1324\r\nTcp=6845\r\nTel=电话" +
                 std::to_string(i) + "\r\n";
  }
  const std::string page = HttpPeer::SiteListPage(additions, deletions);

  // The same edits line by line in a write-through file give the expected bytes.
  dir_.Write("expected/SiteInfo.ini", platform::Utf8ToGbk(file));
  {
    platform::IniFile lineByLine(dir_.Path() / "expected" / "SiteInfo.ini");
    // The page is served in GBK, while ApplySiteListText works on UTF-8.
    ASSERT_TRUE(ApplySiteListText(lineByLine, platform::GbkToUtf8(page)));
  }

  WriteSiteInfo(file);
  HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetPage(page);
  // Created after WriteSiteInfo, so the setup's own write is not counted. The watch does not
  // descend into subfolders, which keeps the expected copy out of the count as well.
  ReplaceCounter replaced(dir_.Path(), kSiteInfoFile);
  ASSERT_TRUE(replaced.Ok());
  RecordingUi ui;
  EXPECT_TRUE(SpeedButton_GetNewIPClick(ui, http.Url("/sites.htm")));
  // The page touches all 64 sites, 24 existing and 40 new, and still replaces the file once. A
  // write for each edit would show up here as a much larger number.
  EXPECT_EQ(replaced.Count(), 1);
  EXPECT_EQ(dir_.Read(kSiteInfoFile), dir_.Read("expected/SiteInfo.ini"));
  platform::IniFile ini(SiteInfo());
  EXPECT_FALSE(ini.SectionExists("站0"));
  EXPECT_FALSE(ini.ValueExists("站1", "Tel"));
  // The default "?" tells an emptied key from an absent one: after the move, PassWd is still in
  // the section, with no value.
  EXPECT_EQ(ini.ReadString("站2", "PassWd", "?"), "");
  EXPECT_EQ(ini.ReadString("站7", "PassWd", ""), "cGFzcw");
  EXPECT_EQ(ini.ReadString("站63", "Tel", ""), "电话63");
  // A replacement by rename puts a new file in place, with its own mode, so the permissions have
  // to be right on that file too.
  EXPECT_EQ(std::filesystem::status(SiteInfo()).permissions() & std::filesystem::perms::all, kSiteInfoMode);
}

TEST_F(SiteListTest, AutomaticRunOncePerRunAfterTheMainWindowQuietly) {
  WriteSiteInfo("[甲站]\r\nIP=10.0.0.1\r\n");
  HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetPage(HttpPeer::SiteListPage("[乙站]\r\nIP=10.0.0.2", ""));
  RecordingUi ui;
  ui.autoDemoCon = true;

  AutoUpdateOnActivate(ui, http.Url("/"));  // main window not shown yet
  EXPECT_TRUE(ui.events.empty());
  MainWindowShown = true;
  // The early activation must not have used up the single automatic run: this one still fetches
  // and updates.
  AutoUpdateOnActivate(ui, http.Url("/"));
  EXPECT_EQ(ui.events, (std::vector<std::string>{"disable", "reload", "speed", "enable"}));  // no box
  EXPECT_FALSE(SiteListQuiet);
  // A further activation does nothing: the events stay at 4 and the server has seen one request.
  AutoUpdateOnActivate(ui, http.Url("/"));
  EXPECT_EQ(ui.events.size(), 4u);
  EXPECT_EQ(http.Paths().size(), 1u);
}

// The page is fetched with window messages running. An update asked meanwhile (a click, the
// activation's automatic run) starts no second fetch; the end of the program leaves the
// speed test unstarted; and the button is enabled again on every way out.
TEST_F(SiteListTest, WhatComesDuringTheFetchStartsNothing) {
  WriteSiteInfo("[甲站]\r\nIP=10.0.0.1\r\n");
  HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetPage(HttpPeer::SiteListPage("[乙站]\r\nIP=10.0.0.2", ""));
  // Keeps the fetch open long enough for the action of each case to fall inside it.
  http.SetDelayMs(500);
  const std::string url = http.Url("/sites.htm");
  // The events of one undisturbed update. The second case gets the same page again when 乙站 is
  // already in the file, and still reports success: restating a site counts as applying it.
  const std::vector<std::string> updated = {"disable", "reload", "message:更新:站点列表更新成功!", "speed", "enable"};
  struct Case {
    const char* name;
    std::function<void(RecordingUi&)> meanwhile;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"a second click", [&](RecordingUi& ui) { EXPECT_FALSE(SpeedButton_GetNewIPClick(ui, url)); }, updated},
      {"an activation",
       [&](RecordingUi& ui) {
         // Without this the activation would return because the main window is not shown, and the
         // case would not reach the check for a running update.
         MainWindowShown = true;
         AutoUpdateOnActivate(ui, url);
       },
       updated},
      {"the end of the program", [](RecordingUi&) { AppClosing = true; }, {"disable", "enable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer keeps its request list across the cases, so each case compares with the count at
    // its own start.
    const size_t asked = http.Paths().size();
    RecordingUi ui;
    ui.autoDemoCon = true;
    ::qerno::test::OnceWhileWaiting watch([&] { return http.Paths().size() > asked; }, [&] {
      c.meanwhile(ui);
    });
    SpeedButton_GetNewIPClick(ui, url);
    watch.Stop();
    // SetUp does not clear AppClosing; left set by the last case, it would cut short the updates
    // of later tests.
    AppClosing = false;
    // Proves that the action really ran during the fetch. Otherwise the first two cases would pass
    // as plain single clicks.
    EXPECT_TRUE(watch.Done());
    EXPECT_EQ(ui.events, c.events);
    EXPECT_EQ(http.Paths().size(), asked + 1);
  }
}

TEST_F(SiteListTest, UrlComesFromTheIniBesideTheAutoRunProgram) {
  HttpPeer http;  // never started: only the addresses matter here
  struct Case {
    // The ini name is the AutoRun name with its last three characters replaced by "INI": "xyz.exe"
    // gives "xyz.INI", and "ab", being shorter, gives just "INI". Characters count, not bytes:
    // "行情升级" keeps its first character and gives "行INI". Letter case is ignored when the files are
    // looked up, as the second row shows.
    const char* autoRun;
    const char* program;     // file created in the program folder, "" none
    const char* iniName;     // its companion
    const char* url;
    std::string expected;
  } cases[] = {
      {"xyz.exe", "xyz.exe", "xyz.INI", "http://127.0.0.1:1/s.htm", "http://127.0.0.1:1/s.htm"},
      {"XYZ.EXE", "xyz.exe", "xyz.ini", " https://127.0.0.1:1/s ", "https://127.0.0.1:1/s"},
      {"ab", "ab", "INI", "http://127.0.0.1:1/short", "http://127.0.0.1:1/short"},
      {"行情升级", "行情升级", "行INI", "http://127.0.0.1:1/gbk", "http://127.0.0.1:1/gbk"},
      {"xyz.exe", "", "xyz.INI", "http://127.0.0.1:1/s.htm", ""},          // program missing
      {"..\\xyz.exe", "xyz.exe", "xyz.INI", "http://127.0.0.1:1/s", ""},   // not a bare name
      {"sub/xyz.exe", "xyz.exe", "xyz.INI", "http://127.0.0.1:1/s", ""},
      {"xyz.exe", "xyz.exe", "xyz.INI", "ftp://127.0.0.1/s", ""},          // http and https only
      {"xyz.exe", "xyz.exe", "xyz.INI", "file:///etc/passwd", ""},
      {"", "xyz.exe", "xyz.INI", "http://127.0.0.1:1/s", ""},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, since a program file left by an earlier row would satisfy the
    // row where the program is absent.
    test::TempFolder folder;
    platform::SetExeFolder(folder.Path());
    folder.Write(kSiteInfoFile, platform::Utf8ToGbk(std::string("[system]\r\nAutoRun=") + c.autoRun + "\r\n"));
    if (*c.program) folder.Write(c.program, "program");
    folder.Write(c.iniName, platform::Utf8ToGbk(std::string("[UPInfo]\r\nUP_Html=") + c.url + "\r\n"));
    EXPECT_EQ(GetSiteListUrl(), c.expected) << c.autoRun;
  }
  // The last case's folder is already deleted, so the global path must go back to one that exists.
  platform::SetExeFolder(dir_.Path());
}

}  // namespace
}  // namespace qerno::channel
