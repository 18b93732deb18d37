// A data reply of any type with any request header, through the three dispatchers and
// the notice and news decisions. Files go to a private temporary program folder.
//
// Input: one byte choosing the path, a 32-byte request header, then the reply bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/info_services.h"
#include "quotechannel/protocol/page_command_sink.h"
#include "quotechannel/protocol/reply_dispatch.h"
#include "quotechannel/protocol/reply_settings.h"
#include "quotechannel/store/quote_records.h"

namespace {

using qerno::fuzz::Check;

using namespace qerno::channel;

// Answers each page call with a fixed value or not at all, so a run depends only on the input
// bytes and the settings taken from them.
class NullSink : public IPageCommandSink {
 public:
  intptr_t MainCommand(int, intptr_t) override { return 0; }
  void PageCommand(int, const TQuoteUpdateItem&, TPageTarget) override {}
  std::string CurrentPageCaption() const override { return "K线"; }
  void SendDownKeyToPageForm() override {}
  void LoadMinuteStreamIntoPage(std::span<const uint8_t>) override {}
};

// Takes the place of the news and message windows and checks what the dispatcher hands over:
// addresses given to ShowNotify or OpenUrl go through CheckUrl, and category lists must hold at
// least two entries.
class CheckingInfo : public IInfoServices {
 public:
  int CompanyNewsMode() const override { return mode; }
  void SetNewsDirectory(const std::vector<std::string>&) override {}
  std::vector<std::string> NewsCaptionBlackList() const override { return {"广告"}; }
  bool NewsCategoriesLoaded() const override { return false; }
  void SetNewsCategories(const std::vector<std::string>&, const std::vector<std::string>& entries) override {
    Check(entries.size() >= 2);
  }
  void FillNewsLists(const TNewsListFill&) override {}
  void ShowNewsText(int, const std::filesystem::path&) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
  // A notice may come without an address, so an empty one passes here, while OpenUrl refuses it.
  void ShowNotify(const std::string&, const std::string&, bool, const std::string& url) override { CheckUrl(url); }
  void OpenUrl(const std::string& url) override {
    Check(!url.empty());
    CheckUrl(url);
  }
  void CloseDownloadWindow() override {}

  static void CheckUrl(const std::string& url) {
    if (url.empty()) return;
    Check(url.starts_with("http://") || url.starts_with("https://"));
    // Compared as unsigned, so a UTF-8 byte such as 0xE5 counts as 229 and passes; as a signed
    // char it would be -27 and fail as a control character.
    for (char c : url) Check(static_cast<unsigned char>(c) > ' ' && c != '"' && c != '\'' && c != '<' && c != '>');
  }
  int mode = 0;
};

// Made on first use, removed at exit.
struct TempProgramFolder {
  TempProgramFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qerno_fuzz_replyXXXXXX").string();
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempProgramFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& Folder() {
  // One folder serves all runs of the process. Its destructor runs at a normal exit; an abort
  // leaves the folder on disk.
  static const TempProgramFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qerno::platform::SetExeFolder(Folder());
  if (size < 1 + kTcpRequestBytes) return 0;
  const auto request = DecodeTcpRequest(std::span<const uint8_t>(data + 1, kTcpRequestBytes));
  if (!request) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1 + kTcpRequestBytes,
                               size - 1 - kTcpRequestBytes);
  NullSink sink;
  TFixedReplySettings settings;
  // The flags sit in bits 2 to 4, while the path is the whole byte modulo 3, so bits 0 and 1 can
  // still reach every path under any flags. 0x1C sets both settings and mode 1, and 28 % 3 = 1
  // picks HandleDataReply.
  settings.Info = (data[0] & 4) != 0;
  settings.NewDataDown = (data[0] & 8) != 0;
  CheckingInfo info;
  info.mode = (data[0] >> 4) & 1;
  CodeCount = 64;
  TReplyDispatcher dispatcher(sink, settings, &info);

  TTcpReply handed;
  handed.Request = *request;
  handed.CompositeLeg = IsCompositeLegRequest(*request);
  handed.Data = std::string(reply);
  try {
    switch (data[0] % 3) {
      case 0:
        // An empty reply skips HandleReply and finishes with a nonzero code; any other is handled
        // first and then finished with 0.
        if (!reply.empty()) dispatcher.HandleReply(handed);
        dispatcher.RequestFinished(handed, reply.empty() ? 104 : 0);
        break;
      case 1: dispatcher.HandleDataReply(*request, reply); break;
      default: dispatcher.DispatchTcpReply(handed); break;
    }
  } catch (const std::exception&) {
    // The thread path's handlers may raise; the request then fails.
  }

  // These checks read the raw reply and run even when the dispatch above threw.
  CheckingInfo::CheckUrl(FindWebAddress(reply));
  const TNoticeDecision decision = DecideLoginNotice(reply, settings.Info);
  if (decision.Action == TNoticeAction::kOpenUrl) Check(!decision.Url.empty());
  Check(NewsCategoryEntries(NewsDirectoryLines(reply), {"x"}).size() >= 2);
  return 0;
}
