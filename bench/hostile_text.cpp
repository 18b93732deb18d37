// Hostile texts and pages shown as the program shows them, on the GUI thread: a word whose
// letters change script or direction tens of thousands of times, the same word held
// together by zero width spaces that take a mark after them, a word of 64,000 letters, "W"
// and then 32,000 times a character of no width (a zero width space, a non-joiner, a word
// joiner) with a mark, letters of eight marks each, and letters with a non-joiner or a zero
// width space and a mark after each (a page of the program folder, a login notice, a plain
// text box) laid out at 300 px and at a screen's width; each in a
// table cell one pixel wide; a page of a million '&'; and a formula box that such a word is
// pasted into, then resized. Each figure is the whole road, from the text to its layout.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "info/ui/notice_windows.h"
#include "pagemodules/ui/form_set_mpz.h"
#include "platform/ui/page_rebuild.h"
#include "platform/ui/plain_text.h"
#include "ui_frm_notify.h"

namespace {

using namespace qerno;

// The test that keeps the benchmarks working (QERNO_BENCH_ROUNDS=1) runs the shapes a
// sixteenth as long.
int Times(int times) {
  const char* rounds = std::getenv("QERNO_BENCH_ROUNDS");
  return rounds != nullptr && std::string_view(rounds) == "1" ? times / 16 : times;
}

QString Pairs(char32_t a, char32_t b, int times) {
  return (QString::fromUcs4(&a, 1) + QString::fromUcs4(&b, 1)).repeated(Times(times));
}

struct TShape {
  const char* name;
  QString text;
};

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = [] {
    QString links;
    for (int i = 0; i < Times(3000); ++i) links += QString("http://a.example/%1'").arg(i);
    // A zero width space that takes a mark after it into its cluster: no break for Qt.
    const QString held = QString(QChar(0x200B)) + QChar(0x0301) + Pairs('a', 0x05D0, 60);
    return std::vector<TShape>{
        {"latin_hebrew", Pairs('a', 0x05D0, 32000)},
        {"hebrew_digits", Pairs(0x05D0, '1', 32000)},
        {"latin_greek", Pairs('a', 0x03B1, 32000)},
        {"greek_cyrillic", Pairs(0x03B1, 0x0431, 32768)},
        {"latin_devanagari", Pairs('a', 0x0915, 32000)},
        {"latin_hangul", Pairs('a', 0xAC00, 32000)},
        {"rle_latin_hebrew", (QString(QChar(0x202B)) + "a" + QChar(0x05D0)).repeated(Times(21000))},
        {"latin_han_signs", (QString("a$") + QChar(0x6F22) + "%").repeated(Times(16000))},
        {"links_side_by_side", links},
        {"latin_hebrew_held_by_zwsp_marks", Pairs('a', 0x05D0, 60) + held.repeated(Times(500))},
        {"one_long_word", QString("W").repeated(Times(64000))},
        {"zwsp_marks", "W" + Pairs(0x200B, 0x0301, 32000)},
        {"zwnj_marks", "W" + Pairs(0x200C, 0x0301, 32000)},
        {"word_joiner_marks", "W" + Pairs(0x2060, 0x0301, 32000)},
        {"letters_of_eight_marks", ("e" + QString(8, QChar(0x0301))).repeated(Times(7000))},
        // The same carriers between letters, where the cut keeps them: one line of them.
        {"letters_and_zwnj", Pairs('a', 0x200C, 32000)},
        {"letters_zwsp_marks", (QString("a") + QChar(0x200B) + QChar(0x0301)).repeated(Times(21000))},
    };
  }();
  return shapes;
}

