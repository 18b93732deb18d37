/*
 * Runs the news headline list: it fills the rows, opens the selected headline, asks for older ones
 * and keeps the list's look in the module settings. Page commands enter through PageCommand, which
 * reloads the rows or brings them up to date with the session and news mode. The headline
 * directory, the news mode and the active list are globals in mainwin, so several lists share
 * them, while rows, selection and opened number belong to each list. Opening a headline sends a
 * request and a main command; the text itself does not pass through here.
 */
#include "pagemodules/news_list.h"

#include <algorithm>

#include "mainwin/main_command_codes.h"
#include "mainwin/news_state.h"
#include "pagemodules/base_graph.h"
#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "quotechannel/protocol/info_services.h"
#include "quotechannel/protocol/replies_system.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::pagemodules {

namespace {

// Counted in characters, whereas the two caption limits below count GBK bytes.
constexpr size_t kTimeKeyChars = 10;
constexpr size_t kCaptionSkipBytes = 4;
constexpr size_t kCaptionBytes = 70;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Start offsets of the UTF-8 characters of a text.
std::vector<size_t> CharStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) starts.push_back(i);
  }
  return starts;
}

std::string_view WithoutReadMarks(std::string_view line) {
  const std::string_view mark = kReadMark;
  while (line.size() >= mark.size() && line.substr(line.size() - mark.size()) == mark) {
    line.remove_suffix(mark.size());
  }
  return line;
}

}  // namespace

// Read marks are taken off first, so a line keeps its sort key after it has been opened. Ten
// characters or fewer are returned whole.
std::string HeadlineTimeKey(std::string_view line) {
  const std::string_view bare = WithoutReadMarks(line);
  const std::vector<size_t> starts = CharStarts(bare);
  if (starts.size() <= kTimeKeyChars) return std::string(bare);
  return std::string(bare.substr(starts[starts.size() - kTimeKeyChars]));
}

