// A page of the program folder: it shows what lies in its own folder and below, and reads
// nothing elsewhere, nothing that is no plain file and nothing over its bound.
#include "platform/ui/local_page_browser.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kPictureWidth = 300;

std::string Png() {
  QImage image(kPictureWidth, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Whether the page's one picture was read: one that was not takes a small stand-in's place.
bool PictureShown(TLocalPageBrowser& browser) {
  browser.document()->setTextWidth(4 * kPictureWidth);
  return browser.document()->idealWidth() >= kPictureWidth;
}

TEST(LocalPageBrowserTest, APageShowsWhatItsOwnFolderHoldsAndNothingElse) {
  test::TempFolder folder;
  const std::string png = Png();
  folder.Write("site/pic.png", png);
  folder.Write("site/sub/pic.png", png);
  folder.Write("outside.png", png);
  // A picture file can be read by a picture reader whatever follows it, but not past the bound.
  folder.Write("site/big.png", png + std::string(static_cast<size_t>(TLocalPageBrowser::kMaxFileBytes), '\0'));
  fs::create_symlink(folder.Path() / "outside.png", folder.Path() / "site" / "link.png");
  fs::create_symlink("/dev/zero", folder.Path() / "site" / "zero.png");
  const struct {
    std::string src;
    bool shown;
  } cases[] = {
      {"pic.png", true},
      {"sub/pic.png", true},
      {"file://" + (folder.Path() / "site" / "pic.png").string(), true},
      {"../outside.png", false},
      {"sub/../../outside.png", false},
      {"file://" + (folder.Path() / "outside.png").string(), false},
      {"link.png", false},
      {"zero.png", false},
      {"file:///dev/zero", false},
      {"big.png", false},
      {"http://127.0.0.1:1/pic.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    const std::string page = "<html><body><img src=\"" + c.src + "\"></body></html>";
    TLocalPageBrowser shown;
    shown.ShowPage(folder.Write("site/page.html", page));
    EXPECT_EQ(PictureShown(shown), c.shown);
    // The same when the caller has read the page already.
    TLocalPageBrowser given;
    given.ShowPage(folder.Path() / "site" / "page.html", QString::fromStdString(page));
    EXPECT_EQ(PictureShown(given), c.shown);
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
