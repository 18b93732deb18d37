// The hand-off of another program: the record checked field by field, the socket in a
// private folder, the mapping read only when its size and the message's hash agree.
#include "trading/order_handoff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace qerno::trading {
namespace {

// Builds hand-off records byte by byte, feeds them to the parser directly, then sends them through
// a running listener. In the channel tests a record goes into the shared memory mapping first, a
// message carrying its hash follows over the Unix socket, and the posted work is then run on the
// test's thread. That order matters, since the message only vouches for bytes already in the
// mapping.
std::array<uint8_t, kHandoffRecordBytes> Record(const std::string& code, int32_t side, const std::string& lots,
                                                const std::string& price, int32_t openClose) {
  // Zero fill ends short texts and leaves the gaps empty: the code takes bytes 0-5, side 12-15,
  // lots from 16, price from 27 and openClose 40-43. Lots of "3" is thus one character followed by
  // ten zero bytes.
  std::array<uint8_t, kHandoffRecordBytes> r{};
  std::memcpy(r.data(), code.data(), std::min<size_t>(code.size(), 6));
  std::memcpy(r.data() + 12, &side, 4);
  std::memcpy(r.data() + 16, lots.data(), std::min<size_t>(lots.size(), 11));
  std::memcpy(r.data() + 27, price.data(), std::min<size_t>(price.size(), 11));
  std::memcpy(r.data() + 40, &openClose, 4);
  return r;
}

TEST(OrderHandoff, RecordsOutOfRangeAreRefused) {
  const auto good = ParseHandoffRecord(Record("cu1005", 1, "3", "44000", 2));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->code, "cu1005");
  EXPECT_EQ(good->side, 1);
  EXPECT_EQ(good->openClose, 2);
  EXPECT_EQ(good->lots, "3");
  EXPECT_EQ(good->price, "44000");
  // Each row spoils one field and keeps the others plain, so a failure names the check that let it
  // through.
  struct Case {
    const char* name;
    std::array<uint8_t, kHandoffRecordBytes> record;
  } bad[] = {
      {"direction 7", Record("cu1005", 7, "1", "1", 0)},
      {"direction -5", Record("cu1005", -5, "1", "1", 0)},
      {"open/close 3", Record("cu1005", 0, "1", "1", 3)},
      {"code with a field", Record("cu|005", 0, "1", "1", 0)},
      {"empty code", Record("", 0, "1", "1", 0)},
      {"lots with a line end", Record("cu1005", 0, "1\n", "1", 0)},
  };
  for (const auto& c : bad) EXPECT_FALSE(ParseHandoffRecord(c.record)) << c.name;
  const auto record = Record("cu1005", 0, "1", "1", 0);
  // One byte short: openClose ends at byte 43, so a span of 43 bytes cuts off its last byte.
  EXPECT_FALSE(ParseHandoffRecord(std::span(record.data(), 43)));
}

class HandoffChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before HandoffFolder is asked, so that a folder taken from this variable lies in the
    // test's own temporary folder.
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    const auto private_ = HandoffFolder();
    ASSERT_TRUE(private_);
    struct stat st {};
    ASSERT_EQ(stat(private_->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    listener = std::make_unique<TOrderHandoffListener>(
        [this](std::function<void()> fn) {
          std::lock_guard lock(mutex);
          posted.push_back(std::move(fn));
        },
        [this](const THandoff& h) { received.push_back(h); });
    ASSERT_TRUE(listener->Start(*private_));
  }
  void TearDown() override {
    // Stopped while the fixture is whole, because both callbacks capture this.
    listener->Stop();
    shm_unlink(HandoffMappingName().c_str());
  }

  void WriteMapping(std::span<const uint8_t> bytes) {
    const int fd = shm_open(HandoffMappingName().c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The object gets exactly the size of the given bytes, which lets a test offer a mapping that
    // is too small.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  void Say(const std::string& message) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, listener->SocketPath().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(send(fd, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    // Wait until the listener has read and closed.
    char c;
    // Without this wait the next WriteMapping could replace the bytes while the message is still
    // unread.
    recv(fd, &c, 1, 0);
    close(fd);
  }

  void RunPosted() {
    // The lock is held while the functions run, so none of them may post again from this thread:
    // std::mutex is not recursive.
    std::lock_guard lock(mutex);
    for (auto& fn : posted) fn();
    posted.clear();
  }

  qerno::test::TempFolder folder;
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  std::vector<THandoff> received;
  // Declared last and so destroyed first, before the mutex and lists its callbacks use.
  std::unique_ptr<TOrderHandoffListener> listener;
};

TEST_F(HandoffChannel, ARecordFillsTheTicketOnlyWhenItIsWhole) {
  const auto record = Record("cu1005", 1, "3", "44000", 1);
  WriteMapping(record);
  Say(HandoffMessage(HandoffHash(record)));
  RunPosted();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].code, "cu1005");
  // Rewritten by a second hand-off before the first was read: the hash tells, refused.
  const auto second = Record("al1005", 0, "9", "19000", 0);
  WriteMapping(second);
  Say(HandoffMessage(HandoffHash(record)));
  // A mapping too small, and another wParam.
  WriteMapping(std::span(record.data(), 40));
  // The hash is taken over the same 40 bytes and agrees, so only the size can give this one away.
  Say(HandoffMessage(HandoffHash(std::span(record.data(), 40))));
  std::string other = HandoffMessage(HandoffHash(record));
  other[0] = 1;
  Say(other);
  RunPosted();
  EXPECT_EQ(received.size(), 1u);
  // Three bad messages followed the good one, yet two count as refused; none of the three added to
  // received.
  EXPECT_EQ(listener->Refused(), 2);
}

}  // namespace
}  // namespace qerno::trading
