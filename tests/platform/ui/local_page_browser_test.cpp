// A page of the program folder: it shows what lies in its own folder and below, and reads
// nothing elsewhere, nothing that is no plain file and nothing over its bound, whatever
// form the address takes; its pictures are decoded only within a bound of pixels; Qt lays
// out only the page rebuilt from an allow-list, and a page past the rebuilt page's bounds
// is refused whole.
#include "platform/ui/local_page_browser.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <memory>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kPictureWidth = 300;

// A red picture; a large one is one bit a pixel, so that making it costs little.
QByteArray Picture(int width, int height, const char* format = "PNG") {
  QImage image(width, height, width * height > 1'000'000 ? QImage::Format_Mono : QImage::Format_RGB32);
  if (image.format() == QImage::Format_Mono) image.setColorTable({qRgb(255, 0, 0), qRgb(255, 0, 0)});
  image.fill(0);
  if (image.format() != QImage::Format_Mono) image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}
std::string Png(int width = kPictureWidth, int height = 20) { return Picture(width, height).toStdString(); }
std::string DataUrl(const QByteArray& bytes) { return "data:image/png;base64," + bytes.toBase64().toStdString(); }

// Whether the page's one picture was read: one that was not takes a small stand-in's place.
bool PictureShown(TLocalPageBrowser& browser) {
  browser.document()->setTextWidth(4 * kPictureWidth);
  return browser.document()->idealWidth() >= kPictureWidth;
}

// The size of the picture the page holds for src once laid out.
QSize PictureSize(TLocalPageBrowser& browser, const QString& src) {
  browser.document()->setTextWidth(4 * kPictureWidth);
  browser.document()->idealWidth();
  const QVariant picture = browser.document()->resource(QTextDocument::ImageResource, QUrl(src));
  if (picture.userType() == QMetaType::QPixmap) return picture.value<QPixmap>().size();
  return picture.value<QImage>().size();
}

// The warnings logged while it lives.
class LogLines {
 public:
  LogLines() {
    Lines() = {};
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg && text.startsWith("qerno:")) Lines().push_back(text);
    });
  }
  ~LogLines() { qInstallMessageHandler(previous_); }
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  QtMessageHandler previous_;
};

