/*
 * Turns the site's ini file into one TMainSettings value and derives menu captions, the paging
 * interval and extra commands from it. LoadMainSettings opens the file, lets ReadMainSettings fill
 * the struct over its built-in defaults, then adds the one switch that depends on a file's
 * existence. The remaining functions work only on the values passed to them, and SaveFormBounds
 * writes back four keys that ReadMainSettings reads.
 */
#include "mainwin/main_settings.h"

#include <cstdint>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/site_settings.h"

namespace qerno::mainwin {

namespace {

constexpr char kOutLook[] = "OutLook";
constexpr char kSystem[] = "System";
constexpr char kExtra[] = "附加";

}  // namespace

// For example, 1 stays 1, while 3 and -1 both give 2.
int LimitNamePos(int value) {
  // The stored value went through an unsigned 16-bit field: a negative one is huge there.
  return value < 0 || value > 2 ? 2 : value;
}

TMainSettings ReadMainSettings(const platform::IniReadWrite& ini) {
  TMainSettings s;
  // Each helper passes the field's present value as the default and stores the result in the same
  // field, so the initializers in TMainSettings are the only place where these defaults are kept.
  // All three read [System] only; keys of other sections need a direct call.
  auto b = [&](const char* key, bool& v) { v = ini.ReadBool(kSystem, key, v); };
  auto i = [&](const char* key, int& v) { v = ini.ReadInteger(kSystem, key, v); };
  auto t = [&](const char* key, std::string& v) { v = ini.ReadString(kSystem, key, v); };

  // Colours are plain integers with blue in the high byte and red in the low one: the default
  // KYan, 0x0000F0, is red 240 with no green or blue.
  s.KYin = ini.ReadInteger(kOutLook, "KYin", s.KYin);
  s.KYan = ini.ReadInteger(kOutLook, "KYan", s.KYan);
  s.KBG = ini.ReadInteger(kOutLook, "KBG", s.KBG);
  s.KZB = ini.ReadInteger(kOutLook, "KZB", s.KZB);
  s.KZt = ini.ReadInteger(kOutLook, "KZt", s.KZt);

  b("FileSYSMode", s.FileSYSMode);
  b("TL_Show", s.TL_Show);
  b("Entrust_GZ", s.Entrust_GZ);
  t("Entrust_GZ_Cap", s.Entrust_GZ_Cap);
  b("EntrustShowForm", s.EntrustShowForm);
  b("alas", s.alas);
  b("alasNoShow", s.alasNoShow);
  b("InfoForm", s.InfoForm);
  b("DownCode", s.DownCode);
  b("CloseShowHtml", s.CloseShowHtml);
  b("MaxEndTime", s.MaxEndTime);
  b("NewDataDown_Mode", s.NewDataDown_Mode);
  t("LogErrMessage", s.LogErrMessage);
  t("Custom_Help_URL", s.Custom_Help_URL);
  t("Custom_F11_URL", s.Custom_F11_URL);
  t("Custom_ShowCap", s.Custom_ShowCap);
  t("Custom_PageCap", s.Custom_PageCap);
  b("PageSC", s.PageSC);
  b("VoicePrice", s.VoicePrice);
  t("EmailHost", s.EmailHost);
  b("NewsFindShow", s.NewsFindShow);
  b("UpDownDecAVPrice", s.UpDownDecAVPrice);
  b("NewsTypeBOX", s.NewsTypeBOX);
  b("DepthMarketCap", s.DepthMarketCap);
  b("AVPriceMathMod_TN", s.AVPriceMathMod_TN);
  b("LabelCfg_Enabled", s.LabelCfg_Enabled);
  b("SelNewNews", s.SelNewNews);
  b("F2NoShow", s.F2NoShow);
  b("NoShowGraphCodeRun", s.NoShowGraphCodeRun);
  b("FormInfoSave", s.FormInfoSave);
  // These four names must match the ones SaveFormBounds writes, or the saved bounds would not be
  // found again.
  i("FormInfoSave_Top", s.FormInfoSave_Top);
  i("FormInfoSave_Left", s.FormInfoSave_Left);
  i("FormInfoSave_Width", s.FormInfoSave_Width);
  i("FormInfoSave_Height", s.FormInfoSave_Height);
  i("AutoPageTime", s.AutoPageTime);
  i("AutoSaveTime", s.AutoSaveTime);
  i("Name_MoneyToDateTime_Type", s.Name_MoneyToDateTime_Type);
  i("PricesGrid_NamePos", s.PricesGrid_NamePos);
  // Limited right after reading, so the rest of the program sees only 0, 1 or 2; a stored 7
  // becomes 2.
  s.PricesGrid_NamePos = LimitNamePos(s.PricesGrid_NamePos);
  i("Kline_ShowNum_Self", s.Kline_ShowNum_Self);
  b("Kline_ShowNum_Self_Run", s.Kline_ShowNum_Self_Run);
  b("Show_Menu_WSJY", s.Show_Menu_WSJY);
  b("Show_Menu_EmailToAuthor", s.Show_Menu_EmailToAuthor);
  t("MenuName_F10NEWS", s.MenuName_F10NEWS);
  t("MenuName_F11NEWS", s.MenuName_F11NEWS);
  b("Show_Menu_F10NEWS", s.Show_Menu_F10NEWS);
  b("Show_Menu_F11NEWS", s.Show_Menu_F11NEWS);
  b("Show_Menu_NEWSSCJ", s.Show_Menu_NEWSSCJ);
  b("Show_Menu_NEWS_All", s.Show_Menu_NEWS_All);
  t("ADFormPanel_CAP", s.ADFormPanel_CAP);
  t("ADFormPanel_CAP_URL", s.ADFormPanel_CAP_URL);
  b("NoShowHelpMenu", s.NoShowHelpMenu);
  b("Run20ServerCAP", s.Run20ServerCAP);
  t("LogoTXT", s.LogoTXT);
  i("KLineKind", s.KLineKind);
  b("GetUDPPortMode", s.GetUDPPortMode);
  b("RZVMode", s.RZVMode);
  b("ShowSelfTime", s.ShowSelfTime);
  b("NoShowXXBJ", s.NoShowXXBJ);
  b("Week17DataHC", s.Week17DataHC);
  b("QnVIPShow", s.QnVIPShow);
  b("PriceAlert6840Mode", s.PriceAlert6840Mode);
  b("NoShowReportHint", s.NoShowReportHint);
  b("OpenFlatVolX2", s.OpenFlatVolX2);
  b("DataByteShow", s.DataByteShow);
  t("ZGZJFXL_Name", s.ZGZJFXL_Name);
  t("ZJSYL_ZBName", s.ZJSYL_ZBName);
  b("NoShowLineVdot", s.NoShowLineVdot);
  b("Chat_XFC", s.Chat_XFC);
  t("Chat_Cap", s.Chat_Cap);

  // Caption and command are pushed together, so both vectors keep the same length and one index
  // serves both. That index is the Tag ExtraCommandFor takes, so skipping an entry in just one of
  // them would shift every later command to the wrong caption.
  for (const auto& key : ini.ReadSection(kExtra)) {
    s.ExtraCommandCaptions.push_back(key);
    s.ExtraCommands.push_back(ini.ReadString(kExtra, key, ""));
  }
  return s;
}

TMainSettings LoadMainSettings() {
  auto ini = channel::SiteInfoFile();
  TMainSettings s = ReadMainSettings(ini);
  std::error_code ec;
  // The error_code overload doesn't throw on a file system error: a missing file, a folder of that
  // name or a failed check leaves the menu off. ReadMainSettings alone leaves this field false.
  s.TamrinMenuShown = std::filesystem::is_regular_file(platform::AppPath("Tamrin客服.ini"), ec);
  return s;
}

int AutoPageIntervalMs(const TMainSettings& settings) {
  // Seconds from a file: a timer never gets a negative or overflowing interval.
  const int64_t ms = int64_t{settings.AutoPageTime} * 1000;
  return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

std::string AutoPageCaption(const TMainSettings& settings) {
  return "翻屏时间设置-" + std::to_string(settings.AutoPageTime) + "秒";
}

std::string ShowNumCaption(const TMainSettings& settings) {
  return "指定数量(" + std::to_string(settings.Kline_ShowNum_Self) + ")";
}

std::string ExitQuestion(const TMainSettings& settings) {
  return "确定要退出" + settings.Custom_ShowCap + "分析系统吗？";
}

bool SaveFormBounds(platform::IniReadWrite& ini, int top, int left, int width, int height) {
  bool ok = ini.WriteInteger(kSystem, "FormInfoSave_Top", top);
  // The write stands before `&& ok` on purpose: with the operands swapped, one failed write would
  // short-circuit and skip the remaining keys. This way all four are tried, and the result is true
  // only if each succeeded.
  ok = ini.WriteInteger(kSystem, "FormInfoSave_Left", left) && ok;
  ok = ini.WriteInteger(kSystem, "FormInfoSave_Width", width) && ok;
  ok = ini.WriteInteger(kSystem, "FormInfoSave_Height", height) && ok;
  return ok;
}

std::string WelcomeTickerText(const TMainSettings& settings) {
  return "欢迎使用" + settings.Custom_ShowCap + "软件  Tel:400-800-0000";
}

std::string ExtraCommandFor(const TMainSettings& settings, int tag, std::string_view tradeCode) {
  // The sign is tested before the cast to size_t, and a Tag equal to the number of commands is
  // already out of range.
  if (tag < 0 || static_cast<size_t>(tag) >= settings.ExtraCommands.size()) return {};
  std::string command = settings.ExtraCommands[static_cast<size_t>(tag)];
  // The code goes into an address: percent-encoded, it can add no path, query or scheme.
  if (auto at = command.find("%c"); at != std::string::npos) command.replace(at, 2, platform::PercentEncode(tradeCode));
  return command;
}

}  // namespace qerno::mainwin
