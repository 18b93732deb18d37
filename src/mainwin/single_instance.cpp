#include "mainwin/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace qerno::mainwin {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr int kConnectWaitMs = 1000;
constexpr size_t kMaxReplyBytes = 256;

// A folder that only this user reaches: ours, and no one else may enter or write it.
bool PrivateFolder(const std::filesystem::path& folder) {
  struct stat info {};
  return folder.is_absolute() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// FNV-1a: a stable, short name for a path (not a secret: the folder is the user's own).
uint64_t PathHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

bool RuntimeFolderSet() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime != '\0' && PrivateFolder(runtime);
}

// The user's folder of the program below the temporary folder; a name that someone else
// took there is left to them, and a new folder of the user's own made beside it.
std::filesystem::path PrivateTemporaryFolder() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const std::string name = "qerno-" + std::to_string(::getuid());
  const std::filesystem::path folder = temp / name;
  ::mkdir(folder.c_str(), S_IRWXU);
  if (PrivateFolder(folder)) return folder;
  std::string unique = (temp / (name + "-XXXXXX")).string();
  if (::mkdtemp(unique.data()) != nullptr) return unique;
  return folder;
}

}  // namespace

std::filesystem::path DefaultInstanceFolder() {
  if (RuntimeFolderSet()) return std::getenv("XDG_RUNTIME_DIR");
  return PrivateTemporaryFolder();
}

void PrepareRuntimeFolder() {
  if (RuntimeFolderSet()) return;
  ::setenv("XDG_RUNTIME_DIR", PrivateTemporaryFolder().c_str(), 1);
}

std::string InstanceName(const std::string& title, const std::filesystem::path& programFolder) {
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
  // The same folder by any road (relative, through "..", a link) is one installation.
  std::error_code ec;
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(programFolder, ec), ec);
  if (ec) full = programFolder.lexically_normal();
  char hash[24];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(PathHash(full.string())));
  return name + hash;
}

std::optional<TInstanceReply> ParseInstanceReply(std::string_view line) {
  if (line.size() > kMaxReplyBytes) return std::nullopt;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const size_t blank = line.find(' ');
  const std::string_view number = line.substr(0, blank);
  TInstanceReply reply;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), reply.process);
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || reply.process <= 0) {
    return std::nullopt;
  }
  if (blank != std::string_view::npos) {
    for (const char c : line.substr(blank + 1)) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    reply.display = std::string(line.substr(blank + 1));
  }
  return reply;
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
      // The first one says where it runs: a window shown on another display is not seen
      // here.
      while (!socket.canReadLine() && socket.bytesAvailable() < static_cast<qint64>(kMaxReplyBytes) &&
             socket.waitForReadyRead(replyWaitMs_)) {
      }
      const QByteArray line = socket.readLine(kMaxReplyBytes);
      if (const auto reply = ParseInstanceReply(std::string_view(line.constData(), static_cast<size_t>(line.size())))) {
        otherProcess_ = reply->process;
        otherDisplay_ = reply->display;
      }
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
      if (socket->property("answered").toBool()) return;
      socket->setProperty("answered", true);
      const std::string reply = std::to_string(QCoreApplication::applicationPid()) + " " + display_ + "\n";
      socket->write(reply.data(), static_cast<qint64>(reply.size()));
      socket->flush();
      if (OnShowRequest) OnShowRequest();
      socket->disconnectFromServer();
    });
  }
}

}  // namespace qerno::mainwin
