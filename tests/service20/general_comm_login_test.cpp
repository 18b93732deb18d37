// The login exchange of the session against a loopback login server that speaks the framed
// protocol: real sockets, real files in a temporary program folder.
#include "service20/general_comm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/login20_peer.h"
#include "peers/loopback_listener.h"
#include "peers/zip_archive.h"
#include "platform/ini_file.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

using peers::LoginFault;
using peers::LoginPeer20;
using peers::LoginScript;
using peers::MakeZipArchive;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> DataFile(uint16_t kind, uint32_t version, const std::string& member) {
  return EncodeDataFile(kind, version, MakeZipArchive({{"f.dat", member}}));
}

template <typename Pred>
bool WaitFor(Pred pred, int ms = 15000) {
  return qerno::test::WaitUntil(pred, ms);
}

class GeneralCommLoginTest : public ::testing::Test {
 protected:
  GeneralCommLoginTest()
      : codes_(folder_.Path() / "CodeTableV2.dat"), times_(folder_.Path() / "MarTimes.dat") {
    comm_ = std::make_unique<TGeneralComm>(codes_, times_, folder_.Path());
    comm_->SetMarketList("0005,0032");
    comm_->SetLoginWindowVisible(true);
    comm_->OnNotify = [this](TCommNotifyCode code, int64_t value) {
      Record("notify " + std::to_string(code) + " " + std::to_string(value));
    };
    comm_->OnStatus = [this](TCommStatus status, int64_t value) {
      Record("status " + std::to_string(status) + " " + std::to_string(value));
    };
    // The quote links are not part of these tests: every open succeeds.
    comm_->OnOpenServer = [](TQuoteServerInfo&) { return true; };
  }
  ~GeneralCommLoginTest() override {
    comm_.reset();
    peer_.Stop();
  }

  void Record(const std::string& line) {
    std::lock_guard guard(mutex_);
    events_.push_back(line);
  }
  std::vector<std::string> Events() {
    std::lock_guard guard(mutex_);
    return events_;
  }
  bool Saw(const std::string& line) {
    const auto all = Events();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  void StartPeer(LoginScript script) {
    peer_.SetScript(std::move(script));
    ASSERT_TRUE(peer_.Start());
  }
  TResultCode Login(uint16_t port = 0) {
    return comm_->Connect("127.0.0.1", std::to_string(port ? port : peer_.Port()), "grp", "secret", "trader");
  }
  std::string Log() { return folder_.Read("Debug/CommError.log"); }

  test::TempFolder folder_;
  TCodeHandler codes_;
  TMarTradeList times_;
  std::unique_ptr<TGeneralComm> comm_;
  LoginPeer20 peer_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(GeneralCommLoginTest, AcceptedLoginRecordsEachListedServerOnce) {
  LoginScript script;
  script.token = 0x5EC0DE01;
  script.servers = {{"quote-1", 1, 0x0100007F, 7001}, {"quote-2", 0, 0x0200007F, 7002},
                    {"quote-1 again", 0, 0x0100007F, 7001}};
  StartPeer(script);
  comm_->OnOpenServer = [&](TQuoteServerInfo& server) {
    Record("open " + server.name);
    server.slot = 9;
    return server.port == 7001;  // the second fails at once
  };
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->OutstandingLogins() == 1 && Saw("open quote-2"); }));

  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].user, "trader");
  EXPECT_EQ(requests[0].password, "secret");
  EXPECT_EQ(requests[0].group, "grp");
  EXPECT_EQ(requests[0].markets, (std::vector<uint16_t>{5, 0x32}));
  // Trading sessions, kinds, old-code map, extended table, and the whole code table (ours
  // has version 0); no base-information kinds are configured.
  ASSERT_EQ(requests[0].versions.size(), 5u);
  EXPECT_EQ(requests[0].versions[4].kind, rfCodeTable);

  EXPECT_EQ(comm_->SessionToken(), 0x5EC0DE01u);
  EXPECT_FALSE(Saw("open quote-1 again"));
  ASSERT_EQ(comm_->ServerCount(), 2);
  EXPECT_EQ(comm_->GetServerInfo(0).ip, 0x0100007Fu);
  EXPECT_EQ(comm_->GetServerInfo(0).slot, 9);
  EXPECT_EQ(comm_->GetServerInfo(0).state, 1);
  EXPECT_EQ(comm_->GetServerInfo(0).newsFlag, 1);
  EXPECT_EQ(comm_->GetServerInfo(1).state, 0);  // left to the keep-alive
  EXPECT_EQ(comm_->OutstandingLogins(), 1);
  EXPECT_EQ(comm_->GetServerInfo(2).port, 0);
  EXPECT_EQ(comm_->GetServerInfo(-1).port, 0);
  EXPECT_TRUE(Saw("notify 200 0"));
  EXPECT_TRUE(Saw("status 1 0"));
  EXPECT_TRUE(Saw("status 6 0"));
}

