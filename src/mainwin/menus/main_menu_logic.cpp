/*
 * Decides what the menu and tool bar commands mean without touching a widget. The name, tag and
 * notice functions are pure: text or a number goes in, and a small result comes out for the menu
 * code to act on. The page list functions also use storage: AddPageToFileList works on an ini
 * file, while StoredRegistryPages and WriteRegistryPageList load and store what the user arranges
 * in a TPageListChoice. Refusals come back as enum values or empty optionals, and the caller does
 * the reporting.
 */
#include "mainwin/menus/main_menu_logic.h"

#include <algorithm>
#include <cctype>

#include "mainwin/current_instrument.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/login/login_window_model.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace {

// The casts are needed because tolower takes no negative char values, and the bytes of Chinese
// names in UTF-8 are negative where char is signed.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && SameNoCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

// The first test that applies decides. A blank answer leaves as kEmpty, which has no message,
// before the tests whose refusals end in a message box.
TNewPageRefusal CheckNewPageName(std::string_view answer, const std::vector<std::string>& storedNames) {
  const std::string_view name = channel::TrimText(answer);
  if (name.empty()) return TNewPageRefusal::kEmpty;
  // "Selected" is the page list's own key for the selection file; no page may take it.
  if (!IsStorablePageName(name) || SameNoCase(name, "Selected")) return TNewPageRefusal::kUnstorable;
  if (IsBuiltInPageName(name)) return TNewPageRefusal::kBuiltIn;
  for (const std::string& stored : storedNames) {
    if (SameNoCase(channel::TrimText(stored), name)) return TNewPageRefusal::kExists;
  }
  return TNewPageRefusal::kNone;
}

std::string NewPageRefusalText(TNewPageRefusal refusal) {
  switch (refusal) {
    case TNewPageRefusal::kUnstorable:
      return "页面名称不能为空，不能含有 \\ / : * ? \" < > | = 等字符，不能以 [ 或 ; 开头";
    case TNewPageRefusal::kBuiltIn:
      return "保留页面不允许页面操作";
    case TNewPageRefusal::kExists:
      return "页面名称已存在";
    case TNewPageRefusal::kWriteFailed:
      return "页面列表无法写入，页面未创建";
    case TNewPageRefusal::kNone:
    case TNewPageRefusal::kEmpty:
      break;
  }
  return {};
}

TNewPageResult AddPageToFileList(const std::filesystem::path& programFolder, std::string_view answer) {
  TNewPageResult result;
  platform::MemIniFile list(platform::PathBelow(programFolder, kPageListFile));
  std::vector<std::string> names = list.ReadSection(kPageListSection);
  result.Refusal = CheckNewPageName(answer, names);
  if (result.Refusal != TNewPageRefusal::kNone) return result;
  result.Name = std::string(channel::TrimText(answer));
  names.push_back(result.Name);
  result.Position = names.size() - 1;
  // The section is emptied and written again from names, so old numbers with gaps or repeats
  // become 0, 1, 2 and so on. With three stored pages the new one is written as 3, the same number
  // as result.Position.
  list.EraseSection(kPageListSection);
  for (size_t i = 0; i < names.size(); ++i) list.WriteInteger(kPageListSection, names[i], static_cast<int>(i));
  std::error_code ec;
  // A folder that cannot be made is not reported here; the failure shows when UpdateFile cannot
  // write.
  std::filesystem::create_directories(list.FileName().parent_path(), ec);
  if (!list.UpdateFile()) result.Refusal = TNewPageRefusal::kWriteFailed;
  return result;
}

namespace {

// Moves the named rows of `from` to the end of `to`, in their order.
void MoveRows(std::vector<std::string>& from, std::vector<std::string>& to, std::vector<int> rows) {
  // Sorting is what binary_search relies on, and unique makes a row named twice move once. With a,
  // b, c, d and rows 3, 1, 1, the other list gains b and d and this one keeps a and c. A row of -1
  // or 9 matches no index.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<std::string> kept;
  for (size_t i = 0; i < from.size(); ++i) {
    if (std::binary_search(rows.begin(), rows.end(), static_cast<int>(i))) {
      to.push_back(from[i]);
    } else {
      kept.push_back(from[i]);
    }
  }
  from = std::move(kept);
}

}  // namespace

TPageListChoice::TPageListChoice(const std::vector<std::string>& storedPages, std::vector<std::string> pageList,
                                 bool currentPageReserved)
    : right_(std::move(pageList)) {
  // For a reserved page left_ stays empty while right_ still holds the whole page list, so names
  // can be taken out but there is nothing to add at first.
  if (currentPageReserved) return;
  for (const std::string& page : storedPages) {
    if (SameNoCase(page, "Selected")) continue;
    const bool listed = std::any_of(right_.begin(), right_.end(), [&](const std::string& n) { return SameNoCase(n, page); });
    if (!listed) left_.push_back(page);
  }
}

void TPageListChoice::Add(const std::vector<int>& leftRows) { MoveRows(left_, right_, leftRows); }

void TPageListChoice::Remove(const std::vector<int>& rightRows) { MoveRows(right_, left_, rightRows); }

std::vector<std::string> StoredRegistryPages() {
  platform::Registry reg;
  if (!reg.OpenKey(std::string("\\") + kLayoutRegistryKey, false)) return {};
  return reg.GetKeyNames();
}

