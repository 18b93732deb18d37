#pragma once
// A real SOCKS proxy for tests: Debian's danted on 127.0.0.1 with an ephemeral port and a
// configuration of its own in a temporary folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/spawned_process.h"
#include "support/temp_folder.h"

namespace qerno::test {

class DanteProxy {
 public:
  struct Options {
    // Empty: no authentication. Otherwise RFC 1929 user/password against a system
    // account (danted checks it with the system's password database).
    std::string user;
    std::string password;
  };

  DanteProxy() = default;
  ~DanteProxy();
  DanteProxy(const DanteProxy&) = delete;
  DanteProxy& operator=(const DanteProxy&) = delete;

  // Why danted cannot be run here (not installed, not root), or empty when it can.
  static std::string Unavailable();

  // Starts danted and waits (at most 25 s) until it answers a SOCKS greeting. false with the
  // reason in *error (its log included) when it does not come up.
  bool Start(const Options& options, std::string* error);
  void Stop();
  bool Running() const { return process_.Running(); }
  uint16_t Port() const { return port_; }
  std::string Log() const;

 private:
  TempFolder folder_;
  SpawnedProcess process_;
  uint16_t port_ = 0;
};

}  // namespace qerno::test
