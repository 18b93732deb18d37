// The whole program under a live stream, as a trader runs it: the main window, logged in
// to the simulated site on loopback (protocol 1.9) or to the simulated 2.0 service, shows
// each of the four live pages in turn (报价, K线 of one-minute bars with the cross-hair on
// a bar near the last, 走势, Tick图) while the site streams live items at rising rates. A
// thread posts a call to the GUI thread every 10 ms; how late each call runs is how long
// input and repaint would have waited. Figures of each page and rate: that lateness's
// 99th percentile and maximum (and, of the latest call's wait, how long the GUI thread ran
// and how long it was queued for a processor: the program's work against the machine's
// load; and the longest the probe took to post, left out), the GUI thread's CPU, the
// process's resident memory and heap in use after the run and how much the resident
// memory grew while measured, the datagrams the socket dropped (1.9), the items received
// per second, the paint events and painted pixels a second, and the pixels of the page
// that the screen still showed differently from a whole repaint once the stream stopped
// (stale_px: a repaint that missed a change), and the longest any one event the GUI
// thread's loop handed out ran on a processor (longest_event_ms; its receiver on stderr,
// for the soaks always, for the other runs from 50 ms).
//
// The windows are painted as a desktop paints them: the program runs on an X server of its
// own (Xvfb, started here on a display it picks), where every repaint a window asks for is
// rendered and sent; the offscreen platform renders next to nothing. QERNO_LIVE_DISPLAY
// chooses: "xvfb" (the default, offscreen when Xvfb is not installed, and for the short
// run that keeps the benchmark working), "offscreen", or "current" (the X server of
// $DISPLAY). The label of each run names the platform.
//
// Soaks come first, each in a program that ran nothing before: K线 at 2,000 items a
// second on 1.9 and on 2.0, and 报表 at 100,000 (a busy instrument's ticks, its list at its
// cap of a day's ticks within the first minute), the resident memory and the heap in use
// after the first minute against the rest of the run (QERNO_LIVE_SOAK_MINUTES, 3 unless
// set; 30 for the full soak). Their site is the simulated site's own program, so that the memory is the
// program's alone: the site keeps every trade of its day.
// QERNO_LIVE_SECONDS sets the measured seconds of each page and rate (10 unless set). The
// site's clock starts at 09:30 of a trading day and runs on, so minute bars close.
// A whole run takes about 20 minutes with the two 3-minute soaks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QDialog>
#include <QPaintEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "charts/chart_switches.h"
#include "info/ui/register_info_services.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/startup.h"
#include "pagemodules/ui/register_page_modules.h"
#include "peers/site19.h"
#include "peers/site20.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/ui/frm_comm.h"
#include "quotechannel/ui/message_boxes.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "service20/ui/frm_login2.h"
#include "service20/ui/proto20_client.h"
#include "process_memory.h"
#include "support/silent_speech.h"

namespace {

namespace fs = std::filesystem;
using namespace qerno;
using Clock = std::chrono::steady_clock;

constexpr char kSite[] = "模拟站点";
constexpr int kProbeMs = 10;
constexpr int kSoakRate = 2000;
// The sites' clocks start here (a Wednesday) and run on.
constexpr char kSiteStart[] = "2026-03-11 09:30:00";
// The 2.0 service's instruments: as many as the 1.9 site's code table holds.
constexpr int kSite20Instruments = 860;

enum class TProtocol { k19, k20 };
const char* ProtocolName(TProtocol protocol) { return protocol == TProtocol::k19 ? "1.9" : "2.0"; }

// The platform the windows paint on, as the label of every run names it.
std::string& PlatformName() {
  static std::string name = "offscreen";
  return name;
}

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int value = std::atoi(text);
  return value > 0 ? value : fallback;
}

// The test that keeps the benchmarks working (QERNO_BENCH_ROUNDS=1) runs a short form.
bool Smoke() { return EnvInt("QERNO_BENCH_ROUNDS", 0) == 1; }
double MeasuredSeconds() { return Smoke() ? 0.5 : EnvInt("QERNO_LIVE_SECONDS", 10); }
double WarmUpSeconds() { return Smoke() ? 0.5 : 3; }

// The pages in the order shown: the tool-bar item that shows each, the K-line period, and
// whether F1 then opens the instrument's report (its ticks in a quote table).
struct TPage {
  const char* name;
  const char* item;
  int period;  // the period command after the item; 0 none
  bool report = false;
};
constexpr TPage kPages[] = {{"报价", "TBItem_Price", 0},
                            {"K线1分钟", "TBItem_KLine", 30},
                            {"走势", "TBItem_ACM", 0},
                            {"Tick图", "TBItem_Tick", 0},
                            {"报表", "TBItem_ACM", 0, true}};