bool WriteRegistryPageList(const std::vector<std::string>& names) {
  bool ok = true;
  {
    platform::Registry reg;
    if (!reg.OpenKey(std::string("\\") + kLayoutRegistryKey, true)) return false;
    // The call stands before "&& ok", here and below, so one failed value does not keep the others
    // from being tried, yet the result stays false.
    for (const std::string& name : reg.GetValueNames()) ok = reg.DeleteValue(name) && ok;
    for (size_t i = 0; i < names.size(); ++i) ok = reg.WriteInteger(names[i], static_cast<int32_t>(i)) && ok;
  }
  return platform::FlushRegistry() && ok;
}

TPeriodChoice PeriodOfTag(int tag) {
  TPeriodChoice choice{static_cast<uint8_t>(((tag % 10) + 10) % 10), tag / 10};
  // Above 10, the tag less 10 counts five-minute steps, as the tool bar's items show: tag 22 of
  // the 60 minute button gives {4, 12} and tag 34 of the 120 minute button gives {4, 24}. Tags 30
  // and 31 meet this test too, so their lines have to stay after it.
  if (tag > 10) choice = {4, tag - 10};
  if (tag == 30) choice = {5, 30};
  if (tag == 31) choice = {5, 90};
  if (tag == 6) choice = {6, 0};
  if (tag == 7) choice = {7, 0};
  return choice;
}

TViewMode ViewModeOfTag(int tag) {
  TViewMode mode;
  // The braces fill Known, Minimise, Frameless, Maximise, RestoreMenuShown and DockShown in that
  // order; a field put between them in the struct would shift the values.
  switch (tag) {
    case 1:
      mode = {true, false, true, true, true, false};
      break;
    case 2:
      mode = {true, false, true, true, false, true};
      break;
    case 3:
      mode = {true, false, true, false, false, std::nullopt};
      break;
    case 4:
      mode = {true, false, false, false, false, true};
      break;
    case 5:
      mode.Known = true;
      mode.Minimise = true;
      break;
    default:
      break;
  }
  return mode;
}

TNoticeAction ClassifyLoginNotice(std::string_view text, bool infoForm) {
  if (text.empty()) return TNoticeAction::kNothing;
  if (text.find("天就要过期，请尽快与管理员联系") != std::string_view::npos) return TNoticeAction::kExpiryBox;
  if (text.find("Http://") != std::string_view::npos) return TNoticeAction::kWebPage;
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  if (upper.find("HTTP://") != std::string::npos) return TNoticeAction::kNotifyLinks;
  if (text.front() == ':') return TNoticeAction::kNothing;  // the ticker's text
  return infoForm ? TNoticeAction::kInfoBox : TNoticeAction::kNotifyNoLinks;
}

std::optional<QUrl> WebLinkOf(std::string_view text) {
  if (!channel::IsWebAddress(text)) return std::nullopt;
  return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
}

std::optional<QUrl> MailLinkOf(std::string_view address) {
  const size_t at = address.find('@');
  if (address.empty() || address.size() > 254 || at == std::string_view::npos || at == 0 ||
      at + 1 == address.size() || address.find('@', at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto plain = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+';
  };
  for (size_t i = 0; i < address.size(); ++i) {
    if (i != at && !plain(address[i])) return std::nullopt;
  }
  QUrl url;
  url.setScheme("mailto");
  url.setPath(QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())));
  return url;
}

TWebBankTarget WebBankTargetOf(const std::filesystem::path& programFolder, std::string_view value) {
  TWebBankTarget target;
  target.Shown = std::string(value);
  if (value.empty()) return target;
  if (auto link = WebLinkOf(value)) {
    target.Link = link;
    return target;
  }
  // A value with a drive or a scheme names a place of another machine's file system, or
  // something to run: nothing of this folder.
  if (value.find(':') != std::string_view::npos) return target;
  std::string relative(value);
  std::replace(relative.begin(), relative.end(), '/', '\\');
  size_t from = 0;
  // The loop includes from == size so that an empty part after a trailing separator is tested as
  // well. For web\bank.htm it tests web, then bank.htm, and ends with from at 13, past the length
  // of 12.
  while (from <= relative.size()) {
    const size_t to = std::min(relative.find('\\', from), relative.size());
    if (!platform::IsSafeComponent(std::string_view(relative).substr(from, to - from))) return target;
    from = to + 1;
  }
  const std::filesystem::path file = platform::PathBelow(programFolder, relative);
  target.Shown = file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return target;
  if (!EndsWithNoCase(relative, ".htm") && !EndsWithNoCase(relative, ".html")) return target;
  target.File = file;
  return target;
}

void MonochromeForPrint(QImage& image, QRgb background) {
  // The QRgb cast below needs four bytes a pixel. The top byte of RGB32 carries no colour, so both
  // sides are cut to the low 24 bits before they are compared.
  image = image.convertToFormat(QImage::Format_RGB32);
  const QRgb plain = background & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = (line[x] & 0xFFFFFF) == plain ? 0xFFFFFFFFu : 0xFF000000u;
  }
}

std::string PictureFileName(std::string_view instrumentName, std::string_view pageCaption) {
  std::string name = std::string(channel::TrimText(instrumentName)) + "-" + std::string(pageCaption) + ".bmp";
  // One unfit character anywhere replaces the whole name by picture.bmp, not just that character.
  const bool plain = platform::IsSafeComponent(name) &&
                     name.find_first_of("*?\"<>|") == std::string::npos;
  return plain ? name : std::string("picture.bmp");
}

}  // namespace qerno::mainwin
