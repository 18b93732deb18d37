#pragma once
// The login window: a thin view over TLoginWindowModel.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "quotechannel/login/login_window_model.h"

namespace Ui {
class frmComm;
}

namespace qerno::platform {
class TKeySink;
}  // namespace qerno::platform

namespace qerno::channel {

class IMainCommandSink;
class IMessageBoxes;

class TfrmComm : public QDialog, public TLoginWindowUi {
  Q_OBJECT

 public:
  using UrlOpener = std::function<void(const std::string& url)>;
  // The dialog of 设置 run modally; returns the site selected when it closed.
  using SiteSetupRunner = std::function<std::string(QWidget* parent)>;

  TfrmComm(IMainCommandSink* sink, IMessageBoxes& boxes, TLoginWindowHooks hooks = {},
           TLoginWindowModel::Options options = {}, QWidget* parent = nullptr);
  ~TfrmComm() override;

  TLoginWindowModel& Model() { return *model_; }
  // The desktop's browser (and the desktop's program for a local file) unless replaced
  // (tests).
  void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
  // TfrmSetupSite unless replaced (tests).
  void SetSiteSetupRunner(SiteSetupRunner runner) { siteSetup_ = std::move(runner); }

  // TLoginWindowUi
  void ModelChanged() override;
  void MessageBox(const std::string& text, const std::string& title, bool error) override;
  bool Ask(const std::string& text, const std::string& title) override;
  void OpenUrl(const std::string& url) override;
  void OpenLocalFile(const std::filesystem::path& file) override;
  void Focus(TLoginField field) override;
  void FocusConnect() override;
  bool IsVisible() const override { return isVisible(); }
  void Hide() override { hide(); }
  void ShowModal() override;

  // The buttons, as their clicks run them.
  void Button1Click();
  void Button3Click();

 public slots:
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void RefreshSites();

  std::unique_ptr<Ui::frmComm> ui_;
  IMessageBoxes& boxes_;
  std::unique_ptr<TLoginWindowModel> model_;
  UrlOpener urlOpener_;
  SiteSetupRunner siteSetup_;
  bool refreshing_ = false;
  platform::TKeySink* keySink_ = nullptr;
  bool keepFieldFocus_ = false;
};

}  // namespace qerno::channel