using bench::HeapBytes;
using bench::ResidentBytes;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The application, timing each event its loop hands out on the GUI thread (an event sent
// from inside another's handler counts in that one) by the thread's CPU clock and keeping
// the longest with its receiver: a maximum lateness that the probe puts down to the
// program's own work then names the handler. On a virtual machine that keeps no steal time
// a thread is charged as running also while the host has its processor, most plainly in a
// kernel call that wakes a peer (the X server, the site) with interrupts off; a sampling
// profiler of the GUI thread (perf record -t) tells that from the program's work.
class TTimedApplication : public mainwin::TApplication {
 public:
  using mainwin::TApplication::TApplication;
  struct TLongest {
    double cpuMs = 0, wallMs = 0;
    std::string receiver;  // class, object name and event type
  };
  void ResetLongest() { longest_ = {}; }
  const TLongest& Longest() const { return longest_; }
  bool notify(QObject* receiver, QEvent* event) override {
    if (inEvent_ || QThread::currentThread() != thread()) return TApplication::notify(receiver, event);
    // Named before: the receiver may go with its event (a deferred delete).
    const char* className = receiver->metaObject()->className();
    const QString objectName = receiver->objectName();
    const QEvent::Type type = event->type();
    inEvent_ = true;
    const double cpuBefore = ThreadCpuSeconds();
    const Clock::time_point wallBefore = Clock::now();
    // TApplication::notify lets no exception out.
    const bool result = TApplication::notify(receiver, event);
    inEvent_ = false;
    const double cpuMs = (ThreadCpuSeconds() - cpuBefore) * 1000;
    if (cpuMs > longest_.cpuMs) {
      const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
      longest_.cpuMs = cpuMs;
      longest_.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wallBefore).count();
      longest_.receiver = std::string(className) + " '" + objectName.toStdString() + "' " +
                          (typeName != nullptr ? typeName : std::to_string(static_cast<int>(type)));
    }
    return result;
  }

 private:
  bool inEvent_ = false;
  TLongest longest_;
};

TTimedApplication& TimedApp() { return *static_cast<TTimedApplication*>(QCoreApplication::instance()); }

// Datagrams the kernel dropped for the socket bound to `port` on loopback ("drops", the
// last column of /proc/net/udp); 0 when there is none.
uint64_t SocketDrops(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) continue;
    std::string column, last;
    while (fields >> column) last = column;
    return std::strtoull(last.c_str(), nullptr, 10);
  }
  return 0;
}

// The GUI thread's time on a processor and waiting for one, from the scheduler's
// figures of that thread (/proc/self/task/<tid>/schedstat), in ms; both 0 where the
// system keeps none.
struct TSchedTimes {
  double cpuMs = 0, queuedMs = 0;
};

// Posts a call to the GUI thread every 10 ms from a thread of its own; each call notes how
// late it ran: from the moment its post was done, since on a loaded machine the posting
// thread itself may wait for a processor between reading the clock and posting, a wait
// that is the probe's, not the program's. Of the latest call it also notes where the GUI
// thread spent the wait: on a processor (the program's own work, or on a virtual machine
// that keeps no steal time the host's hold of that processor: see TTimedApplication),
// queued for one (other work on the machine) or neither (blocked: the X server, the disk, a
// lock), so that a maximum over the aim names its cause.
class TLatenessProbe {
 public:
  // Constructed on the GUI thread.
  TLatenessProbe() : sched_(open(("/proc/self/task/" + std::to_string(gettid()) + "/schedstat").c_str(), O_RDONLY)) {
    thread_ = std::thread([this] {
      for (int64_t call = 0; !stop_.load(); ++call) {
        const TSchedTimes schedPosted = GuiSched();
        const Clock::time_point posted = Clock::now();
        ++pending_;
        QMetaObject::invokeMethod(
            qApp,
            [this, call, posted, schedPosted] {
              const Clock::time_point ran = Clock::now();
              Clock::time_point from = posted;
              // When the post was done, if the probe's thread noted it already (a call can
              // run before its post returns); else from the clock read before it.
              const TPostDone& done = postDone_[static_cast<size_t>(call) % std::size(postDone_)];
              if (done.call.load(std::memory_order_acquire) == call) {
                from = Clock::time_point(Clock::duration(done.at.load(std::memory_order_relaxed)));
              }
              const double late = std::max(0.0, std::chrono::duration<double, std::milli>(ran - from).count());
              samples_.push_back(late);
              if (late > worst_) {
                const TSchedTimes now = GuiSched();
                worst_ = late;
                worstCpu_ = now.cpuMs - schedPosted.cpuMs;
                worstQueued_ = now.queuedMs - schedPosted.queuedMs;
              }
              --pending_;
            },
            Qt::QueuedConnection);
        const Clock::time_point done = Clock::now();
        TPostDone& slot = postDone_[static_cast<size_t>(call) % std::size(postDone_)];
        slot.at.store(done.time_since_epoch().count(), std::memory_order_relaxed);
        slot.call.store(call, std::memory_order_release);
        postWait_ = std::max(postWait_, std::chrono::duration<double, std::milli>(done - posted).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
      }
    });
  }
  ~TLatenessProbe() {
    Stop();
    if (sched_ >= 0) close(sched_);
  }
  // Stops posting and runs the calls still waiting, so that their lateness counts.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    while (pending_.load() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  // Percentile 0..100 of the lateness in ms; 0 without samples.
  double Percentile(double p) const {
    if (samples_.empty()) return 0;
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
  }
  double Max() const { return samples_.empty() ? 0 : *std::max_element(samples_.begin(), samples_.end()); }
  // Of the latest call's wait, the ms the GUI thread ran and the ms it was queued.
  double MaxCpuMs() const { return worstCpu_; }
  double MaxQueuedMs() const { return worstQueued_; }
  // The longest the probe's own thread took to post a call, left out of the lateness;
  // read after Stop.
  double MaxPostMs() const { return postWait_; }

 private:
  // When the post of a call was done; a ring, since a call runs soon after its post
  // unless the GUI thread is frozen, when the clock before the post stands in.
  struct TPostDone {
    std::atomic<int64_t> call{-1};
    std::atomic<Clock::rep> at{0};
  };
  TSchedTimes GuiSched() const {
    char text[128];
    const ssize_t n = sched_ < 0 ? -1 : pread(sched_, text, sizeof text - 1, 0);
    if (n <= 0) return {};
    text[n] = '\0';
    unsigned long long ran = 0, queued = 0;
    if (std::sscanf(text, "%llu %llu", &ran, &queued) != 2) return {};
    return {static_cast<double>(ran) / 1e6, static_cast<double>(queued) / 1e6};
  }

  const int sched_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> pending_{0};
  TPostDone postDone_[256];
  double postWait_ = 0;          // the probe's thread until Stop
  std::vector<double> samples_;  // GUI thread only
  double worst_ = -1, worstCpu_ = 0, worstQueued_ = 0;  // GUI thread only
};

// The paint events the program's widgets get while it is installed, and the pixels they
// cover: what a desktop renders and sends to the screen. QERNO_LIVE_PAINTS=1 prints them
// by widget class at the end of each run.
class TPaintCounter : public QObject {
 public:
  // The paints of `within` and its children only, when given.
  explicit TPaintCounter(QWidget* within = nullptr) : within_(within) { qApp->installEventFilter(this); }
  ~TPaintCounter() override { qApp->removeEventFilter(this); }
  double Events() const { return static_cast<double>(events_); }
  double Pixels() const { return static_cast<double>(pixels_); }
  void Print(const std::string& run) const {
    if (EnvInt("QERNO_LIVE_PAINTS", 0) == 0) return;
    std::fprintf(stderr, "%s: paint events and pixels by widget class\n", run.c_str());
    for (const auto& [name, figures] : byClass_) {
      std::fprintf(stderr, "  %-40s %8llu %12llu\n", name.c_str(), static_cast<unsigned long long>(figures.first),
                   static_cast<unsigned long long>(figures.second));
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest && EnvInt("QERNO_LIVE_PAINTS", 0) != 0) {
      ++byClass_[std::string("layout request: ") + watched->metaObject()->className() + " " + watched->objectName().toStdString()].first;
    }
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        (within_ == nullptr || within_ == watched || within_->isAncestorOf(static_cast<QWidget*>(watched)))) {
      const QRegion& region = static_cast<QPaintEvent*>(event)->region();
      uint64_t area = 0;
      for (const QRect& r : region) area += static_cast<uint64_t>(r.width()) * static_cast<uint64_t>(r.height());
      ++events_;
      pixels_ += area;
      auto& figures = byClass_[watched->metaObject()->className() + std::string(" ") + watched->objectName().toStdString()];
      ++figures.first;
      figures.second += area;
    }
    return false;
  }