void Rss(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// A page of the folder holding the shape, rebuilt and laid out at the given width.
void BM_Page(benchmark::State& state) {
  const TShape& shape = Shapes()[static_cast<size_t>(state.range(0))];
  state.SetLabel(shape.name);
  const QString page = "<html><body><p>" + shape.text.toHtmlEscaped() + "</p></body></html>";
  for (auto _ : state) {
    const platform::TPageRebuild rebuilt = platform::RebuildPage(page);
    QTextDocument document;
    if (rebuilt.html) document.setHtml(*rebuilt.html);
    document.setTextWidth(static_cast<qreal>(state.range(1)));
    benchmark::DoNotOptimize(document.size());
  }
  Rss(state);
}

// The login notice window filled with the shape as a peer's text, laid out in its box.
void BM_Notice(benchmark::State& state) {
  const TShape& shape = Shapes()[static_cast<size_t>(state.range(0))];
  state.SetLabel(shape.name);
  const std::string text = shape.text.toStdString();
  info::TfrmNotify notice;
  notice.resize(492, 354);
  notice.show();
  for (auto _ : state) {
    notice.Fill("登录通知", text, true);
    benchmark::DoNotOptimize(notice.Form().RxRichEdit1->document()->size());
  }
  Rss(state);
}

// A plain text box of an article (a saved news text, a server's text) at the given width.
void BM_PlainText(benchmark::State& state) {
  const TShape& shape = Shapes()[static_cast<size_t>(state.range(0))];
  state.SetLabel(shape.name);
  for (auto _ : state) {
    QTextDocument document;
    document.setPlainText(platform::ShownArticle(shape.text));
    document.setTextWidth(static_cast<qreal>(state.range(1)));
    benchmark::DoNotOptimize(document.size());
  }
  Rss(state);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < static_cast<int>(Shapes().size()); ++shape) {
    for (int width : {300, 1920}) b->Args({shape, width});
  }
}
void EachShape(benchmark::internal::Benchmark* b) { b->DenseRange(0, static_cast<int>(Shapes().size()) - 1); }
BENCHMARK(BM_Page)->Apply(Arguments)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Notice)->Apply(EachShape)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainText)->Apply(Arguments)->Unit(benchmark::kMillisecond)->Iterations(1);

// A page of the folder with the shape in a table cell one pixel wide, where a word wraps at
// every letter: the whole shape, or its first 40,000 characters where the page's bound of
// layout weight refuses the whole with its breaks and line ends in a table.
QString NarrowCellPage(const QString& text) {
  return "<html><body><table><tr><td width=1>" + text.toHtmlEscaped() + "</td></tr></table></body></html>";
}

void BM_NarrowCell(benchmark::State& state) {
  const TShape& shape = Shapes()[static_cast<size_t>(state.range(0))];
  state.SetLabel(shape.name);
  QString page = NarrowCellPage(shape.text);
  if (!platform::RebuildPage(page).html) page = NarrowCellPage(shape.text.first(std::min<qsizetype>(shape.text.size(), 40000)));
  for (auto _ : state) {
    const platform::TPageRebuild rebuilt = platform::RebuildPage(page);
    if (!rebuilt.html) state.SkipWithError("the page was refused");
    QTextDocument document;
    if (rebuilt.html) document.setHtml(*rebuilt.html);
    document.setTextWidth(300);
    benchmark::DoNotOptimize(document.size());
  }
  Rss(state);
}
BENCHMARK(BM_NarrowCell)->Apply(EachShape)->Unit(benchmark::kMillisecond)->Iterations(1);

// The shape pasted into the formula box of the composite dialog (what fits its field), then
// the box made narrower.
void BM_FormulaPaste(benchmark::State& state) {
  const TShape& shape = Shapes()[static_cast<size_t>(state.range(0))];
  state.SetLabel(shape.name);
  pagemodules::TForm_SetMPZ dialog;
  dialog.Messages.Show = [](const std::string&, const std::string&) {};
  dialog.show();
  auto* box = dialog.findChild<QPlainTextEdit*>("Memo_Math");
  QApplication::clipboard()->setText(shape.text);
  for (auto _ : state) {
    box->clear();
    box->paste();
    QApplication::processEvents();
    box->setFixedWidth(box->width() / 2);
    QApplication::processEvents();
    benchmark::DoNotOptimize(box->document()->size());
  }
  Rss(state);
}
BENCHMARK(BM_FormulaPaste)->Apply(EachShape)->Unit(benchmark::kMillisecond)->Iterations(1);

// A page of a million '&' (and of "&#"): each used to search the rest of the page for its
// ';'. It is refused for its length of text, once read.
void BM_Ampersands(benchmark::State& state) {
  const QString page = QString(state.range(0) == 0 ? "&" : "&#").repeated(Times(1 << 20));
  for (auto _ : state) {
    const platform::TPageRebuild rebuilt = platform::RebuildPage(page);
    benchmark::DoNotOptimize(rebuilt.refusal.size());
  }
  Rss(state);
}
BENCHMARK(BM_Ampersands)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Its own main: the application must exist before the benchmarks and go before exit.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
