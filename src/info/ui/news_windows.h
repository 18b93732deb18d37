#pragma once
// The news windows of the information services: 分类新闻查看 (categories, titles and
// articles of the quote site), 看新闻 (one text the main window fetched), 新闻收藏夹 (the
// favourites) and 新闻目录属性 (a headline list's display properties). Server texts are
// shown as plain text; only http and https links in them open, through the desktop.
#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "info/news_favourites.h"
#include "info/news_viewer.h"

class QTextBrowser;

namespace Ui {
class frmNews;
class frmViewNews;
class frmCollectView;
class frmNewsMenuProperty;
}

namespace qerno::info {

// Plain text as rich text with its http and https addresses made links; an article past
// platform::kMaxShownArticleChars shows its beginning, with a mark where it was cut.
QString PlainTextWithLinks(const QString& text);

class TfrmNews : public QWidget {
  Q_OBJECT

 public:
  TfrmNews(TNewsEndpoint endpoint, QWidget* parent = nullptr);
  ~TfrmNews() override;
  TNewsViewerModel& Model() { return model_; }
  Ui::frmNews& Form() { return *ui_; }
  std::function<void(const std::string&)> MessageHook;
  // Where requests go, asked again each time the window is shown (null: the one given).
  std::function<TNewsEndpoint()> EndpointSource;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowModel();

  std::unique_ptr<Ui::frmNews> ui_;
  TNewsViewerModel model_;
};

class TfrmViewNews : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmViewNews(QWidget* parent = nullptr);
  ~TfrmViewNews() override;
  // The main window's fill: caption = key, the text ("没有收到信息" when empty).
  void ShowText(const std::string& key, const std::string& text);
  Ui::frmViewNews& Form() { return *ui_; }
  // "保存新闻": where to write; null asks with the file dialog.
  std::function<std::optional<std::string>()> AskFileName;
  bool SaveTo(const std::string& path) const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::frmViewNews> ui_;
  std::string text_;
};

class TfrmCollectView : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmCollectView(QWidget* parent = nullptr);
  ~TfrmCollectView() override;
  // FormActivate: the index read again.
  void Reload();
  void OpenLine(int line);
  void DeleteLine(int line);
  // "删除所有新闻" after its question; confirm answers it (null asks with a message box).
  void DeleteAll();
  std::function<bool()> Confirm;
  Ui::frmCollectView& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::frmCollectView> ui_;
  TFavourites favourites_;
};

// The properties of a headline list as the dialog edits them.
struct TNewsListLook {
  uint32_t background = 0;  // 0x00BBGGRR
  uint32_t text = 0x00FFFF;
  std::string fontName = "宋体";
  int fontSize = 12;  // 6..72
  bool wholePanel = false;
};

class TfrmNewsMenuProperty : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmNewsMenuProperty(QWidget* parent = nullptr);
  ~TfrmNewsMenuProperty() override;
  void Fill(const TNewsListLook& look);
  TNewsListLook Look() const;
  // Runs the dialog; the edited look on OK.
  std::optional<TNewsListLook> Execute(const TNewsListLook& look);
  Ui::frmNewsMenuProperty& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::frmNewsMenuProperty> ui_;
};

}  // namespace qerno::info