// No reply can come from a server whose connection could not even be opened: when that is
// every listed server, the login ends there, refused, instead of waiting for ever.
TEST_F(GeneralCommLoginTest, ServerListWhoseOpensAllFailEndsTheLogin) {
  LoginScript script;
  script.servers = {{"quote-1", 0, 0x0100007F, 7001}, {"quote-2", 0, 0x0200007F, 7002}};
  StartPeer(script);
  comm_->OnOpenServer = [](TQuoteServerInfo&) { return false; };
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return Saw("status 2 9"); }));
  EXPECT_EQ(comm_->State(), stRefused);
  EXPECT_EQ(comm_->OutstandingLogins(), 0);
  EXPECT_NE(Log().find("连接服务器失败6[错误码]:9"), std::string::npos);
}

// Markets map to the server that serves them by its key: a new server list leaves no entry
// that could reach a record of the old one.
TEST_F(GeneralCommLoginTest, MarketsMapToTheirServersUntilANewList) {
  LoginScript script;
  script.servers = {{"quote-1", 0, 0x0100007F, 7001}, {"quote-2", 0, 0x0200007F, 7002}};
  StartPeer(script);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->ServerCount() == 2 && comm_->OutstandingLogins() == 2; }));
  const uint16_t first[] = {5, 6};
  const uint16_t second[] = {50};
  ASSERT_TRUE(comm_->SetServerLogin(0x0100007F, 7001, 11, -30, first));
  ASSERT_TRUE(comm_->SetServerLogin(0x0200007F, 7002, 12, 45, second));
  EXPECT_FALSE(comm_->SetServerLogin(0x0300007F, 7003, 13, 0, second));  // not listed

  std::string ip;
  uint16_t port = 0;
  ASSERT_TRUE(comm_->GetMarketServer(6, ip, port));
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, 7001);
  ASSERT_TRUE(comm_->GetMarketServer(50, ip, port));
  EXPECT_EQ(ip, "127.0.0.2");
  EXPECT_EQ(comm_->MarketTimeOffset(5), -30);
  EXPECT_EQ(comm_->MarketTimeOffset(50), 45);
  EXPECT_EQ(comm_->MarketTimeOffset(7), 0);
  EXPECT_FALSE(comm_->GetMarketServer(7, ip, port));
  EXPECT_EQ(comm_->GetServerInfo(1).ticket, 12u);

  LoginScript other;
  other.servers = {{"quote-3", 0, 0x0300007F, 7003}};
  peer_.SetScript(other);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->ServerCount() == 1 && comm_->GetServerInfo(0).port == 7003; }));
  EXPECT_FALSE(comm_->GetMarketServer(6, ip, port));
  EXPECT_EQ(comm_->MarketTimeOffset(50), 0);
}