 private:
  QWidget* within_ = nullptr;
  uint64_t events_ = 0, pixels_ = 0;
  std::map<std::string, std::pair<uint64_t, uint64_t>> byClass_;
};

// The simulated site as a program of its own, streaming at one rate from the same trading
// hour; stopped (SIGSTOP) and let go on (SIGCONT) as a whole. The 1.9 site names its
// ports; the 2.0 service writes the program folder and names its login port.
class TSiteProcess {
 public:
  // busiest: every step a trade, two thirds of them for the instruments in view.
  TSiteProcess(TProtocol protocol, int rate, const fs::path& folder, bool busiest) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string rateText = std::to_string(rate);
    const std::string folderText = folder.string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      const char* stream = busiest ? "--trades-only" : nullptr;
      if (protocol == TProtocol::k19) {
        execl(QERNO_SITE19_PROGRAM, QERNO_SITE19_PROGRAM, "--bind", "127.0.0.1", "--live", "--rate", rateText.c_str(),
              "--start", kSiteStart, "--in-view", busiest ? "67" : "80", stream, static_cast<char*>(nullptr));
      } else {
        execl(QERNO_SITE20_PROGRAM, QERNO_SITE20_PROGRAM, "--folder", folderText.c_str(), "--user", "trader",
              "--password", "pw", "--rate", rateText.c_str(), "--start", kSiteStart, stream, static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // Its first lines name its ports: the 1.9 site's both on one line, the 2.0 service's
    // quote port and then the login port the program logs in to.
    FILE* out = fdopen(fds[0], "r");
    char line[256] = {};
    unsigned udp = 0, tcp = 0, login = 0;
    for (int read = 0; read < 4 && tcp_ == 0 && out != nullptr && std::fgets(line, sizeof line, out) != nullptr; ++read) {
      if (std::sscanf(line, "qerno-site19 on 127.0.0.1 udp %u tcp %u", &udp, &tcp) == 2) {
        udp_ = static_cast<uint16_t>(udp);
        tcp_ = static_cast<uint16_t>(tcp);
      } else if (std::sscanf(line, "login %u", &login) == 1) {
        tcp_ = static_cast<uint16_t>(login);
      }
    }
    if (out != nullptr) std::fclose(out);
  }
  ~TSiteProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Ok() const { return tcp_ != 0; }
  uint16_t UdpPort() const { return udp_; }
  uint16_t TcpPort() const { return tcp_; }
  void SetStreaming(bool on) {
    if (pid_ > 0) kill(pid_, on ? SIGCONT : SIGSTOP);
  }

 private:
  pid_t pid_ = -1;
  uint16_t udp_ = 0, tcp_ = 0;
};

// The program in a program folder of its own, logged in to a simulated site whose clock
// starts at a trading hour (in this process, or a program of its own streaming at
// `siteProgramRate` when that is above 0), over protocol 1.9 or through the 2.0 service;
// everything it set globally put back when it goes.
class TLiveProgram {
 public:
  TLiveProgram(const TPage& page, TProtocol protocol, int siteProgramRate = 0, bool busiest = false) : protocol_(protocol) {
    char pattern[] = "/tmp/qerno-live-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    // The page modules this program shows: the last program took its kinds along.
    quotetable::RegisterQuoteTableModules();
    pagemodules::RegisterPageModules();
    info::RegisterInfoServices();
    channel::ResetSessionGlobals();
    channel::StoredServerInfo = {};
    channel::FirstLoginTime.clear();
    channel::AppClosing = false;
    platform::SetRegistryFile(folder_ / "registry.ini");
    const double start = *peers::ParseDateTimeText(kSiteStart);
    uint16_t udpPort = 0, tcpPort = 0;
    if (siteProgramRate > 0) {
      process_ = std::make_unique<TSiteProcess>(protocol, siteProgramRate, folder_, busiest);
      if (!process_->Ok()) {
        error_ = "the site's program did not start";
        return;
      }
      udpPort = process_->UdpPort();
      tcpPort = process_->TcpPort();
    } else if (protocol == TProtocol::k19) {
      peers::Site19Options options;
      options.StartTime = start;
      options.Live = true;
      options.LiveRate = 200;
      // The busiest stream a site sends: every step a trade, two thirds of them for the
      // instruments in view and the rest across the whole code table.
      options.LiveTradesOnly = true;
      options.LiveSubscribedPercent = 67;
      site_ = std::make_unique<peers::SimulatedSite19>(options);
      if (!site_->Start(&error_)) return;
      udpPort = site_->UdpPort();
      tcpPort = site_->TcpPort();
    } else {
      // As many instruments as the 1.9 site lists; the service streams the registered ones,
      // every step a trade.
      site20_ = std::make_unique<peers::SimulatedSite20>(kSite20Instruments);
      site20_->SetClock(peers::RunningClockFrom(start));
      site20_->SetLiveTradesOnly(true);
      if (!site20_->Start() || !site20_->WriteProgramFolder(folder_, "trader", "pw")) {
        error_ = "the 2.0 service did not start";
        return;
      }
    }
    if (protocol == TProtocol::k20) {
      // The program keeps the service's trading day: both run on from the same hour.
      const auto clock = peers::RunningClockFrom(start);
      platform::SetClockForTest([clock] { return platform::ToLocalDateTime(clock()); });
      mainwin::RegisterProto20Factory(
          [](const fs::path& folder) { return std::make_unique<service::TProto20Client>(folder); });
    }
    platform::SetExeFolder(folder_);
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteString(kSite, "IP", "127.0.0.1");
    ini.WriteInteger(kSite, "UDP", udpPort);
    ini.WriteInteger(kSite, "Tcp", tcpPort);
    ini.WriteString(kSite, "UserName", "12345");
    ini.WriteString("System", "LastVisitName", kSite);
    ini.WriteBool("System", "FileSYSMode", true);
    ini.WriteBool("System", "Run20ServerCAP", protocol == TProtocol::k20);

    mainwin::TStartOptions options;
    options.ProgramFolder = folder_;
    options.ScreenSize = QSize(1280, 1024);
    options.Boxes = &boxes_;
    options.SingleInstance = false;
    options.AutoRunPauseMs = 0;
    options.LoginOptions.udpLocalPort = 0;
    options.LoginOptions.speechEngine = [] { return std::make_unique<qerno::test::SilentSpeech>(); };
    program_ = std::make_unique<mainwin::TProgram>(options);
    // The 2.0 service's login window comes up inside Start: its OK is pressed as a user
    // would, the account and password saved in the site list.
    QTimer press;
    bool pressed = false;
    QObject::connect(&press, &QTimer::timeout, [&pressed] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* login = dynamic_cast<service::Tfrm_login2*>(window);
        if (login == nullptr || !login->isVisible() || pressed) continue;
        pressed = true;
        login->findChild<QPushButton*>("Button1")->click();
      }
    });
    if (protocol == TProtocol::k20) press.start(20);
    const bool running = program_->Start() == mainwin::TProgram::TStart::kRunning;
    press.stop();
    if (!running) {
      error_ = "the program did not start";
      return;
    }
    if (protocol == TProtocol::k19) {
      channel::TfrmComm& login = *program_->Login();
      login.Model().SetAccount("12345");
      login.Model().SetPassword("secret");
      if (!login.Model().Button1Click()) {
        error_ = "no login: " + login.Model().StatusText();
        return;
      }
    }
    if (program_->Main() == nullptr) {
      error_ = "no main window";
      return;
    }
    mainwin::TfrmMain& main = *program_->Main();
    main.resize(1280, 900);
    // On the screen whole, so that the screenshots and the check for stale pixels see all of
    // the page.
    main.move(0, 0);
    auto* item = main.findChild<QAction*>(page.item);
    if (item == nullptr) {
      error_ = std::string("no tool-bar item ") + page.item;
      return;
    }
    item->trigger();
    if (page.period != 0) main.Menus().PeriodCommand(page.period);
    crossHair_ = page.period != 0;
    // The page's history (bars, minutes, the day's trades) comes first: the figures are
    // of the live stream, not of the page loading.
    const auto settle = [] {
      QElapsedTimer loading;
      loading.start();
      int quiet = 0;
      while (quiet < 20 && loading.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The site's welcome notice is read and closed, as a trader does; it would cover
        // the page.
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (auto* box = qobject_cast<QDialog*>(window); box != nullptr && box->isVisible()) box->done(0);
        }
        const bool idle = channel::PendingRequests.empty() && channel::LiveRequestThreadCount.load() == 0;
        quiet = idle ? quiet + 1 : 0;
      }
    };
    settle();
    if (page.report) {
      // F1 on the instrument's intraday page opens its report, which asks for its trades.
      main.HotKeys().KeyDownStarts();
      main.HotKeys().FormKeyDown(mainwin::vkF1, 0);
      settle();
    }
    // A page without its modules would be measured empty.
    error_ = PageShortfall(main, page);
    if (!error_.empty()) return;
    // The K-line page follows the stream with the cross-hair on a bar near the last, as a
    // trader reading it would: its lines and labels are repainted over the bars that move.
    if (crossHair_) {
      charts::CrosshairOn = true;
      charts::CrossBar = std::max<int32_t>(0, channel::ChartBarCount() - 3);
      mainwin::ForEachVisibleModule(*main.Pages().CurrentPage, [](mainwin::TPageModule& m) {
        if (auto* chart = dynamic_cast<mainwin::TChartModule*>(&m); chart && chart->Graph.DispType == charts::kDispKLine) {
          chart->Graph.CrossVisible = true;
          chart->Graph.CrossY = 60;
          chart->Graph.NeedsRender = 1;
          if (chart->Graph.OnRepaint) chart->Graph.OnRepaint();
        }
      });
    }
    ok_ = true;
  }
  ~TLiveProgram() {
    charts::CrosshairOn = false;
    program_.reset();
    mainwin::RegisterProto20Factory(nullptr);
    mainwin::ClearLayoutModuleKinds();
    if (site_) site_->Stop();
    if (site20_) site20_->Stop();
    process_.reset();
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    channel::SetReplySink(nullptr);
    channel::DropPendingRequests();
    channel::ResetSessionGlobals();
    channel::StoredServerInfo = {};
    channel::AppClosing = false;
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  TProtocol Protocol() const { return protocol_; }
  // Streams at `rate` items a second, or stops streaming at 0 (a site's program streams
  // at its own rate or not at all).
  void SetRate(int rate) {
    if (site_) site_->SetLive(true, rate);
    if (site20_) site20_->SetLiveRate(rate);
    if (process_) process_->SetStreaming(rate > 0);
  }
  // What the page lacks of what it shows a trader: empty when every module of the page is
  // the real one of its kind (an unregistered kind stands as its class name on black), on
  // screen with a size, and the quote table a page holds shows rows (the report: its
  // ticks).
  static std::string PageShortfall(mainwin::TfrmMain& main, const TPage& page) {
    mainwin::TMyPanel* shown = main.Pages().CurrentPage;
    if (shown == nullptr) return std::string(page.name) + ": no page shown";
    std::string missing;
    int modules = 0, tables = 0;
    mainwin::ForEachVisibleModule(*shown, [&](mainwin::TPageModule& module) {
      if (module.Kind() == mainwin::kKindSplitter) return;
      ++modules;
      auto* own = dynamic_cast<mainwin::TModuleWidget*>(&module);
      QWidget* widget = own != nullptr ? own->ModuleWidget(main.centralWidget()) : nullptr;
      if (widget == nullptr || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) {
        missing += " " + module.ClassName();
        return;
      }
      if (auto* table = dynamic_cast<quotetable::TPricesGridModule*>(&module)) {
        const bool rows = table->Grid().RowCount() > 1 && (!page.report || table->Grid().Mode == 2);
        if (rows) ++tables;
        else missing += " rows of " + module.ClassName();
      }
    });
    if (modules == 0) return std::string(page.name) + ": no module on the page";
    if (!missing.empty()) return std::string(page.name) + ": not shown:" + missing;
    const bool wantsTable = std::string_view(page.name) == "报价" || page.report;
    if (wantsTable && tables == 0) return std::string(page.name) + ": no quote table with rows";
    return {};
  }
  // The page area of the main window.
  QWidget* PageArea() const { return program_ && program_->Main() ? program_->Main()->centralWidget() : nullptr; }
  // The port the program's 1.9 socket sends from and receives on (0 for none).
  uint16_t ClientPort() const {
    if (!site_) return 0;
    const auto sent = site_->Datagrams();
    return sent.empty() ? 0 : sent.back().fromPort;
  }
  // Items the program was sent so far: the 1.9 datagrams' bytes at ten bytes an item (their
  // headings and the site's other pushes, quote lists, counted as items too), or the 2.0
  // service's tick items.
  double ItemsSent() const {
    if (site20_) return static_cast<double>(site20_->ItemsPushed());
    return static_cast<double>(channel::UdpTrafficBytes.load()) / 10.0;
  }

 private:
  TProtocol protocol_;
  bool crossHair_ = false;
  fs::path folder_;
  std::unique_ptr<peers::SimulatedSite19> site_;
  std::unique_ptr<peers::SimulatedSite20> site20_;
  std::unique_ptr<TSiteProcess> process_;
  channel::TRecordingMessageBoxes boxes_;
  std::unique_ptr<mainwin::TProgram> program_;
  std::string error_;
  bool ok_ = false;
};

