#pragma once
// The program's start and end: the modules made ready before the main block, the main
// block in its order (one instance per user, every window made once, the splash while the
// pages load, the login, the main window placed), and the close of the main window in its
// order (the question, the saved bounds, the logout, AppClosing, sockets and request
// threads, the quote table written).
//
// TProgram owns the windows and the models that join them; main.cpp runs it under a
// display, the end-to-end tests under the offscreen platform.
#include <QApplication>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainwin/main_view.h"
#include "quotechannel/login/login_window_model.h"

class QTimer;

namespace qerno::channel {
class IMessageBoxes;
class TProto20To19;
class TfrmComm;
class TReplyDispatcher;
}  // namespace qerno::channel

namespace qerno::mainwin {

class TfrmMain;
class TfrmLoginFirst;
class TLayoutStore;
class TLoginLink;
class TMainTimers;
class TPageLoader;
class TSingleInstance;

// --- Small decisions of the start, kept apart so they can be tested alone ------------------

// The screen-size sets of the page layouts. Set names keep their "*" form here; the file
// store makes the "X" form of a folder name itself.
struct TScreenSets {
  std::string ScreenSetName;
  std::string FullScreenSetName;  // only for screens above 1024 x 768 in registry mode
  bool ExtendedToolBar = true;    // TBItem8 stays checked from 1024 pixels wide
};
// hasFullKLine answers whether the registry holds a K线 page for a full set name.
TScreenSets ComputeScreenSets(int width, int height, bool fileMode,
                              const std::function<bool(const std::string&)>& hasFullKLine);
// Whether "software\qnsoft\模块\K线\<set>\700" holds at least one value.
bool RegistryHasKLineLayout(const std::string& fullSet);

// The program folder: "--folder <dir>" (or "--folder=<dir>") on the command line, else the
// environment variable QERNO_PROGRAM_FOLDER, else the executable's folder. The switch and
// the variable exist for the tests and the demo only; a user's program lives in its folder.
std::filesystem::path ResolveProgramFolder(const QStringList& arguments, const char* environmentValue,
                                           const std::filesystem::path& executableFolder);

// Where this program's windows show: the X display, the Wayland display, else the name
// of the window system (one name for every program on it).
std::string DisplayName();

// The application title: Application_Title of "SiteInfo.ini" [System] when it is not blank.
std::string ApplicationTitle(const std::string& configured);

// What the program shows when the site is to be reached by protocol 2.0 and the program
// was built without the quote-service client.
inline constexpr char kProto20Unavailable[] =
    "本版本暂不支持2.0协议登录。\r\n请在SiteInfo.ini的[System]中将Run20ServerCAP设为0后重新启动。";
inline constexpr char kLoadingText[] = "加载模块中";
inline constexpr char kExitTitle[] = "退出系统";
inline constexpr char kUncleanExit[] = "程序未能正确退出！";
// Request threads get this long to end at the close.
inline constexpr int kCloseWaitMs = 2000;

// Temporary files of saves killed between write and rename are removed at start-up once
// they are this old (a save in progress is seconds old), down to this many folder levels
// below the program folder (site\Tick\<code>.ncc is two).
inline constexpr std::chrono::seconds kLeftoverTemporaryAge{10 * 60};
inline constexpr int kProgramFolderDepth = 4;
// Removes them from the program folder and its data folders, and those of the settings
// store's file beside that file.
void RemoveLeftoverTemporaryFiles(const std::filesystem::path& programFolder,
                                  const std::filesystem::path& registryFile);

// The modules' start before the main block, in dependency order: the program folder (and,
// beside the start, the removal of leftover temporary files), the default indicator
// library and pages where they are missing, then the store (working folders,
// "ServerInfo.dat", "SysFunc.Dat").
void InitialiseModules(const std::filesystem::path& programFolder);

struct TStartOptions {
  std::filesystem::path ProgramFolder;
  // The screen the set names come from; the primary screen's size when not given.
  std::optional<QSize> ScreenSize;
  // Message boxes; null: Qt's.
  channel::IMessageBoxes* Boxes = nullptr;
  channel::TLoginWindowModel::Options LoginOptions;
  // One program per program folder; off for tests that start the core more than once.
  bool SingleInstance = true;
  std::filesystem::path InstanceFolder;  // empty: DefaultInstanceFolder()
  // Opens the auto-run file; null: the desktop's opener.
  std::function<void(const std::filesystem::path&)> OpenAutoRun;
  // The 100 ms pause of the start (tests shorten it).
  int AutoRunPauseMs = 100;
};

class TProgram : public QObject {
  Q_OBJECT

 public:
  explicit TProgram(TStartOptions options);
  ~TProgram() override;

