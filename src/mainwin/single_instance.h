#pragma once
// One running program per user: the first start holds a lock file and listens on a local
// socket; a later start finds the lock taken, asks the first one over the socket to show
// its main window, and ends.
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;

namespace qerno::mainwin {

// The folder of the lock and the socket: the user's runtime folder, else a folder of the
// user's own below the temporary folder.
std::filesystem::path DefaultInstanceFolder();

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // name: a plain file name (the program's title is turned into one by InstanceName).
  TSingleInstance(std::filesystem::path folder, std::string name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  enum class TResult {
    kFirst,         // this process runs the program; OnShowRequest fires for later starts
    kOtherRunning,  // another process does; it was asked to show its window
    kFailed,        // neither lock nor socket could be had (a broken folder)
  };
  TResult Acquire();

  // A later start asked for the main window.
  std::function<void()> OnShowRequest;

  std::filesystem::path LockPath() const;
  std::string ServerName() const;

 private:
  void ReadRequest();

  std::filesystem::path folder_;
  std::string name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

// A file name for a title: ASCII letters and digits kept, every other byte as two hex
// digits, so that "Qerno行情" and its user give a name no shell or file system mangles.
std::string InstanceName(const std::string& title);

}  // namespace qerno::mainwin
