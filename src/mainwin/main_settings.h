#pragma once
// The main window's options from "SiteInfo.ini": the chart colours of [OutLook], the
// switches and texts of [System] and the extra commands of [附加]. Read once when the main
// window is made; the options menu and the window's close write single keys back.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::platform {
class IniReadWrite;
}

namespace qerno::mainwin {

inline constexpr char kSiteInfoFile[] = "SiteInfo.ini";
inline constexpr char kDefaultShowCap[] = "Qerno行情";
inline constexpr char kDefaultHelpUrl[] = "https://www.qerno.example/help";
inline constexpr char kDefaultEmailHost[] = "support@qerno.example";

struct TMainSettings {
  // [OutLook], 0x00BBGGRR.
  int32_t KYin = 0xFFFF00;
  int32_t KYan = 0x0000F0;
  int32_t KBG = 0x000000;
  int32_t KZB = 0x00FFFF;
  int32_t KZt = 0xFFFFFF;

  // [System], in the order they are read.
  bool FileSYSMode = false;
  bool TL_Show = false;
  bool Entrust_GZ = false;
  std::string Entrust_GZ_Cap = "Qerno交易";
  bool EntrustShowForm = false;
  bool alas = false;
  bool alasNoShow = false;
  bool InfoForm = false;
  bool DownCode = false;
  bool CloseShowHtml = false;
  bool MaxEndTime = true;
  bool NewDataDown_Mode = false;
  std::string LogErrMessage;
  std::string Custom_Help_URL = kDefaultHelpUrl;
  std::string Custom_F11_URL;
  std::string Custom_ShowCap = kDefaultShowCap;
  std::string Custom_PageCap;
  bool PageSC = false;
  bool VoicePrice = false;
  std::string EmailHost = kDefaultEmailHost;
  bool NewsFindShow = false;
  bool UpDownDecAVPrice = false;
  bool NewsTypeBOX = true;
  bool DepthMarketCap = false;
  bool AVPriceMathMod_TN = false;
  bool LabelCfg_Enabled = false;
  bool SelNewNews = false;
  bool F2NoShow = false;
  bool NoShowGraphCodeRun = false;
  bool FormInfoSave = false;
  int FormInfoSave_Top = 81;
  int FormInfoSave_Left = 103;
  int FormInfoSave_Width = 921;
  int FormInfoSave_Height = 634;
  int AutoPageTime = 15;
  int AutoSaveTime = 0;  // ticks of the 500 ms timer between grid exports; 3 or less: none
  int Name_MoneyToDateTime_Type = 0;
  int PricesGrid_NamePos = 2;
  int Kline_ShowNum_Self = 100;
  bool Kline_ShowNum_Self_Run = false;
  bool Show_Menu_WSJY = true;
  bool Show_Menu_EmailToAuthor = true;
  std::string MenuName_F10NEWS;
  std::string MenuName_F11NEWS;
  bool Show_Menu_F10NEWS = true;
  bool Show_Menu_F11NEWS = true;
  bool Show_Menu_NEWSSCJ = true;
  bool Show_Menu_NEWS_All = true;
  std::string ADFormPanel_CAP;
  std::string ADFormPanel_CAP_URL;
  bool NoShowHelpMenu = false;
  bool Run20ServerCAP = false;
  std::string LogoTXT;
  int KLineKind = 0;
  bool GetUDPPortMode = false;
  bool RZVMode = false;
  bool ShowSelfTime = false;
  bool NoShowXXBJ = false;  // 隐藏详细报价面板: the label boards of every page hidden
  bool Week17DataHC = false;
  bool QnVIPShow = false;
  bool PriceAlert6840Mode = false;
  bool NoShowReportHint = false;
  bool OpenFlatVolX2 = false;
  bool DataByteShow = false;
  std::string ZGZJFXL_Name = "最高资金风险率";
  std::string ZJSYL_ZBName = "资金收益率";
  bool NoShowLineVdot = false;
  bool Chat_XFC = false;
  std::string Chat_Cap = "在线客服";

  // [附加]: one extra popup item per key, in file order; the values are what they open.
  std::vector<std::string> ExtraCommandCaptions;
  std::vector<std::string> ExtraCommands;

  // "Tamrin客服.ini" exists in the program folder.
  bool TamrinMenuShown = false;
};

// Reads every key (missing keys and non-numeric numbers give the defaults).
TMainSettings ReadMainSettings(const platform::IniReadWrite& ini);
// The same from "SiteInfo.ini" of the program folder, plus the file-switched menu.
TMainSettings LoadMainSettings();

// Any value above 2, a negative one included (it was read as unsigned 16-bit), is 2.
int LimitNamePos(int value);

// The timer interval of the automatic paging and the caption of its menu item.
int AutoPageIntervalMs(const TMainSettings& settings);
std::string AutoPageCaption(const TMainSettings& settings);
// "指定数量(" + count + ")".
std::string ShowNumCaption(const TMainSettings& settings);

// The exit question of the main window.
std::string ExitQuestion(const TMainSettings& settings);

// Writes the window bounds at exit ("SiteInfo.ini" [System]).
bool SaveFormBounds(platform::IniReadWrite& ini, int top, int left, int width, int height);

// The extra command for a popup item's Tag with the first "%c" replaced by the trade code
// (its GBK bytes as the code table holds them, percent-encoded); empty for a Tag that has
// no command.
// The ticker's line while it has nothing else to show: the welcome and the service number.
std::string WelcomeTickerText(const TMainSettings& settings);

std::string ExtraCommandFor(const TMainSettings& settings, int tag, std::string_view tradeCode);

}  // namespace qerno::mainwin
