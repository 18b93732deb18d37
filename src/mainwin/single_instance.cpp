#include "mainwin/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>

namespace qerno::mainwin {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr int kConnectWaitMs = 1000;

}  // namespace

std::filesystem::path DefaultInstanceFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) return std::filesystem::path(runtime.toStdString());
  return std::filesystem::temp_directory_path() / ("qerno-" + std::to_string(getuid()));
}

std::string InstanceName(const std::string& title) {
  std::string name = "qerno-";
  for (const unsigned char c : title) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
    } else {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      name += hex;
    }
  }
  return name;
}

TSingleInstance::TSingleInstance(std::filesystem::path folder, std::string name, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
}

std::filesystem::path TSingleInstance::LockPath() const { return folder_ / (name_ + ".lock"); }

std::string TSingleInstance::ServerName() const { return (folder_ / (name_ + ".socket")).string(); }

TSingleInstance::TResult TSingleInstance::Acquire() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  // Only the user reaches the folder we made; a runtime folder is the user's already.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);

  lock_ = std::make_unique<QLockFile>(QString::fromStdString(LockPath().string()));
  // A lock whose process is gone is taken over at once; a live one never goes stale.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() != QLockFile::LockFailedError) return TResult::kFailed;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(ServerName()));
    if (socket.waitForConnected(kConnectWaitMs)) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(kConnectWaitMs);
      socket.disconnectFromServer();
    }
    // Whether or not the first one answered, it runs: this start ends.
    return TResult::kOtherRunning;
  }

  const QString serverName = QString::fromStdString(ServerName());
  QLocalServer::removeServer(serverName);  // a socket file left by a crash
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(serverName)) return TResult::kFailed;
  connect(server_, &QLocalServer::newConnection, this, [this] { ReadRequest(); });
  return TResult::kFirst;
}

void TSingleInstance::ReadRequest() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Whatever a later start says, it means "show the window"; nothing is read further.
      socket->readAll();
      if (OnShowRequest) OnShowRequest();
      socket->disconnectFromServer();
    });
  }
}

}  // namespace qerno::mainwin
