#include "support/dante_proxy.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/spawned_process.h"

namespace qerno::test {

namespace {

constexpr const char* kDanted = "/usr/sbin/danted";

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
    if (process_.StartListening({kDanted, "-f", configPath.string(), "-p", pidPath.string()}, port_, {})) {
      return true;
    }
  }
  if (error) *error = "danted did not come up; its log:\n" + Log();
  return false;
}

void DanteProxy::Stop() { process_.Stop(); }

}  // namespace qerno::test
