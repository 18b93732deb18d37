/*
 * Checks the hash that proves a quote login and the table of users read from a file. The proof is
 * the SHA-1 of one text joined from user, time and token, and the user check hashes the same text
 * to the same digest. The table takes whole fixed-size records, keyed by name without regard to
 * case; names are GBK in the file and UTF-8 in look-ups.
 */
#include "service20/login_proof.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "service20/status_texts.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// The filler after the name field marks the record, so its last byte tells which one a look-up
// returned. The name must fit kUserNameSize; nothing here checks it.
std::string UserRecord(const std::string& nameGbk, char filler) {
  std::string record(kUserRecordSize, filler);
  std::memset(record.data(), 0, kUserNameSize);
  std::memcpy(record.data(), nameGbk.data(), nameGbk.size());
  return record;
}

TEST(QuoteLoginProof, HashesUserTimeAndTokenAsUpperCaseHex) {
  // Time and token are padded to eight hex digits, so 0x0ABC becomes 00000ABC. Without the padding
  // the hashed text would differ.
  EXPECT_EQ(QuoteLoginProofText("user", 0x0ABC, 0xDEADBEEF), "user00000ABCDEADBEEF");
  const TSha1Digest expected = {0xbe, 0x97, 0xd8, 0x47, 0x1c, 0x0a, 0x25, 0xc4, 0x48, 0xa1,
                                0x96, 0xf4, 0x71, 0x35, 0xd5, 0x7a, 0xe8, 0xa8, 0x04, 0x41};
  EXPECT_EQ(QuoteLoginProof("user", 0x0ABC, 0xDEADBEEF), expected);

  TSimpleUserCheck check;
  TSha1Digest digest{};
  check.HashString("user00000ABCDEADBEEF", digest);
  EXPECT_EQ(digest, expected);
}

TEST(SimpleUserCheck, WithoutFileTheTableIsEmpty) {
  EXPECT_EQ(TSimpleUserCheck().UserCount(), 0);
  test::TempFolder folder;
  EXPECT_EQ(TSimpleUserCheck(folder.Path() / "missing.dat").UserCount(), 0);
  // One byte less than a record counts as no record.
  const auto shortFile = folder.Write("short.dat", std::string(kUserRecordSize - 1, 'a'));
  EXPECT_EQ(TSimpleUserCheck(shortFile).UserCount(), 0);
}

TEST(SimpleUserCheck, ReadsWholeRecordsUnderTheirNames) {
  test::TempFolder folder;
  // "张三" in GBK; the file ends in half a record, which is not read.
  const std::string zhang = "\xd5\xc5\xc8\xfd";
  const std::string bytes = UserRecord("Alice", 'a') + UserRecord(zhang, 'z') +
                            UserRecord("alice", 'x') + std::string(50, 'h');
  const auto path = folder.Write("users.dat", bytes);
  TSimpleUserCheck check(path);
  EXPECT_EQ(check.UserCount(), 2);  // "alice" repeats "Alice" and keeps the first record
  const TUserRecord* alice = check.FindUser("ALICE");
  ASSERT_NE(alice, nullptr);
  // An x here would mean that the later record had replaced the first.
  EXPECT_EQ((*alice)[kUserRecordSize - 1], 'a');
  const TUserRecord* zhangRecord = check.FindUser("张三");
  ASSERT_NE(zhangRecord, nullptr);
  EXPECT_EQ((*zhangRecord)[kUserRecordSize - 1], 'z');
  EXPECT_EQ(check.FindUser("bob"), nullptr);
}

TEST(LoginStatusText, KnownAndOtherCodes) {
  const struct {
    uint8_t code;
    const char* text;
  } cases[] = {
      {0, "操作成功"},
      {1, "没有通过用户校验或当前会话有效期已过需要重新登录!"},
      {10, "用户登录个数已超过注册限制!"},
      {11, "系统正在维护,请稍后再试!"},
      {12, "其他错误:12"},
      {255, "其他错误:255"},
  };
  // The cast makes a failure print the code as a number, not as a character.
  for (const auto& c : cases) EXPECT_EQ(LoginStatusText(c.code), c.text) << int{c.code};
}

}  // namespace
}  // namespace qerno::service