// Takes the number from the first three bytes: "012" gives 12 and "7  " gives 7. At most three
// digits are read, so the sum can't overflow; a blank start or any other character gives nullopt.
std::optional<int32_t> HeadlineNumber(std::string_view line) {
  const std::string_view head = channel::TrimText(line.substr(0, std::min<size_t>(3, line.size())));
  if (head.empty()) return std::nullopt;
  int32_t n = 0;
  for (const char c : head) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Cuts by GBK width although the text is UTF-8: ASCII counts 1, anything else 2. In "012 A" the
// first four characters fill widths 0 to 3 and A is the first one kept.
std::string HeadlineCaption(std::string_view line) {
  std::string out;
  size_t width = 0;  // GBK bytes before the current character
  size_t i = 0;
  while (i < line.size()) {
    const auto lead = static_cast<unsigned char>(line[i]);
    size_t len = 1;
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A character cut off at the end of the line must not reach past it.
    len = std::min(len, line.size() - i);
    const size_t gbk = lead < 0x80 ? 1 : 2;
    if (width >= kCaptionSkipBytes) {
      // A character is kept whole or not at all: a two-byte one starting at width 73 would end at
      // 75, past the limit of 74, and ends the caption.
      if (width + gbk > kCaptionSkipBytes + kCaptionBytes) break;
      out.append(line.substr(i, len));
    }
    width += gbk;
    i += len;
  }
  return out;
}

std::function<int()> TNewsList::MainFormHeight;
std::function<void()> TNewsList::ClearNewsTypeFilter;

TNewsList::TNewsList(mainwin::TPageSystem& pages)
    : mainwin::TLayoutModule(mainwin::kKindNewsList),
      SendUdp([](int16_t c, int32_t v, int32_t p) { return channel::SendUdpRequest(c, v, p); }),
      pages_(pages) {}

// The global pointer is cleared only when it points here, so it never outlives this list and
// another list's claim stays.
TNewsList::~TNewsList() {
  if (mainwin::ActiveNewsList == this) mainwin::ActiveNewsList = nullptr;
  SaveSettings();
}

void TNewsList::Changed() {
  if (OnChange) OnChange();
}

void TNewsList::SendMainCommand(int command, int64_t lParam) {
  if (auto* target = pages_.MainCommandTarget()) target->SendMainCommand(command, lParam);
}

// Switches the parent panel between Align 5 and Align 1. With Align 1 it also gets a third of the
// main form's height, 300 of 900; without a usable height it keeps its own. The mode is stored
// even when the parent is no layout panel.
void TNewsList::SetAllDispMode(bool flag) {
  alldispMode_ = flag;
  if (auto* panel = dynamic_cast<mainwin::TLayoutPanel*>(Parent)) {
    if (flag) {
      panel->Layout.Align = 5;
    } else {
      panel->Layout.Align = 1;
      const int height = MainFormHeight ? MainFormHeight() : 0;
      if (height > 0) panel->Layout.Height = height / 3;
    }
  }
  Changed();
}

// The current values serve as defaults, so a missing setting changes nothing. The display mode
// comes last, through SetAllDispMode, which also adapts the panel and reports the change.
void TNewsList::LoadSettings() {
  const std::string& key = Layout.PageKey;
  const bool files = ModuleSwitches().FileSYSMode;
  FontSize = ReadModuleInteger(key, files, "Fontsize", FontSize);
  if (FontSize < 1 || FontSize > 72) FontSize = 12;  // a size no one can read is not kept
  // The mask keeps the low 24 bits, whatever was stored.
  Color = static_cast<uint32_t>(ReadModuleInteger(key, files, "color", static_cast<int32_t>(Color))) & 0xFFFFFF;
  FontColor =
      static_cast<uint32_t>(ReadModuleInteger(key, files, "Fontcolor", static_cast<int32_t>(FontColor))) & 0xFFFFFF;
  FontName = ReadModuleString(key, files, "fontname", FontName);
  SetAllDispMode(ReadModuleInteger(key, files, "AlldispMode", alldispMode_ ? 1 : 0) != 0);
}

void TNewsList::SaveSettings() const {
  const std::string& key = Layout.PageKey;
  const bool files = ModuleSwitches().FileSYSMode;
  // The first write doubles as the test whether the store can be written.
  if (!SaveModuleInteger(key, files, "Fontsize", FontSize)) return;  // nowhere to keep them
  SaveModuleInteger(key, files, "color", static_cast<int32_t>(Color));
  SaveModuleInteger(key, files, "Fontcolor", static_cast<int32_t>(FontColor));
  SaveModuleString(key, files, "fontname", FontName);
  SaveModuleInteger(key, files, "AlldispMode", alldispMode_ ? 1 : 0);
}

// The settings are found by Layout.PageKey, so they are read once the layout is in place.
void TNewsList::LayoutApplied() { LoadSettings(); }

void TNewsList::StepTextFont(int32_t step, int32_t least, int32_t most, int32_t) {
  // The size the list shows is its own (kept with its settings), not the layout's.
  FontSize = static_cast<int32_t>(std::clamp<int64_t>(int64_t{FontSize} + step, least, most));
  Changed();
}

// Shows the directory in reverse order. The line for more news goes on top unless the directory's
// first entry, shown last, starts with "000". The argument must not be Items itself, which is
// emptied first.
void TNewsList::LoadHeadlines(const std::vector<std::string>& directory) {
  Items.clear();
  ItemIndex = -1;
  TopIndex = 0;
  if (directory.empty() || directory.front().rfind("000", 0) != 0) Items.emplace_back(kMoreNewsLine);
  Items.insert(Items.end(), directory.rbegin(), directory.rend());
  Changed();
}

void TNewsList::ShowHeadlineItems(const std::vector<std::string>& items) {
  Items = items;
  ItemIndex = -1;
  TopIndex = 0;
  Changed();
}

// Rows are kept in falling order of their time keys, and a new line goes before those with an
// equal key. With keys 03, 02, 01 a new 02 lands at index 1, and a selection at 1 moves to 2; no
// selection, -1, stays so.
void TNewsList::InsertHeadline(const std::string& line) {
  const std::string trimmed(channel::TrimText(line));
  if (trimmed.empty()) return;  // a blank datagram is no headline
  const std::string key = HeadlineTimeKey(trimmed);
  size_t at = 0;
  while (at < Items.size() && HeadlineTimeKey(Items[at]) > key) ++at;
  Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(at), trimmed);
  // The selection stays on the line it was on.
  if (ItemIndex >= static_cast<int>(at)) ++ItemIndex;
  Changed();
}

void TNewsList::RequestText(int32_t number) {
  channel::TTcpRequest request{};
  request.Type = channel::ccNewsText;
  request.Code = number;
  request.SubArg = mainwin::CompanyNewsMode;
  request.RangeEnd = 0;
  channel::SendTcpRequest(request, true);
}

// A first opening requests the text; opening the same number again only toggles the display mode,
// which is decided before the request gap is checked and so is never held back.
void TNewsList::OpenHeadline() {
  const int count = static_cast<int>(Items.size());
  const bool moreLine = count > 0 && Items.front() == kMoreNewsLine;
  const bool counts = ItemIndex >= 0 && ItemIndex < count && !(moreLine && ItemIndex == 0);
  if (!counts) {
    // Parsed numbers are 0 to 999, so -1 matches none and the next headline opened counts as new.
    OpenedNumber = -1;
    return;
  }
  const std::string line = Items[static_cast<size_t>(ItemIndex)];
  const std::optional<int32_t> number = HeadlineNumber(line);
  if (!number) return;

  if (*number == OpenedNumber) {
    SetAllDispMode(!alldispMode_);
    SendMainCommand(mainwin::mcNewsText, *number);
    return;
  }
  if (channel::NewsFavouritesMode) {
    // The favourites are files of their own: nothing to ask for.
    OpenedNumber = *number;
    mainwin::CurrentNewsTitle = HeadlineCaption(line);
    mainwin::ActiveNewsList = this;
    SetAllDispMode(false);
    return;
  }
  const uint32_t now = platform::GetTickCount();
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms. Before the first request there is no tick, and nothing is held back.
  if (lastRequestTick_ && now - *lastRequestTick_ < kHeadlineRequestGapMs) {
    // Too soon after the last request: the click is dropped whole. Remembering the number
    // here would make the next click on this headline toggle the display of a text that
    // was never asked for.
    return;
  }
  OpenedNumber = *number;
  mainwin::CurrentNewsTitle = HeadlineCaption(line);
  RequestText(*number);
  SendMainCommand(mainwin::mcNewsText, *number);
  // The mark goes on the shared headlines as well as on this row, and a line already holding the
  // sign gets no second one.
  if (line.find("◆") == std::string::npos) {
    for (std::string& entry : mainwin::ReceivedHeadlines) {
      if (entry == line) entry += kReadMark;
    }
    Items[static_cast<size_t>(ItemIndex)] += kReadMark;
  }
  if (ItemIndex - TopIndex > kHeadlineScrollSlack) TopIndex = ItemIndex;
  lastRequestTick_ = now;
  mainwin::ActiveNewsList = this;
  SetAllDispMode(false);
}