// The keep-alive thread runs from the first connect of the login link; a refusal the user
// must answer (1, 2, 10) and an empty server list stop it, joined, and the next login
// starts a new one.
TEST_F(GeneralCommLoginTest, KeepAliveLivesFromConnectUntilAFinalRefusal) {
  std::atomic<int> ticks{0};
  std::atomic<int> prompts{0};
  comm_->SetKeepAlivePeriod(std::chrono::milliseconds(10));
  comm_->OnKeepAliveTick = [&](bool prompt) {
    ++ticks;
    if (prompt) ++prompts;
  };
  auto Ticking = [&] {
    const int now = ticks.load();
    return WaitFor([&] { return ticks.load() >= now + 2; }, 15000);
  };
  auto Run = [&](LoginScript script, TCommState until) {
    peer_.SetScript(std::move(script));
    const size_t before = peer_.Requests().size();
    ASSERT_EQ(Login(), kOk);
    ASSERT_TRUE(WaitFor([&] { return peer_.Requests().size() == before + 1 && comm_->State() == until; }));
  };
  StartPeer({});
  EXPECT_FALSE(comm_->KeepAliveRunning());

  LoginScript accept;
  accept.servers = {{"q", 0, 0x0100007F, 7001}};
  Run(accept, stLoggedIn);
  EXPECT_TRUE(comm_->KeepAliveRunning());
  EXPECT_TRUE(Ticking());

  LoginScript refuse;
  refuse.refusal = 3;
  Run(refuse, stRefused);
  EXPECT_TRUE(Ticking());

  refuse.refusal = 2;
  Run(refuse, stRefused);
  ASSERT_TRUE(WaitFor([&] { return !comm_->KeepAliveRunning(); }));
  const int stopped = ticks.load();
  EXPECT_TRUE(qerno::test::NothingHappensUntil([&] { return ticks.load() != stopped; }, 60));

  Run(accept, stLoggedIn);  // a new login in the same run gets a new thread
  EXPECT_TRUE(comm_->KeepAliveRunning());
  EXPECT_TRUE(Ticking());

  // With the login window hidden a lost login link raises the prompt for the next tick.
  comm_->SetLoginWindowVisible(false);
  LoginScript lost;
  lost.fault = LoginFault::kCloseOnRequest;
  Run(lost, stFailed);
  EXPECT_TRUE(WaitFor([&] { return prompts.load() >= 1; }));
  comm_->SetLoginWindowVisible(true);

  LoginScript empty;
  Run(empty, stFailed);
  ASSERT_TRUE(WaitFor([&] { return !comm_->KeepAliveRunning(); }));

  Run(accept, stLoggedIn);
  EXPECT_TRUE(comm_->KeepAliveRunning());
  comm_.reset();  // joins the thread: its tick can no longer reach the session
  const int atEnd = ticks.load();
  EXPECT_TRUE(qerno::test::NothingHappensUntil([&] { return ticks.load() != atEnd; }, 40));
}

TEST_F(GeneralCommLoginTest, RefusalsByCode) {
  StartPeer({});
  for (uint8_t code : {1, 2, 3, 7, 10}) {
    SCOPED_TRACE(code);
    LoginScript script;
    script.refusal = code;
    peer_.SetScript(script);
    ASSERT_EQ(Login(), kOk);
    // The status is the handler's last step.
    ASSERT_TRUE(WaitFor([&] { return Saw("status 2 " + std::to_string(code)); }));
    EXPECT_EQ(comm_->State(), stRefused);
    EXPECT_EQ(comm_->LastError(), code);
    // Only a refusal that a later try could pass leaves the background re-login on.
    EXPECT_EQ(comm_->BackgroundReloginAllowed(), code != 1 && code != 2 && code != 10);
    EXPECT_NE(Log().find("登录服务器失败5[错误码]:" + std::to_string(code)), std::string::npos);
  }
  EXPECT_EQ(comm_->SessionToken(), 0u);
}

