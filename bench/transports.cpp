// The 2.0 transports on loopback: framed throughput of one TSCTCPClient link against a raw
// TCP pair moving the same bytes, and requests per second over 63 TCoolTCP slots.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service20/cool_tcp.h"
#include "service20/ipv4.h"
#include "service20/sc_tcp_client.h"
#include "support/echo_server.h"

namespace {

using namespace qerno::service;

constexpr size_t kBytesPerRound = 16u << 20;

// A listening loopback socket; Accept gives the server side of one connection.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  int Accept() const {
    const int client = ::accept(fd, nullptr, nullptr);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
  }
};

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The same stream for both runs: frames of the given payload size, about kBytesPerRound.
std::string Stream(size_t payload) {
  const std::vector<uint8_t> bytes = EncodeFrame(fkData, std::vector<uint8_t>(payload, 'p'));
  const std::string frame(bytes.begin(), bytes.end());
  std::string stream;
  while (stream.size() + frame.size() <= kBytesPerRound) stream += frame;
  return stream;
}

// A count that the receiving thread raises and the benchmark thread waits on; the waiter
// is woken only when its target is reached, so counting costs an atomic add.
struct Progress {
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> target{~0ull};
  void Add(uint64_t n) {
    if (count.fetch_add(n) + n >= target.load()) count.notify_all();
  }
  void WaitFor(uint64_t goal) {
    target.store(goal);
    for (uint64_t seen = count.load(); seen < goal; seen = count.load()) count.wait(seen);
  }
};

// One framed link and one raw pair side by side; each iteration moves the same stream
// through both, so that both figures (and their ratio) come from the same moments of a
// machine whose load changes.
void BM_FramedVsRaw(benchmark::State& state) {
  const std::string stream = Stream(static_cast<size_t>(state.range(0)));
  Listener listener;
  TSCTCPClient client;
  Progress framed;
  // Counted per payload, headers included, so both sides count the same bytes.
  client.OnDataArrive = [&](const uint8_t*, uint32_t length, double, TResultCode code) {
    if (code == kOk) framed.Add(length + kTransportHeaderSize);
  };
  client.SetServerIP("127.0.0.1");
  client.SetServerPort(listener.port);
  client.Connect();
  const int framedServer = listener.Accept();

  const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port);
  ::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int rawServer = listener.Accept();
  Progress raw;
  std::thread readThread([&] {
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      raw.Add(static_cast<uint64_t>(n));
    }
  });

  using Clock = std::chrono::steady_clock;
  double framedSeconds = 0;
  double rawSeconds = 0;
  uint64_t target = 0;
  for (auto _ : state) {
    target += stream.size();
    auto start = Clock::now();
    WriteAll(framedServer, stream);
    framed.WaitFor(target);
    framedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    WriteAll(rawServer, stream);
    raw.WaitFor(target);
    rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
  state.counters["framed_MBps"] = bytes / framedSeconds / 1e6;
  state.counters["raw_MBps"] = bytes / rawSeconds / 1e6;
  state.counters["framed_to_raw"] = rawSeconds / framedSeconds;
  client.Disconnect();
  ::shutdown(rawServer, SHUT_RDWR);
  readThread.join();
  ::close(framedServer);
  ::close(rawServer);
  ::close(reader);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 63 slots, each with one request in flight: every echo answer sends the next request.
void BM_SixtyThreeSlots(benchmark::State& state) {
  qerno::test::EchoServer echo;
  TCoolTCP pool;
  const std::string request(100, 'r');
  std::atomic<uint64_t> answered{0};
  std::atomic<bool> running{true};
  Progress progress;
  pool.OnRecvOver = [&](TCoolTCP* sender, uint8_t index, uint8_t, TResultCode code, const uint8_t*, uint32_t,
                        double) {
    if (code != kOk) return;
    ++answered;
    progress.Add(1);
    if (running.load()) sender->Send(index, request.data(), static_cast<uint32_t>(request.size()));
  };
  Progress connected;
  pool.OnConnOver = [&](TCoolTCP*, uint8_t, TResultCode code) {
    if (code == kOk) connected.Add(1);
  };
  std::vector<uint8_t> slots;
  for (int i = 0; i < TCoolTCP::kSlots; ++i) {
    uint8_t index = 0;
    pool.Connect(IPTextToAddr("127.0.0.1"), echo.Port(), false, true, nullptr, index);
    slots.push_back(index);
  }
  connected.WaitFor(TCoolTCP::kSlots);
  for (uint8_t index : slots) pool.Send(index, request.data(), static_cast<uint32_t>(request.size()));
  constexpr uint64_t kPerRound = 20000;
  uint64_t target = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    target += kPerRound;
    progress.WaitFor(target);
    cpu += CpuSeconds() - before;
  }
  running.store(false);
  const double requests = static_cast<double>(state.iterations() * kPerRound);
  state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
  // The whole process: the pool's receive thread and the echo peer's thread together.
  state.counters["cpu_us_per_request"] = cpu * 1e6 / requests;
  pool.Stop();
}

}  // namespace

BENCHMARK(BM_FramedVsRaw)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixtyThreeSlots)->UseRealTime()->Unit(benchmark::kMillisecond);
