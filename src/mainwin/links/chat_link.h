#pragma once
// The chat client link (TfrmMain.TBItem_ChatClick): starts "Chat\ChatClient.exe" below the
// program folder with the user's login, or asks a running one to show itself, and places
// it at the bottom right of the main window. The client is started with an argument list,
// never through a shell; the password reaches it over its standard input, never on its
// command line, where every process of the machine could read it.
//
// The pipe carries lines: first the Base64 text of the password, then "SHOW" (show your
// window) and "PLACE <right> <bottom>" (the screen position the window's right and bottom
// edges go to). Closing the pipe asks the client to end.
#include <QObject>
#include <QRect>

#include <filesystem>
#include <functional>
#include <string>

class QProcess;

namespace qerno::mainwin {

// WM_CHATSHOW's line on the pipe.
inline constexpr const char* kChatShowLine = "SHOW";
// How long the started client gets before it is placed.
inline constexpr int kChatPlaceDelayMs = 2000;

// The edges the chat window aligns to: the right and bottom edges of the main window's
// frame, in screen coordinates (not the main window's size, which is only right when the
// window sits at the screen's origin).
struct TChatEdges {
  int right = 0;
  int bottom = 0;
};
TChatEdges ChatEdges(const QRect& mainFrame);

class TChatLink : public QObject {
  Q_OBJECT

 public:
  explicit TChatLink(QObject* parent = nullptr);
  ~TChatLink() override;

  // The main window's frame in screen coordinates, asked when the client is placed.
  std::function<QRect()> MainFrame;
  // The placing delay (tests shorten it).
  int PlaceDelayMs = kChatPlaceDelayMs;

  static std::filesystem::path ProgramFile();
  // TBItem_ChatClick: true when a client was started or asked to show itself.
  bool ChatClick();
  bool Running() const;
  // The main window closes: the client's pipe is closed, which tells it to end.
  void MainClosing();

 private:
  void Place();

  QProcess* process_ = nullptr;
};

}  // namespace qerno::mainwin