TEST_F(GeneralCommLoginTest, LostAndBrokenLinks) {
  struct Case {
    const char* what;
    LoginFault fault;
    std::optional<std::vector<uint8_t>> reply;
    TCommState state;
    uint16_t lastError;
  };
  const std::vector<Case> cases = {
      {"link lost after the request", LoginFault::kCloseOnRequest, std::nullopt, stFailed, kLastErrorLinkFailed},
      {"reply cut inside its header", LoginFault::kCutReply, std::nullopt, stFailed, kLastErrorLinkFailed},
      // A 1-byte reply and a server list longer than its bytes are dropped unread.
      {"reply of one byte", LoginFault::kNone, std::vector<uint8_t>{200}, stLoginSent, 0},
      {"short server list", LoginFault::kNone, std::vector<uint8_t>{201, 0xFF, 0xFF, 1, 2, 3}, stLoginSent, 0},
  };
  StartPeer({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginScript script;
    script.fault = c.fault;
    script.replyPayload = c.reply;
    peer_.SetScript(script);
    const size_t before = peer_.Requests().size();
    ASSERT_EQ(Login(), kOk);
    ASSERT_TRUE(WaitFor([&] { return peer_.Requests().size() == before + 1; }));
    if (c.state == stFailed) {
      ASSERT_TRUE(WaitFor([&] { return comm_->State() == stFailed; }));
    } else {
      // The reply is dropped unread: nothing changes.
      EXPECT_TRUE(qerno::test::NothingHappensUntil([&] { return comm_->State() != c.state; }, 100));
    }
    EXPECT_EQ(comm_->State(), c.state);
    if (c.lastError) {
      EXPECT_EQ(comm_->LastError(), c.lastError);
    }
  }

  // Nobody listening: the connect failure is reported.
  uint16_t closedPort = 0;
  const int fd = peers::ListenOnLoopback(closedPort);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(Login(closedPort), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->LastError() == kLastErrorUnreachable; }));
  EXPECT_EQ(comm_->State(), stFailed);
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& e : Events()) {
      if (e.rfind("status 0 ", 0) == 0) return true;
    }
    return false;
  }));

  // With the login window hidden a lost link reaches the data centre and the log.
  comm_->SetLoginWindowVisible(false);
  LoginScript lost;
  lost.fault = LoginFault::kCloseOnRequest;
  peer_.SetScript(lost);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return Log().find("RealDataArrive2SetEvent:0x") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& e : Events()) {
      if (e.rfind("notify 5 ", 0) == 0) return true;
    }
    return false;
  }));

  EXPECT_EQ(comm_->Connect("127.0.0.1", "70000", "", "", "u"), kErrInvalidPort);
  EXPECT_EQ(comm_->Connect("127.0.0.1", "0", "", "", "u"), kErrInvalidPort);
  EXPECT_EQ(comm_->Connect("127.0.0.1", "80x", "", "", "u"), kErrInvalidPort);
}

TEST_F(GeneralCommLoginTest, SlowReplyStillLogsIn) {
  LoginScript script;
  script.delayMs = 300;
  script.servers = {{"q", 0, 0x0100007F, 7001}};
  StartPeer(script);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->State() == stLoggedIn; }));
}

