#include "platform/local_link.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::optional<std::string> saved_;
  test::TempFolder folder_;
};

TEST_F(RuntimeFolderTest, UsesTheUsersRuntimeFolderOnlyWhenItIsPrivate) {
  const fs::path runtime = folder_.Path() / "run";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto folder = PrivateRuntimeFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, runtime / "qerno");
  EXPECT_EQ(ModeOf(*folder), 0700u);

  // A runtime folder others may enter is passed over for one of our own.
  const fs::path open = folder_.Path() / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  folder = PrivateRuntimeFolder();
  ASSERT_TRUE(folder);
  EXPECT_NE(folder->parent_path(), open);
  EXPECT_EQ(ModeOf(*folder), 0700u);
}

TEST_F(RuntimeFolderTest, RefusesAFolderThatIsOpenToOthersOrALink) {
  const fs::path runtime = folder_.Path() / "run";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  fs::create_directory(runtime / "qerno");
  ::chmod((runtime / "qerno").c_str(), 0777);
  auto folder = PrivateRuntimeFolder();
  ASSERT_TRUE(folder);
  EXPECT_NE(*folder, runtime / "qerno");

  fs::remove(runtime / "qerno");
  fs::create_directory(folder_.Path() / "elsewhere");
  ::chmod((folder_.Path() / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(folder_.Path() / "elsewhere", runtime / "qerno");
  folder = PrivateRuntimeFolder();
  ASSERT_TRUE(folder);
  EXPECT_NE(*folder, runtime / "qerno");

  LocalLinkServer server;
  EXPECT_FALSE(server.Listen(folder_.Path() / "open-socket"));  // the temp folder is not 0700
}

TEST(SharedMemoryViewTest, ReadsAndWritesStayInsideTheObject) {
  const std::string name = "/qerno-test-" + std::to_string(::getpid());
  auto made = SharedMemoryView::Create(name, 8);
  ASSERT_TRUE(made);
  auto view = SharedMemoryView::Open(name);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size(), 8u);
  const std::array<std::byte, 4> four{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  EXPECT_TRUE(view->Write(4, four));
  EXPECT_FALSE(view->Write(5, four));
  EXPECT_FALSE(view->Write(SIZE_MAX - 1, four));
  std::array<std::byte, 4> back{};
  EXPECT_TRUE(made->Read(4, back));
  EXPECT_EQ(back, four);
  EXPECT_FALSE(made->Read(6, back));
  EXPECT_TRUE(SharedMemoryView::Unlink(name));

  for (const char* bad : {"", "/", "x", "/a/b", "/../x"}) {
    EXPECT_FALSE(SharedMemoryView::Open(bad)) << bad;
  }
  EXPECT_FALSE(SharedMemoryView::Open(name));  // gone
}

TEST(LinkFrameTest, RoundTripsAndRefusesUnknownKinds) {
  const LinkFrame frame{LinkFrameKind::kSend, 77, 1338, -1, static_cast<int32_t>(0x80000001u)};
  const auto bytes = EncodeLinkFrame(frame);
  const auto back = DecodeLinkFrame(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, LinkFrameKind::kSend);
  EXPECT_EQ(back->sequence, 77u);
  EXPECT_EQ(back->message, 1338);
  EXPECT_EQ(back->wParam, -1);
  EXPECT_EQ(back->lParam, frame.lParam);
  auto bad = bytes;
  bad[0] = std::byte{3};
  EXPECT_FALSE(DecodeLinkFrame(bad));
}

TEST(PeerCredentialsTest, ReportsTheConnectedProcess) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const auto cred = SocketPeerCredentials(fds[0]);
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->pid, ::getpid());
  EXPECT_EQ(cred->uid, ::getuid());
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(SocketPeerCredentials(-1));
}

}  // namespace
}  // namespace qerno::platform
