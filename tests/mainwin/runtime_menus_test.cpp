// The menus made from files of a temporary program folder: indicator sets, web links; and
// the links that must never open.
#include "mainwin/menus/runtime_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QUrl>

#include <string>
#include <vector>

#include "mainwin/pages/chart_module.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/page_model.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

// Stands in for the desktop's browser: every address handed to the URL opener.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder() {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript"}) {
      QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
  }
  ~UrlRecorder() override {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<std::string> opened;

 public slots:
  void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

std::vector<std::string> Texts(const QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return out;
}

// The link items of "公告信息": those after the form's own items, the last of which is
// 系统公告 (TBItem_SystemInfo).
QList<QAction*> LinkItems(const QMenu* menu) {
  QList<QAction*> items = menu->actions();
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i]->objectName() == "TBItem_SystemInfo") return items.mid(i + 1);
  }
  return items;
}

std::vector<std::string> LinkTexts(const QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : LinkItems(menu)) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return out;
}

TEST(WebLinkAddress, OnlyWebAddressesOpen) {
  struct Case {
    const char* link;
    const char* address;  // "" refused
  };
  const Case cases[] = {
      {"http://www.example.com/a?b=1", "http://www.example.com/a?b=1"},
      {"HTTPS://trade.example/", "HTTPS://trade.example/"},
      {"  http://x.example  ", "http://x.example"},
      {"www.example.com", "http://www.example.com"},
      {"evil.example/x?http", "http://evil.example/x?http"},  // still a web page
      {"C:\\Windows\\calc.exe?http", ""},
      {"c:/windows/calc.exe?http://x", ""},
      {"file:///etc/passwd?http", ""},
      {"\\\\host\\share\\x.exe", ""},
      {"/bin/sh", ""},
      {"javascript:alert('http')", ""},
      {"ftp://files.example/", ""},
      {"mailto:a@b.example", ""},
      {"http://", ""},
      {"http://a b.example/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WebLinkAddress(c.link), c.address) << c.link;
}

class RuntimeMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    for (const char* set : {"持仓量.zb", "K线.zb", "成交量.ZB", "说明.txt"}) folder_.Write(std::string("指标/") + set, "");
    folder_.Write("指标/目录.zb/x", "");  // a folder, not a set
    folder_.Write("CustInfo.ini", platform::Utf8ToGbk("[&公司主页]\r\n公司主页=www.example.com\r\n"
                                                      "[-]\r\n"
                                                      "[论坛]\r\n期货论坛=https://bbs.example.com/\r\n"
                                                      "危险=C:\\Windows\\calc.exe?http\r\n"
                                                      "[&本地]\r\n本地=file:///etc/passwd\r\n"));
    IndicatorSetIndex = 0;
  }
  void TearDown() override { IndicatorSetFiles.clear(); }
  test::TempFolder folder_;
};

TEST_F(RuntimeMenus, IndicatorSetsBecomeItemsOfBothMenus) {
  TfrmMain form;
  form.RuntimeMenus().BuildIndicatorMenus();
  const std::vector<std::string> sets = {"K线", "成交量", "持仓量"};
  EXPECT_EQ(IndicatorSetFiles, sets);
  for (QMenu* menu : {form.RuntimeMenus().mnZB, form.RuntimeMenus().TBSubmenuItem1}) {
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu), sets);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(menu->actions()[i]->data().toInt(), i);
  }

  // The analysis menu's item on another page: the page "K线" first, then its charts.
  TMyPanel& report = form.Pages().AddPage("报表");
  auto& reportChart = report.AddPlaceholder(kKindEasyGraph);
  auto& chart = form.Pages().AddPage("K线").AddPlaceholder(kKindEasyGraph);
  form.ShowPage("报表", false);
  form.RuntimeMenus().TBSubmenuItem1->actions()[2]->trigger();
  EXPECT_EQ(form.Pages().CurrentCaption(), "K线");
  EXPECT_EQ(IndicatorSetIndex, 2);
  // After the page's own commands of the switch, the set.
  ASSERT_FALSE(chart.Received.empty());
  EXPECT_EQ(chart.Received.back().command, pcLoadIndicatorSet);
  EXPECT_EQ(chart.Received.back().item.FieldId, 2);
  for (const auto& received : reportChart.Received) EXPECT_NE(received.command, pcLoadIndicatorSet);

  // The chart pop-up's item acts on the chart that opened the menu, and on a chart only.
  TPageModule* opener = &chart;
  form.RuntimeMenus().PopupComponent = [&] { return opener; };
  form.RuntimeMenus().mnZB->actions()[1]->trigger();
  EXPECT_EQ(IndicatorSetIndex, 2);
  TChartModule realChart;
  opener = &realChart;
  form.RuntimeMenus().mnZB->actions()[1]->trigger();
  EXPECT_EQ(IndicatorSetIndex, 1);
}

TEST_F(RuntimeMenus, WebLinksFollowCustInfoAndOpenOnlyWebPages) {
  UrlRecorder browser;
  TfrmMain form;
  const std::vector<std::string> items = LinkTexts(form.mnWebLINK);
  EXPECT_EQ(items, (std::vector<std::string>{"公司主页", "-", "论坛", "本地"}));
  QMenu* forum = LinkItems(form.mnWebLINK)[2]->menu();
  ASSERT_NE(forum, nullptr);
  EXPECT_EQ(Texts(forum), (std::vector<std::string>{"期货论坛", "危险"}));

  LinkItems(form.mnWebLINK)[0]->trigger();
  forum->actions()[0]->trigger();
  forum->actions()[1]->trigger();
  LinkItems(form.mnWebLINK)[3]->trigger();
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"http://www.example.com", "https://bbs.example.com/"}));

  // The link is read at the click: a changed file counts.
  folder_.Write("CustInfo.ini", platform::Utf8ToGbk("[&公司主页]\r\n公司主页=https://new.example/\r\n"));
  LinkItems(form.mnWebLINK)[0]->trigger();
  EXPECT_EQ(browser.opened.back(), "https://new.example/");

  // A missing file gives no items.
  std::filesystem::remove(folder_.Path() / "CustInfo.ini");
  TfrmMain bare;
  EXPECT_TRUE(LinkItems(bare.mnWebLINK).isEmpty());
}

TEST_F(RuntimeMenus, TheNewsBarAndAMenuAsTheyLook) {
  folder_.Write("SiteInfo.ini", "[System]\r\nNewsFindShow=1\r\n");
  TfrmMain form;
  form.RuntimeMenus().BuildIndicatorMenus();
  form.ComboBox_News->addItems({"全部新闻", "期货", "外汇", "其它"});
  form.Edit_NewsFind->setText("铜价");
  form.TBToolWindow_News->setVisible(true);
  form.resize(900, 400);
  form.show();
  // On screen too the type box hides "显示所有新闻", and "搜" shows by its switch.
  EXPECT_TRUE(form.ComboBox_News->isVisible());
  EXPECT_FALSE(form.Button_ShowAllNews->isVisible());
  EXPECT_TRUE(form.Button_NewsFind->isVisible());
  EXPECT_TRUE(test::SaveScreenshot(*form.TBToolWindow_News, "news_bar"));
  QMenu* menu = form.RuntimeMenus().TBSubmenuItem1;
  menu->ensurePolished();
  menu->adjustSize();
  EXPECT_TRUE(test::SaveScreenshot(*menu, "indicator_menu"));
  form.mnWebLINK->adjustSize();
  EXPECT_TRUE(test::SaveScreenshot(*form.mnWebLINK, "web_link_menu"));
}

}  // namespace
}  // namespace qerno::mainwin

#include "runtime_menus_test.moc"