  enum class TStart {
    kRunning,        // the login window (or the main window) is up; run the loop
    kOtherInstance,  // another start runs the program and was asked to show itself
    kEnded,          // the start ended the program (a message said why)
  };
  // The main block up to the message loop.
  TStart Start();
  // The message loop, until the main window closed; then the end of the program.
  int Exec();

  // The main window's close, step by step; false when the user said no (nothing saved).
  bool FormClose();
  // After the main window is gone: the quote table and the indicator table written.
  void FormDestroy();
  // TfrmMain.AppException: an exception that left an event handler. Errors of the login
  // window come from its speech engine and switch the voice off for good, silently; any
  // other is shown with the question whether to end the program. True when it ends.
  bool AppException(QObject* sender, const std::exception& error);
  // Closes the main window as the user would (the question included); true when closed.
  bool CloseMainWindow();
  bool Closed() const { return closed_; }

  TfrmMain* Main() const { return main_.get(); }
  channel::TfrmComm* Login() const { return login_.get(); }
  // The protocol 2.0 adapter; null unless the site is reached by protocol 2.0.
  channel::TProto20To19* Proto20() const { return proto20_.get(); }
  TfrmLoginFirst* Splash() const { return splash_.get(); }
  TMainTimers* Timers() const;
  TPageLoader* Loader() const { return loader_.get(); }
  const TScreenSets& ScreenSets() const { return screenSets_; }
  const std::string& Title() const { return title_; }
  // The start's steps as they ran, for the record and the tests of their order.
  const std::vector<std::string>& Steps() const { return steps_; }

  // The look-up timer (500 ms, on from the start).
  QTimer* Timer_GetLookCode = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TParts;

  channel::IMessageBoxes& Boxes();
  void Step(std::string name) { steps_.push_back(std::move(name)); }
  void CreateForms();
  void ShowSplash();
  bool LoadPages();
  void BindLogin();
  void RunAutoRun();
  void PlaceMainWindow();
  void ShowMainWindow();
  // A later start for a program folder in use says why it ends.
  void TellOtherInstance();
  // Ends the message loop of Exec, when it runs.
  void EndLoop(int code);

  TStartOptions options_;
  std::unique_ptr<TSingleInstance> instance_;
  std::unique_ptr<TParts> parts_;
  std::unique_ptr<TfrmMain> main_;
  std::unique_ptr<TOrderEntry> orderEntry_;  // made after main_, gone before it
  std::unique_ptr<channel::TfrmComm> login_;
  std::unique_ptr<channel::TProto20To19> proto20_;
  std::unique_ptr<TfrmLoginFirst> splash_;
  std::unique_ptr<TLayoutStore> store_;
  std::unique_ptr<TPageLoader> loader_;
  std::unique_ptr<TLoginLink> loginLink_;
  std::unique_ptr<channel::TReplyDispatcher> replies_;
  TScreenSets screenSets_;
  std::string title_;
  std::vector<std::string> steps_;
  bool closing_ = false;
  bool looping_ = false;  // Exec's message loop runs
  bool closed_ = false;
  bool destroyed_ = false;
};

// The application object: an exception that leaves an event handler goes to
// OnException instead of ending the process on the spot.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
  std::function<void(QObject* sender, const std::exception& error)> OnException;
};

// Qt's own texts (the buttons of message boxes, the edit menus) in simplified Chinese, as
// the rest of the program: the Qt translation of the system, when it is installed. True
// when it was found; otherwise those texts stay English.
bool InstallChineseQtTexts(QCoreApplication& application);

// The main block: runs the program in the application object main() made. Its result is
// the process's exit status: 0 after a run the user ended, kExitStartEnded when the start
// ended the program, kExitFolderInUse when another program runs for the program folder (a
// script that starts the program tells a refused start from a normal end by it).
inline constexpr int kExitStartEnded = 1;
inline constexpr int kExitFolderInUse = 3;
int ProgramMain(TApplication& application);

// The order-entry window comes from the trading subsystem, which the main window does not
// link: the program registers how to make it before ProgramMain, and the forms made at
// start include it.
using TOrderEntryFactory = std::function<std::unique_ptr<TOrderEntry>(TfrmMain& main)>;
void RegisterOrderEntryFactory(TOrderEntryFactory factory);

// The same for the protocol 2.0 adapter, made when the site settings ask for protocol 2.0:
// its Start runs the service's own login window.
using TProto20Factory = std::function<std::unique_ptr<channel::TProto20To19>(const std::filesystem::path& programFolder)>;
void RegisterProto20Factory(TProto20Factory factory);

}  // namespace qerno::mainwin