void TNewsList::MoreNews() {
  if (ItemIndex == 0 && !Items.empty() && Items.front() == kMoreNewsLine) {
    // The line for more news is not counted: 26 rows are 25 headlines, giving 25 / 10 + 1 = 3
    // steps.
    const int64_t steps = (static_cast<int64_t>(Items.size()) - 1) / 10 + 1;
    const int64_t param = std::max<int64_t>(steps * kOlderHeadlineStep, INT32_MIN);
    if (SendUdp) SendUdp(channel::ccMoreNews, 0, static_cast<int32_t>(param));
    SetAllDispMode(true);
  }
  if (mainwin::CompanyNewsMode == 1 && !Items.empty() &&
      (Items.front().find("F11新闻暂无") != std::string::npos ||
       Items.front().find("正在请求F11新闻") != std::string::npos)) {
    // Leaves company news for general news. The mode has to change, or the next CodeChanged would
    // put the waiting line back.
    mainwin::CompanyNewsMode = 0;
    if (ClearNewsTypeFilter) ClearNewsTypeFilter();
    mainwin::NewsDirectory.clear();
    if (SendUdp) SendUdp(channel::ccMoreNews, 0, static_cast<int32_t>(kOlderHeadlineStep));
    SetAllDispMode(true);
  }
}

// Activates the nearest panel upwards that can take the focus; without one nothing happens.
void TNewsList::ActivatePanel() {
  mainwin::TMyPanel* panel = Parent;
  while (panel && !panel->Canfocusd) panel = panel->Parent;
  if (!panel) return;
  panel->SetActive(true);
  if (auto* stored = dynamic_cast<mainwin::TLayoutPanel*>(panel)) stored->Layout.Tag = 1;
}

void TNewsList::CodeChanged() {
  if (OnToFront) OnToFront();
  if (channel::SessionId > 0) {
    // Only an empty list is filled, so rows and selection survive a code change.
    if (Items.empty()) LoadHeadlines(mainwin::NewsDirectory);
    if (mainwin::NewsDirectory.empty()) {
      Items.clear();
      ItemIndex = -1;
      TopIndex = 0;
    }
    // The flag is shared, so once one list has asked, the others don't ask again while it stays
    // set.
    if (!mainwin::NewsIndexRequested && mainwin::CompanyNewsMode != 1) {
      if (SendUdp) SendUdp(channel::ccMoreNews, 0, static_cast<int32_t>(kOlderHeadlineStep));
      mainwin::NewsIndexRequested = true;
    }
    // A list already showing the waiting line is left alone.
    if (mainwin::CompanyNewsMode == 1 && (Items.empty() || Items.front() != kCompanyNewsWaitLine)) {
      Items = {kCompanyNewsWaitLine};
      ItemIndex = -1;
      TopIndex = 0;
    }
    Changed();
    return;
  }
  // Logged out: the directory kept from the last session, newest first.
  const auto bytes = platform::ReadWholeFile(platform::AppPath(channel::kNewsDirectoryFile), kMaxNewsDirectoryBytes);
  if (!bytes) return;
  mainwin::NewsDirectory = channel::NewsDirectoryLines(*bytes);
  // Filled directly rather than by LoadHeadlines, so no line for more news appears while logged
  // out.
  Items.assign(mainwin::NewsDirectory.rbegin(), mainwin::NewsDirectory.rend());
  ItemIndex = -1;
  TopIndex = 0;
  Changed();
}

void TNewsList::PageCommand(int command, const mainwin::TQuoteUpdateItem&) {
  switch (command) {
    case mainwin::pcReloadNews:
      LoadHeadlines(mainwin::NewsDirectory);
      break;
    case mainwin::pcCodeChange:
      CodeChanged();
      break;
    case mainwin::pcZoomIn:
    case mainwin::pcZoomOut:
      // The arrow keys of the page reach the list of the active panel.
      if (Visible && Parent && Parent->Visible && Parent == pages_.ActivePanel && OnFocus) OnFocus();
      break;
    default:
      break;
  }
}

}  // namespace qerno::pagemodules