// Reference files are replaced only by a whole, valid member, through a temporary file; a
// file's version is what the next login reports, so a file that failed to arrive is asked
// for again and a missing one is asked for at all.
TEST_F(GeneralCommLoginTest, ReferenceFilesAreValidatedBeforeTheyReplaceAnything) {
  folder_.Write("CodeTableEx.dat", "old extended table");
  folder_.Write("NetCFG.Dat", "[BaseInfo]\nKinds=3,x,70000,32\n");
  const uint32_t v5 = 3'900'000'000u, v32 = 3'900'000'100u;
  std::vector<uint8_t> notZip = EncodeDataFile(rfCodeTableEx, 1, Bytes("not an archive at all"));
  LoginScript script;
  script.afterReply = {
      DataFile(rfOldCodeMap, v5, "old to new"),
      notZip,
      DataFile(0x20, v32, "base information"),
      DataFile(rfMarTimes, 7, "not a trading-session table"),
      DataFile(rfCodeTable, 9, "\x01\x02 damaged code table"),
      EncodeDataFile(rfCodeKind, 5, {}),
  };
  script.servers = {{"q", 0, 0x0100007F, 7001}};
  StartPeer(script);

  // Versions before anything arrived: missing files report 0, never "now".
  const auto before = comm_->FileVersions();
  ASSERT_EQ(before.size(), 7u);  // 4 fixed, the code table, kinds 3 and 0x20
  EXPECT_EQ(before[2].kind, rfOldCodeMap);
  EXPECT_EQ(before[2].version, 0u);
  EXPECT_EQ(before[5].kind, 3);
  EXPECT_EQ(before[6].kind, 0x20);
  EXPECT_EQ(before[6].version, 0u);

  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->State() == stLoggedIn; }));
  EXPECT_EQ(folder_.Read("OldCodeToNewCode.dat"), "old to new");
  EXPECT_EQ(folder_.Read("Data/BaseInfo/0020.dat"), "base information");
  EXPECT_EQ(folder_.Read("CodeTableEx.dat"), "old extended table");
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "MarTimes.dat"));
  EXPECT_EQ(times_.Version(), 0u);
  EXPECT_TRUE(Saw("notify 15 0"));
  EXPECT_TRUE(Saw("notify 14 " + std::to_string(v32)));
  EXPECT_FALSE(Saw("notify 16 0"));
  EXPECT_FALSE(Saw("notify 9 0"));  // the damaged code table never started a change

  const auto after = comm_->FileVersions();
  EXPECT_EQ(after[2].version, v5);
  EXPECT_EQ(after[6].version, v32);
  EXPECT_EQ(after[0].version, 0u);
}

// The login server writes only the files the login asked for, and not more than a bound
// in all; the user is told of each file refused.
TEST_F(GeneralCommLoginTest, OnlyAskedFilesAreWrittenAndOnlyUpToTheLoginsBound) {
  folder_.Write("NetCFG.Dat", "[BaseInfo]\nKinds=3,4,6\n");
  const size_t mib = 1u << 20;
  LoginScript script;
  script.afterReply = {
      DataFile(0x30, 1, "never asked for"),
      DataFile(3, 1, std::string(40 * mib, 'a')),
      DataFile(4, 1, std::string(30 * mib, 'b')),  // 70 MiB with the first
      DataFile(6, 1, "base 6"),                     // fits in what is left
      EncodeNotice(0, "", "", true, 7, MakeZipArchive({{"n.txt", std::string(30 * mib, 'n')}})),
  };
  script.servers = {{"q", 0, 0x0100007F, 7001}};
  StartPeer(script);
  ASSERT_EQ(Login(), kOk);
  // The files come in order: the last one's refusal says every one was handled.
  ASSERT_TRUE(WaitFor(
      [&] { return Saw("notify 201 " + std::to_string(FileRefusedValue(kNoticeFile, TFileRefusal::kOverBound))); }));
  EXPECT_EQ(folder_.Read("Data/BaseInfo/0006.dat"), "base 6");
  EXPECT_EQ(std::filesystem::file_size(folder_.Path() / "Data" / "BaseInfo" / "0003.dat"), 40 * mib);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "Data" / "BaseInfo" / "0004.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "Data" / "BaseInfo" / "0030.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "Data" / "Notice07.txt"));
  EXPECT_TRUE(Saw("notify 201 " + std::to_string(FileRefusedValue(0x30, TFileRefusal::kNotAsked))));
  EXPECT_TRUE(Saw("notify 201 " + std::to_string(FileRefusedValue(4, TFileRefusal::kOverBound))));
  EXPECT_FALSE(Saw("notify 11 " + std::to_string(NoticeReadyValue(0, true, 7))));
  EXPECT_EQ(FileRefusedText(FileRefusedValue(0x30, TFileRefusal::kNotAsked)),
            "已拒收登录服务器未经请求发来的文件Data\\BaseInfo\\0030.dat");
  EXPECT_EQ(FileRefusedText(FileRefusedValue(4, TFileRefusal::kOverBound)),
            "已拒收登录服务器发来的Data\\BaseInfo\\0004.dat：超出一次登录可写入的64MB");
}

