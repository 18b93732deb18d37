/*
 * Applies the replies that concern the whole program: quotes and settlements go into the in-memory
 * tables, while lists, news, downloads, notices and code tables go to disk. The Handle functions
 * take a reply with its request and context, and the Finish functions take the text left by a
 * request thread that has ended. Where a Handle function also notifies a window, it does so after
 * the store step, and a failed store is logged and ends it. The Finish functions still report to
 * the user when the save failed.
 */
#include "quotechannel/protocol/replies_system.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/info_services.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {

namespace {

std::string_view AsText(TReplyBytes reply) {
  return {reinterpret_cast<const char*>(reply.data()), reply.size()};
}

// Drops a partial record at the end, noting it in the log.
TReplyBytes WholeRecords(TReplyBytes reply, size_t recordBytes, const TTcpRequest& request) {
  // Rounds down to a multiple of the record size: with 100-byte records, 250 bytes keep 200. A
  // reply shorter than one record becomes empty, so the callers' loops simply do not run.
  const size_t whole = reply.size() - reply.size() % recordBytes;
  if (whole != reply.size()) LogReplyProblem(request, reply.size(), "partial record dropped");
  return reply.first(whole);
}

}  // namespace

void LogReplyProblem(const TTcpRequest& request, size_t replyBytes, std::string_view what) {
  AppendDailyLog("reply " + std::to_string(request.Type) + " code " + std::to_string(request.Code) +
                 " (" + std::to_string(replyBytes) + " bytes): " + std::string(what));
}

void HandleQuoteListReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const TReplyBytes records = WholeRecords(reply, sizeof(TQuoteRecord), request);
  for (size_t at = 0; at < records.size(); at += sizeof(TQuoteRecord)) {
    TQuoteRecord record;
    // Copied out because the reply is a plain byte buffer with no promised alignment for the
    // record type.
    std::memcpy(&record, records.data() + at, sizeof record);
    // The index comes from the reply itself; one bad row is skipped and the rows after it are
    // still taken.
    if (!IsValidCodeIndex(record.CodeIndex)) continue;
    TakeWholeQuote(record);
  }
  // One repaint serves the whole list instead of one per row.
  context.Sink.pcRepaint();
}

// The values carry no code: the position is the code index, so bytes 8 to 11 belong to code 2.
// Codes beyond the end of a short reply keep the settlement they had.
void HandlePrevSettlementsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext&) {
  if (reply.size() % 4 != 0) LogReplyProblem(request, reply.size(), "partial value dropped");
  // A negative count becomes 0 and a count above kCodeSlots is cut, which bounds the table index
  // below.
  const size_t count = static_cast<size_t>(std::clamp<int32_t>(CodeCount, 0, kCodeSlots));
  // The second condition admits whole values only: a 10-byte reply sets codes 0 and 1 and leaves
  // its last two bytes unread.
  for (size_t code = 0; code < count && (code + 1) * 4 <= reply.size(); ++code) {
    int32_t value;
    std::memcpy(&value, reply.data() + code * 4, sizeof value);
    QuoteTable[code].PrevSettle = value;
  }
}

void HandleRankingListReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  std::vector<int32_t> ranked;
  if (!SaveRankingList(WholeRecords(reply, sizeof(TQuoteRecord), request), &ranked)) {
    LogReplyProblem(request, reply.size(), "no ranking list file");
    return;
  }
  // Subscriptions go out before the page is shown; a list that could not be saved returns above
  // and subscribes nothing.
  for (int32_t code : ranked) Subscribe(code);
  context.Sink.MainCommand(mcShowRanking, 0);
}

void HandleNewsDirectoryReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  if (!platform::WriteFileAtomic(platform::AppPath(kNewsDirectoryFile), AsText(reply))) {
    LogReplyProblem(request, reply.size(), "news directory not written");
    return;
  }
  const std::vector<std::string> lines = NewsDirectoryLines(AsText(reply));
  // The line count is sent even when no info services exist, since the directory is already on
  // disk by then.
  SendUdpRequest(ccSetNewsIndex, static_cast<int32_t>(std::min<size_t>(lines.size(), INT32_MAX)), 0);
  IInfoServices* info = context.Info;
  if (info == nullptr) return;
  info->SetNewsDirectory(lines);
  const int mode = info->CompanyNewsMode();
  info->FillNewsLists(NewsListFill(lines, mode));
  // Categories are filled once, and only from a request with both range ends 0 in news mode 0;
  // other directory replies refresh the lists alone.
  if (mode == 0 && request.RangeStart == 0 && request.RangeEnd == 0 && !info->NewsCategoriesLoaded()) {
    info->SetNewsCategories(lines, NewsCategoryEntries(lines, info->NewsCaptionBlackList()));
  }
}

void HandleNewsTextReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const std::filesystem::path file = platform::AppPath("news\\" + std::to_string(request.Code) + ".txt");
  if (!platform::WriteFileAtomic(file, AsText(reply))) {
    LogReplyProblem(request, reply.size(), "news text not written");
    return;
  }
  // The window receives the path of the file, so it is told only after the write succeeded.
  if (context.Info) context.Info->ShowNewsText(request.Code, file);
}

std::filesystem::path DownloadFilePath() { return platform::AppPath(kDownloadFileName); }

void HandleDownloadReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext&) {
  if (!platform::WriteFileAtomic(DownloadFilePath(), AsText(reply))) {
    LogReplyProblem(request, reply.size(), "download not written");
  }
}

void FinishDownload(std::string_view reply, int status, IInfoServices* info) {
  bool saved = false;
  // The outcome stays "not saved" for a non-zero status, an empty reply or a failed write, and the
  // user is told in each case.
  if (status == 0 && !reply.empty()) {
    saved = platform::WriteFileAtomic(DownloadFilePath(), reply);
    if (!saved) LogReplyProblem(MakeTcpRequest(ccDownload), reply.size(), "download not written");
  }
  if (info == nullptr) return;
  info->CloseDownloadWindow();
  info->ShowMessage(kDownloadTitle, DownloadFinishedText(saved, DownloadFilePath()));
}

void FinishLoginNotice(std::string_view reply, const IReplySettings& settings, IInfoServices* info) {
  if (reply.empty()) return;
  const TTcpRequest request = MakeTcpRequest(ccLoginNotice);
  if (const auto folder = SiteDataFolder(CurrentSiteName)) {
    const bool saved = platform::WriteFileAtomic(*folder / kLoginNoticeFile, reply);
    LogReplyProblem(request, reply.size(), saved ? "login notice saved" : "login notice not written");
  } else {
    LogReplyProblem(request, reply.size(), "login notice not saved: no site folder");
  }
  // Shown whether or not the save worked. The file keeps the bytes as received, while the decision
  // and display use the text converted from GBK to UTF-8.
  if (info) ShowLoginNotice(DecideLoginNotice(platform::GbkToUtf8(reply), settings.InfoForm()), *info);
}

void HandleCodeTableReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  if (!StoreCodeTableReply(AsText(reply))) {
    LogReplyProblem(request, reply.size(), "code table not written");
    return;
  }
  // The date advances only after the table was stored; after a failed write the old date stays,
  // matching the table still held.
  StoredServerInfo.CodeTableDate = ServerInfo.CodeTableDate;
  context.Sink.MainCommand(mcDataChanged, 0);
}

}  // namespace qerno::channel
