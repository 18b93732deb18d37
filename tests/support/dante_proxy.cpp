#include "support/dante_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qerno::test {

namespace {

constexpr const char* kDanted = "/usr/sbin/danted";

// A port that was free a moment ago: bound to 0, read back, released.
uint16_t PickFreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool Accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

DanteProxy::~DanteProxy() { Stop(); }

std::string DanteProxy::Unavailable() {
  if (::access(kDanted, X_OK) != 0) return std::string(kDanted) + " is not installed (package dante-server)";
  // danted switches between the privileged and the unprivileged user, which needs root.
  if (::geteuid() != 0) return "danted needs to run as root";
  return {};
}

std::string DanteProxy::Log() const { return folder_.Read("danted.log"); }

bool DanteProxy::Start(const Options& options, std::string* error) {
  Stop();
  if (std::string why = Unavailable(); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  // The port is picked before danted binds it; another program may take it in between,
  // so a start that fails is tried again with a new port.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = PickFreePort();
    std::ostringstream config;
    config << "logoutput: " << (folder_.Path() / "danted.log").string() << "\n"
           << "internal: 127.0.0.1 port = " << port_ << "\n"
           << "external: 127.0.0.1\n"
           << "clientmethod: none\n"
           << "socksmethod: " << (options.user.empty() ? "none" : "username") << "\n"
           << "user.privileged: root\n"
           << "user.unprivileged: nobody\n"
           << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
           << "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
           << "  command: connect udpassociate udpreply\n}\n";
    auto configPath = folder_.Write("danted.conf", config.str());
    auto pidPath = folder_.Path() / "danted.pid";
    std::string configArg = configPath.string();
    std::string pidArg = pidPath.string();
    char* argv[] = {const_cast<char*>(kDanted), const_cast<char*>("-f"), configArg.data(),
                    const_cast<char*>("-p"), pidArg.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that its helper processes can be stopped with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, kDanted, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      if (error) *error = "cannot start danted";
      return false;
    }
    pid_ = pid;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      if (Accepts(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
  }
  if (error) *error = "danted did not come up; its log:\n" + Log();
  return false;
}

void DanteProxy::Stop() {
  if (pid_ <= 0) return;
  // The process group is danted's own (set at spawn), so only its processes get the signal.
  ::kill(-pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool ended = false;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace qerno::test
