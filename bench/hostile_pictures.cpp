// Pictures whose coded data goes on past their pixels, each read from a file, rebuilt and
// decoded as the place that shows it does, within that place's bounds: a GIF whose LZW
// codes go on after its frame is full, each expanding to thousands of pixels, a PNG whose
// zlib stream holds gigabytes of zeros after its image, and a BMP whose runs go on past
// its picture. "max_ms" is the slowest read of a run, from the file to the picture or its
// refusal; "shown" is 1 when a picture came out.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/bounded_picture.h"
#include "side_by_side.h"
#include "support/picture_bytes.h"
#include "support/temp_folder.h"

namespace {

using namespace qerno;

// The bounds of the places (mainwin/startup.cpp, mainwin/dialogs/frm_login_first.h,
// platform/ui/local_page_browser.h, charts/ui/chart_render.h): bytes of the file, pixels.
struct TPlace {
  const char* name;
  qint64 bytes;
  qint64 pixels;
  bool icon;
};
constexpr TPlace kIcon{"window icon", 4 << 20, 1024 * 1024, true};
constexpr TPlace kLogin{"Login.jpg", 16 << 20, 4096 * 4096, false};
constexpr TPlace kPage{"page picture", 4 << 20, 1 << 20, false};
constexpr TPlace kBackground{"chart background", qint64{32} << 20, qint64{8} << 20, false};

// The test that only keeps the benchmarks working (QERNO_BENCH_ROUNDS=1) reads each
// picture once, its coded data a 64th as long.
bool Short() { return bench::SideBySideRounds() == 1; }
qint64 Sized(qint64 bytes) { return Short() ? bytes / 64 : bytes; }

// A 64 × 64 GIF of about `bytes` bytes: its frame filled, then codes of the longest string.
QByteArray GifPastItsFrame(qint64 bytes) {
  return test::GifOfCodes(64, 64, test::LongRunCodes(64 * 64, static_cast<int>(bytes * 8 / 12)));
}

void ShowHostile(benchmark::State& state, const TPlace& place, const std::function<QByteArray()>& make,
                 const std::string& what) {
  test::TempFolder folder;
  const QByteArray bytes = make();
  const auto file = folder.Write("picture", bytes.toStdString());
  double slowest = 0;
  bool shown = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (place.icon) {
      shown = !platform::ReadBoundedIcon(file, place.bytes, place.pixels, 16).empty();
    } else {
      shown = !platform::ReadBoundedPicture(file, place.bytes, place.pixels).isNull();
    }
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["max_ms"] = slowest;
  state.counters["shown"] = shown ? 1 : 0;
  state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
  state.SetLabel(what + " as " + place.name + "; aim: max_ms under 1000 ms");
}

void Register() {
  const auto gif = [](qint64 bytes) { return [bytes] { return GifPastItsFrame(Sized(bytes)); }; };
  const auto png = [](qint64 zeros, bool interlaced) {
    return [zeros, interlaced] { return test::GreyPng(64, 64, interlaced, Sized(zeros)); };
  };
  const struct {
    const char* what;
    TPlace place;
    std::function<QByteArray()> make;
  } cases[] = {
      {"GIF 64x64, 400 KB of codes past its frame", kPage, gif(400 << 10)},
      {"GIF 64x64, 4 MB of codes past its frame", kLogin, gif(4 << 20)},
      {"GIF 64x64, 3.9 MB of codes past its frame", kIcon, gif(4'000'000)},
      {"GIF 64x64, 31 MB of codes past its frame", kBackground, gif(31 << 20)},
      {"PNG 64x64, 3 GB of zeros past its image", kPage, png(qint64{3} << 30, false)},
      {"PNG 64x64 interlaced, 3 GB of zeros past its image", kPage, png(qint64{3} << 30, true)},
      {"icon of 15 PNGs 64x64, each 250 MB of zeros past its image", kIcon,
       [] { return test::IconOf(std::vector<QByteArray>(15, test::GreyPng(64, 64, false, Sized(qint64{250} << 20)))); }},
      {"PNG 64x64, 15 GB of zeros past its image", kLogin, png(qint64{15} << 30, false)},
      {"BMP 64x64, 31 MB of runs past its picture", kBackground,
       [] { return test::RunsBmp(64, 64, 8, QByteArray("\x40\x01", 2) + QByteArray(Sized(31 << 20), '\xFF')); }},
  };
  for (const auto& c : cases) {
    const std::string what = c.what;
    const TPlace place = c.place;
    const std::function<QByteArray()> make = c.make;
    benchmark::RegisterBenchmark(("HostilePicture/" + what + " as " + place.name).c_str(),
                                 [what, place, make](benchmark::State& state) { ShowHostile(state, place, make, what); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(Short() ? 1 : 3);
  }
}

const bool kRegistered = (Register(), true);

}  // namespace