TEST_F(GeneralCommLoginTest, MarketViewNoticesAndTheStoredSettings) {
  folder_.Write("NetCFG.Dat", "[Sites]\nPassword=kept\n");
  std::filesystem::permissions(folder_.Path() / "NetCFG.Dat", std::filesystem::perms(0644));
  const uint16_t view[] = {5, 50};
  const auto notice = EncodeNotice(2, "other", "someone", true, 10,
                                   MakeZipArchive({{"n.txt", "系统维护通知"}}));
  LoginScript script;
  script.afterReply = {EncodeMarketView(view), EncodeMarketView({}), notice,
                       EncodeNotice(0, "", "", false, 3, {})};
  script.servers = {{"q", 0, 0x0100007F, 7001}};
  StartPeer(script);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->State() == stLoggedIn; }));

  EXPECT_EQ(codes_.ViewList(), "0005,0032");  // the empty list that followed changed nothing
  EXPECT_EQ(comm_->MarketList(), "0005,0032");
  const platform::IniFile netCfg(folder_.Path() / "NetCFG.Dat");
  EXPECT_EQ(netCfg.ReadString("Mars", "ViewLists", ""), "0005,0032");
  EXPECT_EQ(netCfg.ReadString("Sites", "Password", ""), "kept");
  struct stat info {};
  ASSERT_EQ(::stat((folder_.Path() / "NetCFG.Dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the sites' passwords

  EXPECT_EQ(folder_.Read("Data/Notice0AUser.txt"), "系统维护通知");
  EXPECT_TRUE(Saw("notify 11 " + std::to_string(NoticeReadyValue(2, true, 10))));
  EXPECT_TRUE(Saw("notify 11 " + std::to_string(NoticeReadyValue(0, false, 3))));
}

// The session token is all a quote-server login proof needs besides the user name: it
// must appear in no file the session writes.
TEST_F(GeneralCommLoginTest, TheSessionTokenAndPasswordAreNeverWritten) {
  LoginScript script;
  script.token = 0x7A5B3C1D;
  script.servers = {{"q", 0, 0x0100007F, 7001}};
  StartPeer(script);
  comm_->SetLoginWindowVisible(false);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->State() == stLoggedIn; }));
  LoginScript refuse;
  refuse.refusal = 3;
  peer_.SetScript(refuse);
  ASSERT_EQ(Login(), kOk);
  ASSERT_TRUE(WaitFor([&] { return comm_->State() == stRefused; }));
  // A quote server replaces the token: the change is logged, neither token.
  comm_->ReplaceSessionToken(0x0BADF00D);
  EXPECT_EQ(comm_->SessionToken(), 0x0BADF00Du);
  EXPECT_NE(folder_.Read("Debug/Servers.log").find("令牌"), std::string::npos);
  comm_->ReplaceSessionToken(0x7A5B3C1D);
  comm_.reset();
  // Nor is the password.
  const std::vector<std::string> forms = {std::to_string(0x7A5B3C1D), "7A5B3C1D", "7a5b3c1d",
                                          std::string("\x1D\x3C\x5B\x7A", 4), "secret",
                                          std::to_string(0x0BADF00D), "0BADF00D", "BADF00D"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& form : forms) {
      EXPECT_EQ(bytes.find(form), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace qerno::service
