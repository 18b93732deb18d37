/*
 * Checks how socket failures become result codes and how those codes become texts. A socket error
 * number, Winsock's or errno's, is mapped to a TResultCode, and TcpErrorText gives the Chinese
 * text for a code, with the code in hex behind it on request. The logged mapping also writes to a
 * file under the exe folder, so its test points that folder at a temporary one first.
 */
#include "service20/result_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/app_paths.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// The suffix is hex with at least four digits and grows when the value needs more: kOk gives
// [$0000], 0x12345 gives [$12345], and -1 shows its 32-bit pattern, [$FFFFFFFF].
TEST(TcpErrorText, TextsAndCodeSuffix) {
  const struct {
    TResultCode code;
    bool withCode;
    const char* text;
  } cases[] = {
      {kOk, false, "成功"},
      {kOk, true, "成功[$0000]"},
      {0x1000, true, "连接服务器失败[$1000]"},
      {0x998E, true, "无法控制超时[$998E]"},
      {39321, false, "无法投递接受连接操作"},
      {0x300B, false, "CRC校验失败"},
      {0xFFFD, false, "监听出现错误"},
      {0xFFFF, true, "其他错误[$FFFF]"},
      // Codes without a text of their own.
      {0x200B, true, "未知错误[$200B]"},
      {0xFFFE, true, "未知错误[$FFFE]"},
      {0x12345, true, "未知错误[$12345]"},
      {-1, true, "未知错误[$FFFFFFFF]"},
  };
  for (const auto& c : cases) EXPECT_EQ(TcpErrorText(c.code, c.withCode), c.text) << c.code;
}

TEST(TcpErrorText, EveryNamedCodeHasItsOwnText) {
  // 0x200B is left out on purpose, since the table above expects the unknown text for it.
  const TResultCode named[] = {
      0x1000, 0x1014, 0x2000, 0x200A, 0x200C, 0x200D, 0x3000, 0x300B, 0x4000, 0x400C,
      0x5000, 0x5003, 0x6000, 0x6007, 39310,  39323,  0xFFFD, 0xFFFF};
  for (TResultCode code : named) EXPECT_NE(TcpErrorText(code, false), "未知错误") << code;
}

TEST(SocketErrors, MapToResultCodes) {
  // Each row pairs a Winsock number with the errno of the same condition, and both mappers must
  // agree on the code.
  const struct {
    int winsock;
    int err;
    TResultCode code;
  } cases[] = {
      {10038, ENOTSOCK, kErrNotConnected}, {10057, ENOTCONN, kErrNotConnected},
      {10050, ENETDOWN, kErrNetworkProblem}, {10065, EHOSTUNREACH, kErrNetworkProblem},
      {10053, ECONNABORTED, kErrLinkDropped}, {10054, ECONNRESET, kErrPeerClosed},
      {10060, ETIMEDOUT, kErrTimedOut},      {10061, ECONNREFUSED, kErrConnectionRefused},
      {10013, EACCES, kErrOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapWinsockError(c.winsock), c.code) << c.winsock;
    EXPECT_EQ(MapSocketErrno(c.err), c.code) << c.err;
  }
}

TEST(SocketErrors, UnmappedNumberIsLogged) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  std::filesystem::create_directories(folder.Path() / "Debug");
  // A number with a mapping of its own must leave the log empty; only the fallback to kErrOther
  // writes a line.
  EXPECT_EQ(MapSocketErrnoLogged(ECONNRESET), kErrPeerClosed);
  EXPECT_EQ(folder.Read("Debug/CommError.log"), "");
  EXPECT_EQ(MapSocketErrnoLogged(EACCES), kErrOther);
  EXPECT_EQ(folder.Read("Debug/CommError.log"),
            "原始Winsock错误:" + std::to_string(EACCES) + "\n");
}

}  // namespace
}  // namespace qerno::service
