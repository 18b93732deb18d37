#pragma once
// A helper program that a test starts and stops: spawned in its own process group (so its
// children stop with it), with its output in a file, listening on a loopback port.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qerno::test {

// A port that was free a moment ago: bound to 0, read back, released.
uint16_t PickFreePort();
// True when something accepts TCP connections on 127.0.0.1:port.
bool AcceptsOn(uint16_t port);

class SpawnedProcess {
 public:
  SpawnedProcess() = default;
  ~SpawnedProcess();  // stops
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // Starts argv[0] with its standard output and error going to outputFile (when given)
  // and waits up to 10 s (a WaitBudget) until it accepts connections on port. false when
  // it could not start or ended first.
  bool StartListening(const std::vector<std::string>& argv, uint16_t port, const std::filesystem::path& outputFile);
  // SIGTERM to the process group, SIGKILL after 3 s (a WaitBudget).
  void Stop();
  bool Running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

}  // namespace qerno::test
