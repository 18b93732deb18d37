#include "service20/zip_member.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peers/zip_archive.h"

namespace qerno::service {
namespace {

using peers::MakeZipArchive;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Offset of the central directory entry's uncompressed-size field of member 0.
size_t CentralSizeField(const std::vector<uint8_t>& zip) {
  const uint8_t sig[] = {'P', 'K', 1, 2};
  for (size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (std::memcmp(&zip[i], sig, 4) == 0) return i + 24;
  }
  ADD_FAILURE() << "no central directory";
  return 0;
}

TEST(ZipMemberTest, ReadsTheFirstMemberWithOrWithoutTrailingBytes) {
  auto zip = MakeZipArchive({{"a.dat", "first member"}, {"b.dat", "second"}});
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadFirstZipMember(zip, out), TZipResult::zrOk);
  EXPECT_EQ(Text(out), "first member");
  // Some senders end the payload with two bytes after the archive.
  zip.push_back(0x0D);
  zip.push_back(0x0A);
  ASSERT_EQ(ReadFirstZipMember(zip, out), TZipResult::zrOk);
  EXPECT_EQ(Text(out), "first member");
}

TEST(ZipMemberTest, RefusesWhatIsNotAWholeArchive) {
  const auto zip = MakeZipArchive({{"a.dat", std::string(5000, 'q')}});
  std::vector<uint8_t> endRecordOnly = {'P', 'K', 5, 6};
  endRecordOnly.resize(22, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    TZipResult expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, TZipResult::zrNotArchive},
      {"not a zip", {'h', 'e', 'l', 'l', 'o'}, TZipResult::zrNotArchive},
      {"cut in half", std::vector<uint8_t>(zip.begin(), zip.begin() + zip.size() / 2),
       TZipResult::zrNotArchive},
      {"no members", endRecordOnly, TZipResult::zrNoMember},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(ReadFirstZipMember(c.bytes, out), c.expected) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

// A few kilobytes of archive can stand for far more output than any reference file: the
// member is refused by its size before it is inflated, and a directory that claims less
// than the member holds does not let more through.
TEST(ZipMemberTest, CapsTheMemberSize) {
  const std::string big(2 * 1024 * 1024, '\0');
  const auto zip = MakeZipArchive({{"bomb.dat", big}});
  ASSERT_LT(zip.size(), 20000u);
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadFirstZipMember(zip, out, 1024 * 1024), TZipResult::zrTooLarge);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ReadFirstZipMember(zip, out, big.size()), TZipResult::zrOk);
  EXPECT_EQ(out.size(), big.size());

  auto understated = zip;
  const size_t at = CentralSizeField(understated);
  understated[at] = 0x10;  // claims 16 bytes
  understated[at + 1] = understated[at + 2] = understated[at + 3] = 0;
  EXPECT_NE(ReadFirstZipMember(understated, out, 1024), TZipResult::zrOk);
  EXPECT_TRUE(out.empty());

  auto overstated = MakeZipArchive({{"a.dat", "short"}}, true);
  const size_t at2 = CentralSizeField(overstated);
  overstated[at2 + 3] = 0x7F;  // claims about 2 GB
  EXPECT_EQ(ReadFirstZipMember(overstated, out), TZipResult::zrTooLarge);
}

}  // namespace
}  // namespace qerno::service
