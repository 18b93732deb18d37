#pragma once
// Small services of the main window that menus call: the server text under a key
// (TfrmMain.ShowServerText) and the switch that hides the pages' label boards
// (ShowDetailBoards).
#include <functional>
#include <string>

namespace qerno::mainwin {

class TMyPanel;

inline constexpr const char* kNoServerText = "没有收到信息";

// The text the server keeps under `key`, asked with "158|" + key; "没有收到信息" when the
// answer is empty or never came. `query` asks the server (the login window's text query)
// and returns the reply, empty on any failure.
std::string ServerTextFor(const std::string& key, const std::function<std::string(const std::string& request)>& query);
// The same over the current site's text port.
std::string ServerTextFor(const std::string& key);

// Hides or shows the label boards below `container` (a page, or the form with every
// page): a board is hidden, and with it each panel around it that then shows nothing
// else, up to the page, which stays (a page holding only a board shows empty rather than
// blank). Showing brings back exactly what hiding took; a panel shown again gets the first
// splitter of the panel above it moved to 3 pixels left of it. Nothing for a null
// container.
void ShowDetailBoards(TMyPanel* container, bool visible);
void PlaceSplitterBeside(TMyPanel& outer, TMyPanel& column);

}  // namespace qerno::mainwin
