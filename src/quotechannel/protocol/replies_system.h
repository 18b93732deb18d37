#pragma once
// The replies that concern the whole program rather than one chart: quote lists (52),
// previous settlements (53), the ranking list (55), the news directory and texts (100,
// 101), the program download (150), the login notice (151) and the code table (1000) on
// the thread and adapter paths. Their handlers are declared in reply_dispatch.h; the two
// that run after a request thread ended are here. GUI thread only.
#include <filesystem>
#include <string_view>

#include "quotechannel/protocol/reply_dispatch.h"

namespace qerno::channel {

inline constexpr const char* kNewsDirectoryFile = "News\\Dir.txt";
inline constexpr const char* kLoginNoticeFile = "登录通知.TXT";

// Where the program download is saved: the program folder.
std::filesystem::path DownloadFilePath();

// The program download after its request thread ended: a non-empty reply with status 0 is
// saved, the progress window closed and the user told the outcome (and where the file
// is). The file is never started.
void FinishDownload(std::string_view reply, int status, IInfoServices* info);

// The login notice after its request thread ended: a non-empty reply is saved in the
// site's folder and, with `info`, shown as DecideLoginNotice says.
void FinishLoginNotice(std::string_view reply, const IReplySettings& settings, IInfoServices* info);

// One line in the daily log for a reply that was ignored or cut, or whose outcome is
// worth keeping (the login notice).
void LogReplyProblem(const TTcpRequest& request, size_t replyBytes, std::string_view what);

}  // namespace qerno::channel
