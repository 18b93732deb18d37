// A page built by hand in the running program: split, filled with modules, merged, saved,
// and the same again when loaded; a special page saved through its dialog and deleted.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/form_page_special_cfg.h"
#include "mainwin/pages/page_edit.h"
#include "mainwin/pages/page_save.h"
#include "program_fixture.h"
#include "quotechannel/protocol/request_builders.h"
#include "support/screenshot.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;
using test::AddUserPage;
using test::kUserPage;
using test::PageItem;

// Every entry of a layout tree with its values, one line each, sorted: two trees with the
// same lines store the same page whatever order their modules came in.
void Flatten(const TLayoutNode& node, const std::string& path, std::vector<std::string>& out) {
  for (const TLayoutNode& child : node.Children) {
    const std::string at = path + "/" + child.Name;
    for (const auto& [key, value] : child.Values.Items()) out.push_back(at + ":" + key + "=" + value.AsText());
    Flatten(child, at, out);
  }
}
std::vector<std::string> Flat(const TLayoutNode& node) {
  std::vector<std::string> out;
  Flatten(node, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

class PageEditProgramTest : public test::ProgramFixture {
 protected:
  // A right click at a point of the page area, then the item of the editing menu.
  void Choose(TfrmMain& main, QPoint inPage, const char* item) {
    const QRect area = PageArea(main);
    ASSERT_TRUE(main.PageEditRightClick(area.topLeft() + inPage, false)) << item;
    QAction* action = main.PopupMenu1->findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }
  static QRect PageArea(TfrmMain& main) {
    QWidget* host = main.PageHostWidget();
    const int caption = host->fontMetrics().height() + 4;
    return QRect(0, caption, host->width(), host->height() - caption);
  }
};

TEST_F(PageEditProgramTest, AnEditedPageIsSavedAndLoadsAgainTheSame) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main.resize(1000, 720);
  PageItem(main, kUserPage)->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), kUserPage);
  TMyPanel& page = *main.Pages().CurrentPage;

  main.N34Click();
  ASSERT_TRUE(main.PageEditor().PageEditMode());
  EXPECT_EQ(main.windowTitle(), "页面编辑状态");
  EXPECT_EQ(main.plStatus->text(), "页面编辑状态");

  const QRect area = PageArea(main);
  const int bottom = area.height() - 10;
  // Ins, Del and End edit only through the open menu: on the page they stay the page's keys.
  ASSERT_TRUE(main.PageEditRightClick(area.topLeft() + QPoint(10, 10), false));
  QApplication::setActiveWindow(&main);
  main.PageHostWidget()->setFocus();
  for (const auto key : {Qt::Key_Insert, Qt::Key_Delete, Qt::Key_End}) QTest::keyClick(main.PageHostWidget(), key);
  ASSERT_EQ(page.ChildCount(), 1u);
  Choose(main, {10, 10}, "N211");  // the page: chart above, an empty part below
  ASSERT_EQ(page.ChildCount(), 3u);
  auto& upper = dynamic_cast<TMyPanel&>(page.Child(0));
  auto& lower = dynamic_cast<TMyPanel&>(page.Child(2));
  EXPECT_EQ(upper.Child(0).Kind(), kKindEasyGraph);
  EXPECT_EQ(lower.ChildCount(), 0u);
  EXPECT_EQ(lower.Caption, kEmptyPanelCaption);
  ASSERT_TRUE(qerno::test::SaveScreenshot(main, "page_edit_split"));

  Choose(main, {10, bottom}, "N96");  // 组合三 below
  Choose(main, {10, 10}, "N210");     // the upper part side by side
  ASSERT_EQ(upper.ChildCount(), 3u);
  Choose(main, {10, 10}, "N48");      // and merged back
  ASSERT_EQ(upper.ChildCount(), 1u);
  EXPECT_EQ(upper.Child(0).Kind(), kKindEasyGraph);
  Choose(main, {10, 10}, "N55");      // the chart makes room for a quote table
  ASSERT_EQ(upper.ChildCount(), 2u);
  EXPECT_EQ(upper.Child(0).Kind(), kKindPricesGrid);
  EXPECT_EQ(page.FocusCount, 2);

  // 剪切模块 takes the active part off the page; 粘贴模块 brings it back onto the page.
  QAction* paste = main.findChild<QAction*>("mnPaster");
  upper.SetActive(true);
  main.findChild<QAction*>("N117")->trigger();
  ASSERT_EQ(page.ChildCount(), 2u);
  paste->trigger();
  ASSERT_EQ(page.ChildCount(), 3u);
  EXPECT_EQ(&page.Child(2), &upper);
  paste->trigger();  // nothing is waiting any more
  EXPECT_EQ(page.ChildCount(), 3u);

  std::string error;
  const QSize size = main.PageHostWidget()->size();
  const auto before = BuildLayoutTree(page, size.width(), size.height() - (area.top()), true, &error);
  ASSERT_TRUE(before) << error;

  // 保存 leaves the editing mode and writes the page.
  boxes_.answer = false;
  Choose(main, {10, 10}, "N14");
  EXPECT_FALSE(main.PageEditor().PageEditMode());
  EXPECT_EQ(main.plStatus->text(), "");
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text, "页面保存成功！");

  // Loaded into a page of its own, the layout saves as the same tree.
  TFileLayoutStore store(folder_.Path());
  TPageSystem pages;
  TPageLoader loader(pages, store, TLayoutContext{});
  TMyPanel& again = pages.AddPage(kUserPage);
  std::vector<std::string> warnings;
  loader.LoadModules(again, again, store.ReadLayout(kUserPage, "1024*768", &warnings),
                     std::string(kUserPage) + "\\1024X768", &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(again.FocusCount, 2);
  const auto after = BuildLayoutTree(again, size.width(), size.height() - (area.top()), true, &error);
  ASSERT_TRUE(after) << error;
  EXPECT_EQ(Flat(*after), Flat(*before));
  EXPECT_EQ(Flat(*after).size(), Flat(*before).size());
  int charts = 0;
  pages.ForEachModule(kKindEasyGraph, [&](TPageModule&) { ++charts; });
  EXPECT_EQ(charts, 3);

  // While editing, a right click on a module opens the editing menu on its panel, not the
  // module's own menu.
  main.N34Click();
  TMyPanel& innermost = dynamic_cast<TMyPanel&>(dynamic_cast<TMyPanel&>(lower.Child(2)).Child(2));
  auto* chart = dynamic_cast<TChartModule*>(&innermost.Child(0));
  ASSERT_TRUE(chart && chart->ExistingView());
  QWidget* view = chart->ExistingView();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(view, &press));
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), view->mapToGlobal(QPoint(20, 20)));
  EXPECT_TRUE(QApplication::sendEvent(view, &click));
  QApplication::processEvents();
  EXPECT_TRUE(main.PopupMenu1->isVisible());
  EXPECT_EQ(main.PageEditor().PopupComponent(), &innermost);
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main.PopupMenu1, "page_edit_menu"));
  main.PopupMenu1->hide();
  main.N34Click();
}

