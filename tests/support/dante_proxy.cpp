#include "support/dante_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/deadline_scale.h"
#include "support/spawned_process.h"

namespace qerno::test {

namespace {

constexpr const char* kDanted = "/usr/sbin/danted";

// Whether danted answers a SOCKS 5 greeting on the port. Its listening socket is open
// before the processes that negotiate are ready; on a loaded machine the first clients
// were dropped in between.
bool AnswersGreeting(uint16_t port, bool withUser) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  timeval wait{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned char greeting[] = {5, 1, static_cast<unsigned char>(withUser ? 2 : 0)};
  unsigned char reply[2] = {};
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        ::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof greeting) &&
                        ::recv(fd, reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) &&
                        reply[0] == 5 && reply[1] == greeting[2];
  ::close(fd);
  return answered;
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
    if (!process_.StartListening({kDanted, "-f", configPath.string(), "-p", pidPath.string()}, port_, {})) continue;
    WaitBudget budget(std::chrono::seconds(15));
    while (!budget.Spent()) {
      if (AnswersGreeting(port_, !options.user.empty())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    process_.Stop();
  }
  if (error) *error = "danted did not come up; its log:\n" + Log();
  return false;
}

void DanteProxy::Stop() { process_.Stop(); }

}  // namespace qerno::test
