/*
 * Numbers the events that TMainCommands turns into page commands or changes to the window's
 * controls. Four codes come from the login header and share one switch with those defined here, so
 * a new value must differ from both sets.
 */
#pragma once
// The main window's message WM_MAINCOMMAND: its number and the sub-codes of wParam.
#include "quotechannel/login/login_exchange.h"  // mcLoggedIn, mcAutoChat, mcCloseMain, mcReconnectState

namespace qerno::mainwin {

inline constexpr int WM_MAINCOMMAND = 2011;    // WM_USER + 987
inline constexpr int WM_GETMODULECODE = 2010;  // WM_USER + 986

using channel::mcAutoChat;
using channel::mcCloseMain;
using channel::mcLoggedIn;
using channel::mcReconnectState;

inline constexpr int mcSaveSpecialPage = -11;
inline constexpr int mcPricesToOrderPanel = -10;
inline constexpr int mcReloadBlockTabs = -9;
inline constexpr int mcDataChanged = -8;
inline constexpr int mcReleaseDrawTools = -3;
inline constexpr int mcShowRanking = -2;
inline constexpr int mcScrollText = 1;
inline constexpr int mcStatusText = 2;
inline constexpr int mcNewsHeadline = 3;
inline constexpr int mcReloadNewsLists = 4;
inline constexpr int mcChartCursor = 9;
inline constexpr int mcCodeChange = 10;
// This and mcAfterQuote bracket the store of each live item and bypass the switch, going straight
// to the page.
inline constexpr int mcBeforeQuote = 11;
inline constexpr int mcAfterQuote = 12;
inline constexpr int mcNewsText = 13;
inline constexpr int mcFileArrived = 15;
inline constexpr int mcNewsIndexArrived = 16;
inline constexpr int mcRefreshCharts = 17;
inline constexpr int mcRequestData = 28;
inline constexpr int mcResetPanels = 31;
inline constexpr int mcProgressStart = 35;
// The value is the running byte count, shown against kProgressFullBytes: 6500 of 13000 gives 50
// percent.
inline constexpr int mcProgress = 36;
inline constexpr int mcProgressEnd = 37;
inline constexpr int mcTradeFileArrived = 40;
inline constexpr int mcSyncViewRect = 1200;

}  // namespace qerno::mainwin
