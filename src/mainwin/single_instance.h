#pragma once
// One running program per program folder and user: the first start for a folder holds a
// lock file and listens on a local socket; a later start for the same folder finds the
// lock taken, asks the first one over the socket to show its main window, hears where it
// runs, and ends. Another folder is another installation, with its own program.
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLockFile;

namespace qerno::mainwin {

// The folder of the lock and the socket: the user's runtime folder when the environment
// names one that is the user's own, else a folder of the user's own below the temporary
// folder.
std::filesystem::path DefaultInstanceFolder();
// Before the toolkit starts: a session that named no runtime folder of the user's own (a
// fresh machine, a remote display) gets that folder below the temporary folder, where the
// toolkit would otherwise guess one and warn about it at every start.
void PrepareRuntimeFolder();

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // name: a plain file name (InstanceName makes one).
  TSingleInstance(std::filesystem::path folder, std::string name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  enum class TResult {
    kFirst,         // this process runs the program; OnShowRequest fires for later starts
    kOtherRunning,  // another process does; it was asked to show its window
    kFailed,        // neither lock nor socket could be had (a broken folder)
  };
  TResult Acquire();

  // What the first start tells a later one about itself: its process and its display.
  void SetDisplay(std::string display) { display_ = std::move(display); }
  // How long a later start waits for that answer (a first start still starting answers
  // once its window is up).
  void SetReplyWait(int milliseconds) { replyWaitMs_ = milliseconds; }
  // After kOtherRunning: the running program's process (0 when it did not answer in
  // time) and display (empty when unknown).
  int64_t OtherProcess() const { return otherProcess_; }
  const std::string& OtherDisplay() const { return otherDisplay_; }

  // A later start asked for the main window.
  std::function<void()> OnShowRequest;

  std::filesystem::path LockPath() const;
  std::string ServerName() const;

 private:
  void ReadRequest();

  std::filesystem::path folder_;
  std::string name_;
  std::string display_;
  int replyWaitMs_ = 5000;
  int64_t otherProcess_ = 0;
  std::string otherDisplay_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

// A file name for a title and a program folder: the title's ASCII letters and digits
// kept, every other byte as two hex digits, then a hash of the folder's full path, so that
// "Qerno行情" gives a name no shell or file system mangles, one for each installation.
std::string InstanceName(const std::string& title, const std::filesystem::path& programFolder);

// The answer of the running program to a later start: "<process> <display>". Nullopt for
// anything else (only the user's own processes reach the socket, but a reply is still
// read as what it is: bytes).
struct TInstanceReply {
  int64_t process = 0;
  std::string display;
};
std::optional<TInstanceReply> ParseInstanceReply(std::string_view line);

}  // namespace qerno::mainwin