TEST(LocalPageBrowserTest, APageShowsWhatItsOwnFolderHoldsAndNothingElse) {
  test::TempFolder folder;
  const std::string png = Png();
  const std::string site = (folder.Path() / "site").string();
  const std::string outside = (folder.Path() / "outside.png").string();
  folder.Write("site/pic.png", png);
  folder.Write("site/sub/pic.png", png);
  folder.Write("outside.png", png);
  // A picture file can be read by a picture reader whatever follows it, but not past the bound.
  folder.Write("site/big.png", png + std::string(static_cast<size_t>(TLocalPageBrowser::kMaxFileBytes), '\0'));
  // A picture of a format that is not read: its header could claim any size.
  folder.Write("site/pic.xpm", Picture(kPictureWidth, 20, "XPM").toStdString());
  fs::create_symlink(folder.Path() / "outside.png", folder.Path() / "site" / "link.png");
  fs::create_symlink(folder.Path(), folder.Path() / "site" / "up");
  fs::create_symlink("/dev/zero", folder.Path() / "site" / "zero.png");
  const struct {
    std::string src;
    bool shown;
  } cases[] = {
      {"pic.png", true},
      {"sub/pic.png", true},
      {"./sub/../pic.png", true},
      {site + "/pic.png", true},
      {"file://" + site + "/pic.png", true},
      {DataUrl(Picture(kPictureWidth, 20)), true},
      // Absolute paths Qt would open itself once refused.
      {outside, false},
      {"file://" + outside, false},
      {"file:" + outside, false},
      {"FILE://" + outside, false},
      {"../outside.png", false},
      {"sub/../../outside.png", false},
      {"%2E%2E/outside.png", false},
      {"..%2Foutside.png", false},
      {"up/outside.png", false},
      {"link.png", false},
      {"zero.png", false},
      {"/dev/zero", false},
      {"file:///dev/zero", false},
      {"big.png", false},
      {"pic.xpm", false},
      {"data:image/x-xpixmap;base64," + Picture(kPictureWidth, 20, "XPM").toBase64().toStdString(), false},
      {"http://127.0.0.1:1/pic.png", false},
      {"qrc:/qt-project.org/styles/commonstyle/images/file-16.png", false},
      {":/qt-project.org/styles/commonstyle/images/file-16.png", false},
      // Windows forms: on this system a drive or a share is no path of the folder.
      {"C:\\outside.png", false},
      {"C:/outside.png", false},
      {"..\\outside.png", false},
      {"\\\\127.0.0.1\\share\\outside.png", false},
      {"file:///C:/outside.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src.substr(0, 80));
    const std::string page = "<html><body><img src=\"" + c.src + "\"></body></html>";
    TLocalPageBrowser shown;
    ASSERT_TRUE(shown.ShowPage(folder.Write("site/page.html", page)));
    EXPECT_EQ(PictureShown(shown), c.shown);
    // The same when the caller has read the page already.
    TLocalPageBrowser given;
    ASSERT_TRUE(given.ShowPage(folder.Path() / "site" / "page.html", QString::fromStdString(page)));
    EXPECT_EQ(PictureShown(given), c.shown);
  }
}

// What a picture costs to show is its pixels, not its bytes: a few kilobytes of PNG decode
// to hundreds of megabytes. A picture over the bound is never decoded, and a page's
// pictures together stay within another, in a file or in the page itself.
TEST(LocalPageBrowserTest, PicturesAreDecodedOnlyWithinTheirBoundOfPixels) {
  test::TempFolder folder;
  constexpr QSize kLargest(1024, 1024);
  static_assert(qint64{kLargest.width()} * kLargest.height() == TLocalPageBrowser::kMaxPicturePixels);
  const QByteArray largest = Picture(kLargest.width(), kLargest.height());
  const QByteArray over = Picture(kLargest.width() + 1, kLargest.height());
  ASSERT_LT(over.size(), 100'000);
  folder.Write("one.png", largest.toStdString());
  folder.Write("two.png", largest.toStdString());
  folder.Write("three.png", largest.toStdString());
  folder.Write("small.png", Png());
  folder.Write("over.png", over.toStdString());
  const std::string dataOver = DataUrl(over);
  const std::string page = "<img src=\"over.png\"><img src=\"" + dataOver +
                           "\"><img src=\"one.png\"><img src=\"two.png\"><img src=\"three.png\"><img "
                           "src=\"small.png\">";
  TLocalPageBrowser browser;
  ASSERT_TRUE(browser.ShowPage(folder.Write("page.html", page)));
  EXPECT_EQ(PictureSize(browser, "over.png"), QSize(1, 1));
  EXPECT_EQ(PictureSize(browser, QString::fromStdString(dataOver)), QSize(1, 1));
  EXPECT_EQ(PictureSize(browser, "one.png"), kLargest);
  EXPECT_EQ(PictureSize(browser, "two.png"), kLargest);
  // The page's bound is spent: nothing more is decoded, however small.
  EXPECT_EQ(PictureSize(browser, "three.png"), QSize(1, 1));
  EXPECT_EQ(PictureSize(browser, "small.png"), QSize(1, 1));
  // The next page starts afresh.
  ASSERT_TRUE(browser.ShowPage(folder.Write("page.html", "<img src=\"small.png\">")));
  EXPECT_EQ(PictureSize(browser, "small.png"), QSize(kPictureWidth, 20));
}

std::string Nested(const std::string& open, const std::string& close, int depth, const std::string& inner = "x") {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}
std::string Repeated(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// A page as an advert strip or an exit page holds one: a layout table, a table of links in
// it, pictures, font and bold.
std::string AdvertPage() {
  std::string rows;
  for (int i = 0; i < 40; ++i) {
    rows += "<tr><td><font color=red>●</font></td><td><a href=\"https://www.qerno.example/" + std::to_string(i) +
            "\"><b>期货资讯第" + std::to_string(i) + "期</b></a></td></tr>\n";
  }
  return "<html><head><title>广告</title><style>td { font-size: 12px }</style></head><body>"
         "<table width=100%><tr><td><img src=\"pic.png\"></td><td><table border=1>" +
         rows +
         "</table></td></tr><tr><td colspan=2><table><tr><td><p>客服电话：400-000-0000<p>欢迎使用"
         "</td></tr></table></td></tr></table></body></html>";
}

// A page whose layout would hold the GUI thread (tables in tables: each level lays out
// what it holds again; thousands of elements; a deep nesting; a book of text) is refused
// whole, with a line in the log, before Qt sees it; a real page is far within.
TEST(LocalPageBrowserTest, APageTooCostlyToLayOutIsRefusedWhole) {
  test::TempFolder folder;
  folder.Write("pic.png", Png());
  const struct {
    const char* what;
    std::string page;
    bool shown;
  } cases[] = {
      {"an advert page", AdvertPage(), true},
      {"tables four deep", Nested("<table border=1><tr><td>", "</td></tr></table>", 4, Repeated("<p>格</p>", 20)), true},
      {"a thousand paragraphs", Repeated("<p>第一段文字</p>", 1000), true},
      {"tables 3000 deep", Nested("<table><tr><td>", "</td></tr></table>", 3000), false},
      {"tables 20 deep", Nested("<table><tr><td>", "</td></tr></table>", 20), false},
      {"tables 8 deep, full", Nested("<table><tr><td>", "</td></tr></table>", 8, Repeated("<p>格</p>", 20)), false},
      {"cells without their tables", Repeated("<td><table><tr><td>", 3000), false},
      {"5000 elements", Repeated("<b>x</b>", 5000), false},
      {"a hundred pictures", Repeated("<img src=\"pic.png\">", 100), true},
      {"300 pictures", Repeated("<img src=\"pic.png\">", 300), false},
      // Style sheets are reduced, not refused.
      {"a style sheet of 300 rules", "<style>" + Repeated(".c { color: red }", 300) + "</style><p>x</p>", true},
      {"100 rules for 2000 elements", "<style>" + Repeated(".c { color: red }", 100) + "</style>" +
                                          Repeated("<b>x</b>", 2000), true},
      {"divisions 100 deep", Nested("<div>", "</div>", 100), false},
      {"lists 100 deep", Nested("<ul><li>", "</li></ul>", 100), false},
      {"a book", "<p>" + Repeated("行情", 40'000) + "</p>", false},
      {"a library", "<!-- " + std::string(2 << 20, '-') + " --><p>短</p>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LogLines log;
    TLocalPageBrowser browser;
    const fs::path file = folder.Write("page.html", c.page);
    EXPECT_EQ(browser.ShowPage(file), c.shown);
    EXPECT_EQ(browser.toPlainText().isEmpty(), !c.shown);
    TLocalPageBrowser given;
    EXPECT_EQ(given.ShowPage(file, QString::fromStdString(c.page)), c.shown);
    EXPECT_EQ(given.toPlainText().isEmpty(), !c.shown);
    // Laid out, as on screen.
    browser.document()->setTextWidth(400);
    const qreal height = browser.document()->size().height();
    if (c.shown) {
      EXPECT_GT(height, 20);
      EXPECT_TRUE(LogLines::Lines().isEmpty()) << LogLines::Lines().join('\n').toStdString();
    } else {
      ASSERT_EQ(LogLines::Lines().size(), 2);
      EXPECT_TRUE(LogLines::Lines()[0].contains(QString::fromStdString(file.filename().string())))
          << LogLines::Lines()[0].toStdString();
    }
  }
}

// What cost Qt's reader and layout most, for a few kilobytes each, past every bound that
// counted elements and rules: Qt lays out the rebuilt page, in which each is cut down.
TEST(LocalPageBrowserTest, WhatCostQtMostIsCutDownBeforeItSeesThePage) {
  test::TempFolder folder;
  const auto shown = [&](const std::string& page) {
    auto browser = std::make_unique<TLocalPageBrowser>();
    EXPECT_TRUE(browser->ShowPage(folder.Write("page.html", page)));
    browser->document()->setTextWidth(400);
    browser->document()->size();
    return browser;
  };
  // Cells spanning 65,535 columns: a grid of millions of places.
  const auto spans = shown("<table>" + Repeated("<tr><td colspan=65535>格</td></tr>", 10) + "</table>");
  const QTextTable* table = spans->document()->rootFrame()->childFrames().isEmpty()
                                ? nullptr
                                : qobject_cast<QTextTable*>(spans->document()->rootFrame()->childFrames().front());
  ASSERT_NE(table, nullptr);
  EXPECT_LE(table->columns(), kMaxColSpan);
  // One rule of thousands of selectors, matched against every element.
  const auto selectors = shown("<style>" + Repeated("p, ", 3000) + "p { color: red }</style><p>广告</p>");
  EXPECT_NE(selectors->document()->find("广告").charFormat().foreground().color(), QColor(Qt::red));
  // Right-to-left embeddings, each opening a level of the bidirectional algorithm.
  const auto embeddings = shown("<p>" + Repeated("\u202B" "ab", 3000) + "</p>");
  EXPECT_EQ(static_cast<size_t>(embeddings->toPlainText().count(QChar(0x202B))), kMaxBidiControls);
  // Combining marks on one letter, shaped as one cluster at every paint.
  QString marks = "a" + QString(5000, QChar(0x0301));
  const auto cluster = shown(marks.toStdString());
  EXPECT_EQ(cluster->toPlainText(), "a" + QString(kMaxMarksABase, QChar(0x0301)));
}

// A style sheet a page names is read from its folder and rebuilt into the page's own: it
// counts its selectors with the page's, and rules past them are dropped.
TEST(LocalPageBrowserTest, AStyleSheetIsRebuiltIntoThePage) {
  test::TempFolder folder;
  folder.Write("site/red.css", "p { color: red }");
  folder.Write("site/many.css", Repeated(".c { color: blue }\n", 64) + "p { color: red }");
  folder.Write("outside.css", "p { color: red }");
  for (const auto& [sheet, red] : {std::pair<std::string, bool>{"red.css", true}, {"many.css", false}, {"../outside.css", false}}) {
    SCOPED_TRACE(sheet);
    TLocalPageBrowser browser;
    ASSERT_TRUE(browser.ShowPage(folder.Write("site/page.html", "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" +
                                                                    sheet + "\"></head><body><p>广告</p></body></html>")));
    const QTextCursor text = browser.document()->find("广告");
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text.charFormat().foreground().color() == Qt::red, red);
  }
}

TEST(LocalPageBrowserTest, APageOverItsBoundOrMissingShowsNothing) {
  test::TempFolder folder;
  TLocalPageBrowser browser;
  EXPECT_FALSE(browser.ShowPage(folder.Path() / "missing.html"));
  EXPECT_TRUE(browser.toPlainText().isEmpty());
  const std::string body = "<p>广告</p>";
  EXPECT_TRUE(browser.ShowPage(folder.Write("page.html", body)));
  EXPECT_EQ(browser.toPlainText().toStdString(), "广告");
  EXPECT_FALSE(browser.ShowPage(
      folder.Write("page.html", body + std::string(static_cast<size_t>(TLocalPageBrowser::kMaxFileBytes), ' '))));
  EXPECT_TRUE(browser.toPlainText().isEmpty());
}

}  // namespace
}  // namespace qerno::platform
