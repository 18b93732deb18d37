#pragma once
// 语音报价: the floating widget of the voice read-out (double-click switches it on and off,
// a drag moves it, its menu chooses the instrument) and its settings dialog. It speaks
// through the login window's engine and never while hidden.
#include <QDialog>
#include <QMenu>
#include <QWidget>

#include <memory>

#include "info/voice_price.h"
#include "mainwin/window_hooks.h"

class QTimer;

namespace Ui {
class Form_VoicePriceConfig;
}

namespace qerno::info {

class TForm_VoicePriceConfig : public QDialog {
  Q_OBJECT

 public:
  TForm_VoicePriceConfig(TVoiceSettings& settings, std::function<void()> applied, QWidget* parent = nullptr);
  ~TForm_VoicePriceConfig() override;
  // Controls from the settings; 保存修改 writes the file and applies.
  void LoadSettings();
  void SaveAndApply();
  Ui::Form_VoicePriceConfig& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::Form_VoicePriceConfig> ui_;
  TVoiceSettings& settings_;
  std::function<void()> applied_;
};

class TForm_VoicepPrice : public QWidget, public mainwin::TVoiceWidget {
  Q_OBJECT

 public:
  explicit TForm_VoicepPrice(QWidget* parent = nullptr);
  ~TForm_VoicepPrice() override;

  // mainwin::TVoiceWidget
  QWidget* Widget() override { return this; }
  void QueueQuoteText(const channel::TQuoteUpdateItem& item) override { model_.QueueQuoteText(item); }

  TVoicePriceModel& Model() { return model_; }
  QMenu& Menu() { return menu_; }
  TForm_VoicePriceConfig& Config() { return *config_; }
  // The popup's captions as it opens.
  void PreparePopup();
  // The double-click.
  void Toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Retime();

  TVoicePriceModel model_;
  QMenu menu_;
  QAction* N_SelCodeVoicePrice = nullptr;
  QAction* N_ClsCodeVoicePrice = nullptr;
  QAction* N_Config = nullptr;
  QTimer* Timer_Voice = nullptr;
  QTimer* Timer_VoiceMod1 = nullptr;
  QPoint pressedAt_;
  std::unique_ptr<TForm_VoicePriceConfig> config_;
};

}  // namespace qerno::info