TEST_F(PageEditProgramTest, ASpecialPageIsSavedThroughItsDialogListedShownAndDeleted) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  PageItem(main, kUserPage)->trigger();
  channel::CurrentCodeIndex = 3;

  main.TBItem_SavePage_SpecialClick();
  TForm_Page_SpecialCfg& dialog = *main.Form_Page_SpecialCfg;
  const std::string name = std::string(kUserPage) + "专用模式";
  EXPECT_EQ(dialog.PageName(), name);
  ASSERT_TRUE(qerno::test::SaveScreenshot(dialog, "page_special_cfg"));

  // Refused names leave the dialog open with its message.
  boxes_.boxes.clear();
  for (const char* refused : {"", "K线", "..\\x"}) {
    dialog.SetPageName(refused);
    dialog.Button_SaveClick();
  }
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_EQ(boxes_.boxes[0].text, "名称不能不空");
  EXPECT_EQ(boxes_.boxes[1].text, "不能为系统默认页面");
  EXPECT_EQ(boxes_.boxes[1].title, "错误");
  EXPECT_TRUE(dialog.isVisible());

  dialog.SetPageName(name);
  dialog.SetBindings(true, false, true);
  dialog.Button_SaveClick();
  EXPECT_EQ(boxes_.boxes.back().text, "页面保存成功！");
  EXPECT_EQ(main.Pages().CurrentCaption(), name);
  QAction* item = PageItem(main, name);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(main.TBSubmenuItem_SpecialPage->actions().contains(item));
  const fs::path layout = folder_.Path() / "模块" / name / "1024X768";
  EXPECT_TRUE(fs::exists(layout / "K线.zb"));
  platform::IniFile sel(layout / "SelfPageInfo.Sel");
  EXPECT_EQ(sel.ReadInteger(name, "Codeindex", -9), 3);
  EXPECT_EQ(sel.ReadInteger(name, "KLinePeriodType", -9), -1);
  dialog.close();

  // 删除页面 after the question: the page list, the menu and the page's folder lose it.
  boxes_.answer = true;
  main.findChild<QAction*>("N183")->trigger();
  EXPECT_EQ(boxes_.boxes.back().text, name + " 已删除");
  EXPECT_EQ(PageItem(main, name), nullptr);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_EQ(platform::IniFile(folder_.Path() / "模块" / "模块.ini").ReadInteger("模块", name, -9), -9);
  EXPECT_FALSE(fs::exists(folder_.Path() / "模块" / name));
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "K线"));
  // A built-in page on screen is kept, and is not edited.
  PageItem(main, "K线")->trigger();
  main.findChild<QAction*>("N183")->trigger();
  EXPECT_EQ(boxes_.boxes.back().text, "保留页面不允许删除");
  main.findChild<QAction*>("N34")->trigger();
  EXPECT_EQ(boxes_.boxes.back().text, "保留页面不允许页面操作");
  EXPECT_FALSE(main.PageEditor().PageEditMode());
}

}  // namespace
}  // namespace qerno::mainwin