// The program of the page measured last: the rates of a page run on one program, as a
// trading day's stream rises; another page or protocol starts a program afresh.
struct TBench {
  std::unique_ptr<TLiveProgram> program;
  int page = -1;
  TProtocol protocol = TProtocol::k19;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// Runs the event loop for `seconds`. A thread pauses the site at the end, so that a
// window that stopped turning under the stream gets its turn back and the run ends.
void RunFor(TLiveProgram& program, double seconds, int rate) {
  std::atomic<bool> over{false};
  std::thread watchdog([&] {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!over.load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!over.load()) program.SetRate(0);
  });
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  over = true;
  watchdog.join();
  program.SetRate(rate);
}

struct TFigures {
  double p99 = 0, max = 0, maxCpu = 0, maxQueued = 0, maxPost = 0, cpu = 0, items = 0, paints = 0, mpixels = 0, stale = 0;
  TTimedApplication::TLongest longestEvent;
  size_t rss = 0, heap = 0;
  double rssGrowth = 0;  // bytes; negative when pages went back
  uint64_t drops = 0;
};

// What the screen shows of the page after the stream stopped and the repaints it asked
// for were done, against the page painted anew whole: the pixels that differ stayed on
// screen though they no longer show the page (a repaint that missed a change).
double StalePixels(TLiveProgram& program) {
  QWidget* page = program.PageArea();
  if (page == nullptr || page->screen() == nullptr) return -1;
  // Until the page has painted nothing for a while: the last repaints the stream asked
  // for, and those of things that fade on timers of their own (the table's flashes), are
  // done.
  const auto settle = [page] {
    TPaintCounter paints(page);
    QElapsedTimer waited, quiet;
    waited.start();
    quiet.start();
    double seen = 0;
    while (waited.elapsed() < 5000 && quiet.elapsed() < 800) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (paints.Events() != seen) {
        seen = paints.Events();
        quiet.restart();
      }
    }
  };
  const auto grab = [page] {
    const QPoint at = page->mapTo(page->window(), QPoint(0, 0));
    return page->screen()
        ->grabWindow(page->window()->winId(), at.x(), at.y(), page->width(), page->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  settle();
  const QImage shown = grab();
  for (QWidget* w : page->findChildren<QWidget*>()) w->update();
  page->update();
  settle();
  const QImage whole = grab();
  if (shown.size() != whole.size()) return -1;
  // QERNO_LIVE_SCREENSHOTS names a folder for both pictures of each run.
  if (const QString folder = qEnvironmentVariable("QERNO_LIVE_SCREENSHOTS"); !folder.isEmpty()) {
    static int run = 0;
    ++run;
    shown.save(QString("%1/run%2_shown.png").arg(folder).arg(run));
    whole.save(QString("%1/run%2_whole.png").arg(folder).arg(run));
  }
  double differ = 0;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
    for (int x = 0; x < shown.width(); ++x) differ += a[x] != b[x] ? 1 : 0;
  }
  return differ;
}

