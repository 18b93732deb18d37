// The VIP account: the stored password, the check's address and its replies.
#include "info/vip_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

// Checks the VIP account from its pure functions up to its file. The digest and the reply parser
// are tried on fixed inputs, then the check's address is built from an account filled in step by
// step, so that each refusal shows in turn. Last, an account is saved and loaded again through
// QNVIP.INI in a temporary program folder.
TEST(VipServiceTest, Md5AndRepliesByTheirFirstCharacter) {
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Leading blanks are skipped and what follows the deciding character is ignored, so "  6ok"
  // counts as 6. An unknown character and an empty body are both errors.
  const std::pair<const char*, TVipReply> replies[] = {
      {"  6ok", TVipReply::kAccepted}, {"0", TVipReply::kNoAccount}, {"1\r\n", TVipReply::kWrongPassword},
      {"2", TVipReply::kNotVip}, {"9", TVipReply::kError}, {"", TVipReply::kError}};
  for (const auto& [body, reply] : replies) EXPECT_EQ(ParseVipReply(body), reply) << body;
}

TEST(VipServiceTest, TheCheckGoesOverHttpsWithTheDigestAndAnEncodedAccount) {
  TVipAccount account;
  std::string refusal;
  EXPECT_FALSE(VipCheckUrl(account, 1, refusal));
  EXPECT_EQ(refusal, "VIP帐号未设置");
  // The blank, "&" and "=" would break the query if sent raw; they must come out as %20, %26 and
  // %3D.
  account.user = "138 0013&x=1";
  EXPECT_FALSE(VipCheckUrl(account, 1, refusal));
  EXPECT_EQ(refusal, "VIP密码未设置");
  account.password = "a b";
  std::string digest = Md5Hex("a b");  // the password's bytes, blank included
  // Md5Hex gives capitals but the address carries small letters. The cast is needed because
  // tolower is undefined for negative char values.
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(VipCheckUrl(account, 3, refusal), "https://vip.example.net/dx/query?query=138%200013%26x%3D1|" + digest + "|3");
  account.urls.find = "http://vip.example.net/dx/query?query=";
  EXPECT_FALSE(VipCheckUrl(account, 3, refusal));
  EXPECT_EQ(refusal, "VIP服务地址不是https，帐号不能明文发送");
}

TEST(VipServiceTest, ThePasswordIsKeptOnlyWhenAskedAndTheFileIsTheOwners) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TVipAccount account;
  account.user = "13800138000";
  account.password = "密码 1";
  account.savePassword = true;
  ASSERT_TRUE(account.Save());
  struct stat info {};
  ASSERT_EQ(stat((folder.Path() / "QNVIP.INI").c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(folder.Read("QNVIP.INI").find("PassWord=" + platform::Base64Encode(platform::Utf8ToGbk("密码 1"), false)),
            std::string::npos);
  TVipAccount read;
  read.Load();
  EXPECT_EQ(read.password, "密码 1");

  account.savePassword = false;
  ASSERT_TRUE(account.Save());
  // The same object still holds the password from the first load, so an empty result shows that
  // Load replaces it.
  read.Load();
  EXPECT_EQ(read.password, "");

  // A hand-edited value that is no Base64 reads as no password.
  for (const char* value : {"a", "!!!!", "YW=J"}) {
    folder.Write("QNVIP.INI", std::string("[VIP]\r\nPassWord=") + value + "\r\n");
    read.Load();
    EXPECT_EQ(read.password, "") << value;
  }
}

}  // namespace
}  // namespace qerno::info
