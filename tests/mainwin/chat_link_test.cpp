/*
 * Runs TChatLink against a helper program that is linked in as Chat/ChatClient.exe and writes its
 * arguments and input to Chat/record.txt. The tests click, then wait for lines in that record
 * while events keep running, so they observe what the other process really received. The client
 * has to be installed before the click, and MainClosing ends its input. The last test checks the
 * edge calculation alone.
 */
#include "mainwin/links/chat_link.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "quotechannel/protocol/session_globals.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;

class ChatLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::UserName = "8001";
    channel::UserPassword = "s3cret pw";
    link_.PlaceDelayMs = 200;
    // The client is placed at the right and bottom edges of this frame: 300 + 800 = 1100 and 200 +
    // 600 = 800.
    link_.MainFrame = [] { return QRect(300, 200, 800, 600); };
  }
  void InstallClient() {
    fs::create_directories(folder_.Path() / "Chat");
    fs::create_symlink(QERNO_CHATPEER_PROGRAM, folder_.Path() / "Chat" / "ChatClient.exe");
  }
  std::string Record() const { return folder_.Read("Chat/record.txt"); }
  bool WaitForRecord(const std::string& text) {
    return test::WaitEvents([&] { return Record().find(text) != std::string::npos; }, 5000);
  }
  // The command lines of every process running the client, as the system shows them.
  std::string ClientCommandLines() const {
    std::string all;
    // Entries of /proc that are not processes, or that end meanwhile, give an empty text and are
    // passed over. Arguments are separated by zero bytes, which std::string::find searches across.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("ChatClient") != std::string::npos) all += text.str() + "\n";
    }
    return all;
  }

  test::TempFolder folder_;
  TChatLink link_;
};

TEST_F(ChatLinkTest, StartsTheClientWithTheUserOnItsCommandLineAndThePasswordOnItsPipe) {
  InstallClient();
  ASSERT_TRUE(link_.ChatClick());
  const std::string pass64 = platform::Base64Encode("s3cret pw");
  ASSERT_TRUE(WaitForRecord("IN [" + pass64 + "]"));
  EXPECT_NE(Record().find("ARGC 1\nARG [" + platform::Base64Encode("8001") + "]"), std::string::npos) << Record();
  const std::string lines = ClientCommandLines();
  // This shows that the running client was found, without which the two checks after it would pass
  // on an empty list.
  EXPECT_NE(lines.find("ChatClient"), std::string::npos);
  EXPECT_EQ(lines.find(pass64), std::string::npos);
  EXPECT_EQ(lines.find("s3cret"), std::string::npos);

  // Placed at the main window's own bottom right, wherever the window is.
  ASSERT_TRUE(WaitForRecord("IN [PLACE 1100 800]"));

  // A second click only asks the running client to show itself.
  ASSERT_TRUE(link_.ChatClick());
  ASSERT_TRUE(WaitForRecord("IN [SHOW]"));
  // The record begins with ARGC, so a search from position 1 would find just a second start.
  EXPECT_EQ(Record().find("ARGC", 1), std::string::npos);  // started once

  link_.MainClosing();
  EXPECT_TRUE(WaitForRecord("EOF"));
}

TEST_F(ChatLinkTest, AnEmptyUserNameIsAnEmptyArgumentAndAMissingClientDoesNothing) {
  EXPECT_FALSE(link_.ChatClick());
  EXPECT_FALSE(link_.Running());

  InstallClient();
  channel::UserName.clear();
  ASSERT_TRUE(link_.ChatClick());
  // The argument must be present although empty; leaving it out would give a count of 0.
  EXPECT_TRUE(WaitForRecord("ARGC 1\nARG []"));
  link_.MainClosing();
  EXPECT_TRUE(WaitForRecord("EOF"));
}

TEST(ChatEdgesTest, AreTheMainWindowsEdgesOnTheScreen) {
  const TChatEdges atOrigin = ChatEdges(QRect(0, 0, 1024, 768));
  EXPECT_EQ((std::pair(atOrigin.right, atOrigin.bottom)), std::pair(1024, 768));
  // 1920 + 1024 = 2944 and 100 + 768 = 868. QRect::right() and bottom() would each give one less.
  const TChatEdges moved = ChatEdges(QRect(1920, 100, 1024, 768));
  EXPECT_EQ((std::pair(moved.right, moved.bottom)), std::pair(2944, 868));
}

}  // namespace
}  // namespace qerno::mainwin
