#pragma once
// 历史数据下载 (TfrmDownLoadHis): instruments moved from the code table's list to the download
// list, then their history asked for through the request queue.
#include <QDialog>
#include <QTimer>

#include <memory>

#include "quotechannel/login/history_download_model.h"

class QListWidget;

namespace Ui {
class frmDownLoadHis;
}

namespace qerno::channel {

class TfrmDownLoadHis : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmDownLoadHis(QWidget* parent = nullptr);
  ~TfrmDownLoadHis() override;

  THistoryDownloadModel& Model() { return model_; }

  void Button1Click();  // 选择>>
  void Button2Click();  // <<删除
  void Button3Click();  // 开始下载
  void Button4Click();  // 取消下载

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowTargets();
  void ShowProgress();

  std::unique_ptr<Ui::frmDownLoadHis> ui_;
  THistoryDownloadModel model_;
  QTimer pump_;
};

}  // namespace qerno::channel