// With QERNO_LIVE_MARKS=1 the measured stretch's start and end on the monotonic clock go
// to stderr, so that a profile taken on that clock (perf record -k CLOCK_MONOTONIC) can be
// cut to it (perf report --time).
void MarkProfile(const char* what) {
  if (EnvInt("QERNO_LIVE_MARKS", 0) == 0) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "live_load: measured %s at %ld.%06ld\n", what, static_cast<long>(t.tv_sec), t.tv_nsec / 1000);
}

TFigures Measure(TLiveProgram& program, int rate, double seconds) {
  program.SetRate(rate);
  RunFor(program, WarmUpSeconds(), rate);
  const uint16_t port = program.ClientPort();
  const uint64_t dropsBefore = port == 0 ? 0 : SocketDrops(port);
  const double itemsBefore = program.ItemsSent();
  const size_t rssBefore = ResidentBytes();
  const double cpuBefore = ThreadCpuSeconds();
  const Clock::time_point start = Clock::now();
  TFigures f;
  TLatenessProbe probe;
  TPaintCounter paints;
  TimedApp().ResetLongest();
  MarkProfile("start");
  RunFor(program, seconds, rate);
  MarkProfile("end");
  probe.Stop();
  f.longestEvent = TimedApp().Longest();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  paints.Print(std::string(ProtocolName(program.Protocol())) + " at " + std::to_string(rate) + "/s");
  f.paints = paints.Events() / wall;
  f.mpixels = paints.Pixels() / 1e6 / wall;
  f.cpu = 100.0 * (ThreadCpuSeconds() - cpuBefore) / wall;
  f.p99 = probe.Percentile(99);
  f.max = probe.Max();
  f.maxCpu = probe.MaxCpuMs();
  f.maxQueued = probe.MaxQueuedMs();
  f.maxPost = probe.MaxPostMs();
  f.rss = ResidentBytes();
  f.rssGrowth = static_cast<double>(f.rss) - static_cast<double>(rssBefore);
  f.heap = HeapBytes();
  if (port != 0) f.drops = SocketDrops(port) - std::min(SocketDrops(port), dropsBefore);
  f.items = (program.ItemsSent() - itemsBefore) / wall;
  program.SetRate(0);
  f.stale = StalePixels(program);
  return f;
}

