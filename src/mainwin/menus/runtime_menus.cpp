/*
 * Makes menu items from the indicator sets on disk and the sections of an ini file, and carries
 * out their clicks. Both indicator menus come from one sorted name list: an item of the analysis
 * menu sends its index to the whole page, an item of the pop-up menu loads its name into one
 * chart. A web link item remembers just section and key; the click reads the link, has
 * WebLinkAddress check it and passes it to the desktop. The build methods append without clearing,
 * so a second call would double the items.
 */
#include "mainwin/menus/runtime_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>

#include "mainwin/pages/chart_module.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/page_model.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

std::vector<std::string> IndicatorSetFiles;
int32_t IndicatorSetIndex = 0;

namespace {

constexpr char kKLinePage[] = "K线";
// A section of "CustInfo.ini" whose name starts with this is one link of its own.
constexpr char kSingleLinkMark = '&';
constexpr char kSeparatorSection[] = "-";

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

platform::MemIniFile CustInfo() { return platform::MemIniFile(platform::AppPath(kCustInfoFile)); }

}  // namespace

std::vector<std::string> ListIndicatorSets(const std::filesystem::path& programFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  const auto folder = platform::PathBelow(programFolder, kIndicatorFolder);
  // With the error_code forms a folder that can't be opened throws nothing: the loop ends at once
  // and the list is empty.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::filesystem::path& file = it->path();
    // The case of the extension doesn't matter: "MA.ZB" is listed as "MA".
    if (Lower(file.extension().string()) != kIndicatorSetExtension) continue;
    const std::string name = file.stem().string();
    if (!name.empty()) names.push_back(name);
  }
  // Directory order is unspecified. Sorting keeps the index of a set, which the items use as their
  // tag, the same between runs over the same files.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TWebLinkEntry> ReadWebLinkEntries(const std::filesystem::path& custInfo) {
  std::vector<TWebLinkEntry> entries;
  const platform::MemIniFile ini(custInfo);
  for (const std::string& section : ini.ReadSections()) {
    if (section.empty()) continue;
    TWebLinkEntry entry;
    entry.section = section;
    // The whole name has to be "-"; a section "-x" becomes a submenu.
    if (section == kSeparatorSection) {
      entry.kind = TWebLinkEntry::TKind::kSeparator;
    } else if (section.front() == kSingleLinkMark) {
      // For "&Site" the caption and the key are both "Site", while entry.section keeps the mark,
      // because OpenWebLink looks the key up under the full section name.
      entry.kind = TWebLinkEntry::TKind::kLink;
      entry.caption = section.substr(1);
      entry.keys = {entry.caption};
    } else {
      entry.kind = TWebLinkEntry::TKind::kSubMenu;
      entry.caption = section;
      entry.keys = ini.ReadSection(section);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string WebLinkAddress(std::string_view link) {
  const std::string trimmed(channel::TrimText(link));
  if (trimmed.empty()) return {};
  // The lower-case copy serves the prefix test alone. The address keeps its spelling, since the
  // path of a URL can depend on case.
  const std::string lower = Lower(trimmed);
  std::string address;
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    address = trimmed;
  } else {
    // "C:\x.exe?http", "file:...", "\\host\share": a scheme, a drive or a path is never
    // made a web address.
    if (trimmed.find_first_of(":\\") != std::string::npos || trimmed.front() == '/') return {};
    address = "http://" + trimmed;
  }
  const QUrl url(Q(address), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return {};
  return address;
}

TRuntimeMenus::TRuntimeMenus(TfrmMain& main) : main_(main) {}

// Uses the menus already found by object name and adds one where none exists. If the menu bar has
// no "分析" menu either, TBSubmenuItem1 stays null and just the pop-up menu gets items.
void TRuntimeMenus::BuildIndicatorMenus() {
  IndicatorSetFiles = ListIndicatorSets(platform::ExeFolder());
  // The chart pop-up menu holds its 分析指标 at its place among the items.
  if (!mnZB && main_.popmnGraph) mnZB = main_.popmnGraph->findChild<QMenu*>("mnZB");
  if (!mnZB && main_.popmnGraph) {
    mnZB = main_.popmnGraph->addMenu("分析指标");
    mnZB->setObjectName("mnZB");
  }
  // The menu bar's 技术分析 holds its own 分析指标.
  if (!TBSubmenuItem1) TBSubmenuItem1 = main_.findChild<QMenu*>("TBSubmenuItem1");
  if (!TBSubmenuItem1) {
    QMenu* analysis = nullptr;
    for (QAction* action : main_.menuBar()->actions()) {
      if (action->menu() && action->text() == "分析") analysis = action->menu();
    }
    if (analysis) {
      TBSubmenuItem1 = analysis->addMenu("分析指标");
      TBSubmenuItem1->setObjectName("TBSubmenuItem1");
    }
  }
  // A QActionGroup is exclusive by default, so checking one set unchecks the one before. The
  // submenu is its parent and deletes it.
  auto* group = TBSubmenuItem1 ? new QActionGroup(TBSubmenuItem1) : nullptr;
  for (size_t i = 0; i < IndicatorSetFiles.size(); ++i) {
    const int tag = static_cast<int>(i);
    const std::string name = IndicatorSetFiles[i];
    if (mnZB) {
      QAction* item = mnZB->addAction(Q(name));
      item->setData(tag);
      // main_ is the context object, so the connection ends with the main window; the lambda also
      // uses this object, which therefore has to live as long as the items can be clicked.
      QObject::connect(item, &QAction::triggered, &main_, [this, name] { ChartIndicatorClick(name); });
    }
    if (TBSubmenuItem1) {
      QAction* item = TBSubmenuItem1->addAction(Q(name));
      item->setData(tag);
      item->setCheckable(true);
      item->setProperty("GroupIndex", kIndicatorItemGroup);
      group->addAction(item);
      QObject::connect(item, &QAction::triggered, &main_, [this, tag] { MainIndicatorClick(tag); });
    }
  }
}

void TRuntimeMenus::MainIndicatorClick(int tag) {
  // The page is switched first because the broadcast below starts at CurrentPage.
  if (main_.Pages().CurrentCaption() != kKLinePage) main_.ShowPage(kKLinePage, false);
  IndicatorSetIndex = tag;
  TQuoteUpdateItem item{};
  // The index travels in the 16-bit FieldId, so the third set arrives as 2 and 65535 is the
  // highest index that fits.
  item.FieldId = static_cast<uint16_t>(tag);
  main_.Pages().BroadcastPageCommand(main_.Pages().CurrentPage, pcLoadIndicatorSet, item);
}

void TRuntimeMenus::ChartIndicatorClick(const std::string& caption) {
  // An unset PopupComponent, a null module and a module that is no chart all end in a null pointer
  // here, and the click does nothing.
  auto* chart = dynamic_cast<TChartModule*>(PopupComponent ? PopupComponent() : nullptr);
  if (!chart) return;
  try {
    chart->Graph.LoadIndicatorSet(caption);
  } catch (const std::exception&) {
    // A set whose formula does not parse: the chart keeps the lines it could load.
    return;
  }
  const auto found = std::find(IndicatorSetFiles.begin(), IndicatorSetFiles.end(), caption);
  // Reached only after a load that didn't throw, so a failed one leaves the old index. With the
  // sets A, B and C, "C" gives 2; a name not in the list gives -1.
  IndicatorSetIndex = found == IndicatorSetFiles.end() ? -1 : static_cast<int32_t>(found - IndicatorSetFiles.begin());
}

void TRuntimeMenus::BuildWebLinkMenu() {
  if (!main_.mnWebLINK) return;
  const auto addLink = [this](QMenu* menu, const std::string& caption, const std::string& section) {
    QAction* item = menu->addAction(Q(caption));
    // Section and caption are captured by value: the entries they come from are gone once the menu
    // is built. The caption doubles as the ini key.
    QObject::connect(item, &QAction::triggered, &main_, [this, section, caption] { OpenWebLink(section, caption); });
  };
  for (const TWebLinkEntry& entry : ReadWebLinkEntries(platform::AppPath(kCustInfoFile))) {
    switch (entry.kind) {
      case TWebLinkEntry::TKind::kSeparator:
        main_.mnWebLINK->addSeparator();
        break;
      case TWebLinkEntry::TKind::kLink:
        addLink(main_.mnWebLINK, entry.caption, entry.section);
        break;
      case TWebLinkEntry::TKind::kSubMenu: {
        QMenu* sub = main_.mnWebLINK->addMenu(Q(entry.caption));
        for (const std::string& key : entry.keys) addLink(sub, key, entry.section);
        break;
      }
    }
  }
}

bool TRuntimeMenus::OpenWebLink(const std::string& section, const std::string& key) {
  // The ini file is read at each click, so a changed address works at once, while new sections or
  // keys need the menu to be built again.
  const std::string address = WebLinkAddress(CustInfo().ReadString(section, key, ""));
  if (address.empty()) return false;
  return QDesktopServices::openUrl(QUrl(Q(address), QUrl::StrictMode));
}

}  // namespace qerno::mainwin