// Memory over a long run at a trader's rate, and of a report left open on a busy
// instrument: what the program holds after the first minute, against the end of the run
// and the most it held on the way.
void BM_LiveSoak(benchmark::State& state) {
  const auto protocol = static_cast<TProtocol>(state.range(0));
  const TPage& page = kPages[state.range(1)];
  const int rate = static_cast<int>(state.range(2));
  // The test that keeps the benchmark working runs two steps of half a second.
  const int minutes = Smoke() ? 2 : EnvInt("QERNO_LIVE_SOAK_MINUTES", 3);
  const double minuteSeconds = Smoke() ? 0.5 : 60;
  TBench& bench = Bench();
  bench.program.reset();
  // A report soaks under the busiest stream, as the pages are measured: its list fills.
  bench.program = std::make_unique<TLiveProgram>(page, protocol, rate, page.report);
  bench.page = -1;  // the pages measured next take a site in this process
  if (!bench.program->Ok()) {
    state.SkipWithError(("the program: " + bench.program->Error()).c_str());
    return;
  }
  TLiveProgram& program = *bench.program;
  size_t afterFirstMinute = 0, most = 0, last = 0, heapAfterFirstMinute = 0, heapLast = 0;
  double p99 = 0, max = 0, maxCpu = 0, maxQueued = 0, maxPost = 0, cpu = 0;
  TTimedApplication::TLongest longest;
  for (auto _ : state) {
    program.SetRate(rate);
    const double cpuBefore = ThreadCpuSeconds();
    const Clock::time_point start = Clock::now();
    TLatenessProbe probe;
    TimedApp().ResetLongest();
    for (int minute = 0; minute < minutes; ++minute) {
      RunFor(program, minuteSeconds, rate);
      last = ResidentBytes();
      heapLast = HeapBytes();
      if (minute == 0) {
        afterFirstMinute = last;
        heapAfterFirstMinute = heapLast;
      }
      most = std::max(most, last);
      // A line a minute, to see whether the memory levels off.
      if (!Smoke()) {
        std::fprintf(stderr, "%s %s soak minute %d: resident %.1f MiB, heap in use %.1f MiB\n", page.name,
                     ProtocolName(protocol), minute + 1,
                     static_cast<double>(last) / (1 << 20), static_cast<double>(heapLast) / (1 << 20));
      }
    }
    probe.Stop();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = 100.0 * (ThreadCpuSeconds() - cpuBefore) / wall;
    p99 = probe.Percentile(99);
    max = probe.Max();
    maxCpu = probe.MaxCpuMs();
    maxQueued = probe.MaxQueuedMs();
    maxPost = probe.MaxPostMs();
    longest = TimedApp().Longest();
    state.SetIterationTime(wall);
  }
  program.SetRate(0);
  state.counters["rss_first_min_mb"] = static_cast<double>(afterFirstMinute) / (1 << 20);
  state.counters["rss_end_mb"] = static_cast<double>(last) / (1 << 20);
  state.counters["rss_max_mb"] = static_cast<double>(most) / (1 << 20);
  state.counters["growth_pct"] =
      afterFirstMinute == 0 ? 0 : 100.0 * (static_cast<double>(most) - static_cast<double>(afterFirstMinute)) / static_cast<double>(afterFirstMinute);
  state.counters["heap_first_min_mb"] = static_cast<double>(heapAfterFirstMinute) / (1 << 20);
  state.counters["heap_end_mb"] = static_cast<double>(heapLast) / (1 << 20);
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = max;
  state.counters["max_ran_ms"] = maxCpu;
  state.counters["max_queued_ms"] = maxQueued;
  state.counters["probe_post_max_ms"] = maxPost;
  state.counters["gui_cpu_pct"] = cpu;
  state.counters["longest_event_ms"] = longest.cpuMs;
  std::fprintf(stderr, "%s %s soak: the longest GUI event ran %.1f ms on a processor (%.1f ms in all): %s\n", page.name,
               ProtocolName(protocol), longest.cpuMs, longest.wallMs, longest.receiver.c_str());
  std::string label = std::string(page.name) + " on " + ProtocolName(protocol) + " at " + std::to_string(rate) + "/s for " +
                      std::to_string(minutes) + " min, " + PlatformName() + "; aim: growth_pct under 10 %; aim: max_ms under 50 ms";
  state.SetLabel(label);
}
BENCHMARK(BM_LiveSoak)
    ->Args({static_cast<int>(TProtocol::k19), 1, kSoakRate})
    ->Args({static_cast<int>(TProtocol::k20), 1, kSoakRate})
    ->Args({static_cast<int>(TProtocol::k19), 4, 100000})
    ->Args({static_cast<int>(TProtocol::k20), 4, 100000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_LiveLoad(benchmark::State& state) {
  const int pageIndex = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const auto protocol = static_cast<TProtocol>(state.range(2));
  const TPage& page = kPages[pageIndex];
  TBench& bench = Bench();
  if (bench.page != pageIndex || bench.protocol != protocol || !bench.program) {
    bench.program.reset();
    bench.program = std::make_unique<TLiveProgram>(page, protocol);
    bench.page = pageIndex;
    bench.protocol = protocol;
  }
  if (!bench.program->Ok()) {
    state.SkipWithError(("the program: " + bench.program->Error()).c_str());
    return;
  }
  TFigures f;
  for (auto _ : state) {
    f = Measure(*bench.program, rate, MeasuredSeconds());
    state.SetIterationTime(MeasuredSeconds());
  }
  state.counters["p99_ms"] = f.p99;
  state.counters["max_ms"] = f.max;
  state.counters["max_ran_ms"] = f.maxCpu;
  state.counters["max_queued_ms"] = f.maxQueued;
  state.counters["probe_post_max_ms"] = f.maxPost;
  state.counters["gui_cpu_pct"] = f.cpu;
  state.counters["longest_event_ms"] = f.longestEvent.cpuMs;
  // Only a handler that could miss the aim alone is named.
  if (f.longestEvent.cpuMs >= 50) {
    std::fprintf(stderr, "%s on %s at %d/s: the longest GUI event ran %.1f ms on a processor (%.1f ms in all): %s\n",
                 page.name, ProtocolName(protocol), rate, f.longestEvent.cpuMs, f.longestEvent.wallMs,
                 f.longestEvent.receiver.c_str());
  }
  state.counters["rss_mb"] = static_cast<double>(f.rss) / (1 << 20);
  state.counters["rss_growth_mb"] = f.rssGrowth / (1 << 20);
  state.counters["heap_mb"] = static_cast<double>(f.heap) / (1 << 20);
  state.counters["drops"] = static_cast<double>(f.drops);
  state.counters["items_per_s"] = f.items;
  state.counters["paints_per_s"] = f.paints;
  state.counters["stale_px"] = f.stale;
  state.counters["painted_mpx_per_s"] = f.mpixels;
  std::string label = std::string(page.name) + " on " + ProtocolName(protocol) + " at " + std::to_string(rate) +
                      "/s, " + PlatformName() + "; aim: max_ms under 50 ms; aim: stale_px under 1";
  // A page that follows a stream repaints what changed, at most once a frame: a desktop
  // pays each repaint.
  if (rate == 2000) label += "; aim: gui_cpu_pct under 8 %";
  if ((pageIndex == 0 || pageIndex == 1) && rate == 100000) label += "; aim: gui_cpu_pct under 35 %";
  state.SetLabel(label);
}

void LiveLoadArgs(benchmark::internal::Benchmark* b) {
  const std::vector<int64_t> rates19 =
      Smoke() ? std::vector<int64_t>{1000} : std::vector<int64_t>{200, 2000, 20000, 50000, 100000};
  const std::vector<int64_t> rates20 = Smoke() ? std::vector<int64_t>{1000} : std::vector<int64_t>{2000, 20000, 100000};
  for (const auto protocol : {TProtocol::k19, TProtocol::k20}) {
    for (int64_t page = 0; page < static_cast<int64_t>(std::size(kPages)); ++page) {
      // The short run takes the 2.0 service on K线 alone: every program it starts costs it.
      if (Smoke() && protocol == TProtocol::k20 && page != 1) continue;
      for (int64_t rate : protocol == TProtocol::k19 ? rates19 : rates20) b->Args({page, rate, static_cast<int64_t>(protocol)});
    }
  }
}
BENCHMARK(BM_LiveLoad)->Apply(LiveLoadArgs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// An X server of the benchmark's own on a display number it picks (-displayfd), for as
// long as the benchmark runs.
class TXvfb {
 public:
  TXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
      }
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-dpi", "96",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd wait{fds[0], POLLIN, 0};
      if (poll(&wait, 1, 1000) <= 0) continue;
      char chunk[16];
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      number.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + number;
  }
  ~TXvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // ":N", or empty when the server did not start.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((fs::path(folder) / "Xvfb").c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

// The program's windows need the application, which must outlive them: the benchmarks run
// inside it, and the last program goes before it.
int main(int argc, char** argv) {
  // The short run that keeps the benchmark working paints offscreen unless told.
  const std::string display = qEnvironmentVariable("QERNO_LIVE_DISPLAY", Smoke() ? "offscreen" : "xvfb").toStdString();
  std::unique_ptr<TXvfb> xvfb;
  if (display == "xvfb" && XvfbInstalled()) {
    xvfb = std::make_unique<TXvfb>();
    if (xvfb->Display().empty()) {
      std::fprintf(stderr, "live_load: Xvfb did not start\n");
      return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb->Display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    PlatformName() = "Xvfb";
  } else if (display == "current" && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    PlatformName() = "X " + qEnvironmentVariable("DISPLAY").toStdString();
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The offscreen platform tells of every window operation it does not do; the figures
  // are what the run is for.
  static const QtMessageHandler qtHandler = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith("This plugin does not support")) return;
    if (qtHandler) qtHandler(type, context, text);
  });
  int appArgc = 1;
  TTimedApplication app(appArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Bench().program.reset();
  benchmark::Shutdown();
  return 0;
}

