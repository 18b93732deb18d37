// The windows the main window shows over itself and its pages: the fact sheet, the price
// alert dialog, the advert strip, the voice read-out, the depth window and the registered
// information windows.
#include <QAction>
#include <QApplication>

#include <algorithm>
#include <map>
#include <string>

#include "mainwin/frm_main.h"
#include "mainwin/page_host.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

// Works as a toggle: a sheet that is up is closed, otherwise it opens for the current instrument,
// and an index outside the code table leaves it closed. Both paths end in FollowPageCover, which
// must run after the sheet has changed because it reads IsShown().
void TfrmMain::FactSheetCommand() {
  if (!factSheet_) return;
  if (factSheet_->IsShown()) {
    factSheet_->Hide();
    FollowPageCover();
    return;
  }
  const int32_t code = channel::CurrentCodeIndex;
  if (code < 0 || code >= channel::CodeCount) return;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  factSheet_->ShowFor(code, platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name)));
  FollowPageCover();
}

// Derives the page's visibility from its two possible covers, a full-screen control and the fact
// sheet, so it has to be called after either changes. If the sheet closes while a full-screen
// control remains, covered stays true and the page stays hidden.
void TfrmMain::FollowPageCover() {
  const bool covered = fullScreenControl_ != nullptr || (factSheet_ && factSheet_->IsShown());
  // The page already matches: covered and hidden, or uncovered and not hidden. Returning here also
  // keeps a second cover from overwriting coveredFocus_.
  if (covered == host_->isHidden()) return;
  if (covered) {
    // Read before hide(), since hiding the page takes the focus away from its widgets. Focus
    // outside the page is not remembered.
    QWidget* focus = QApplication::focusWidget();
    coveredFocus_ = focus && host_->isAncestorOf(focus) ? focus : nullptr;
    host_->hide();
    PlaceAdvertStrip();
    return;
  }
  host_->show();
  if (coveredFocus_) coveredFocus_->setFocus();
  coveredFocus_ = nullptr;
  PlaceAdvertStrip();
}

void TfrmMain::PriceAlertCommand() {
  if (priceAlert_) priceAlert_->ShowFor(channel::CurrentCodeIndex);
}

// Reads the page's hidden state, so FollowPageCover calls it after hide() or show(). A Tag of -99
// keeps the strip hidden even on its own page.
void TfrmMain::PlaceAdvertStrip() {
  if (!advertStrip_) return;
  const bool wanted = pages_.CurrentCaption() == "当日走势" && advertStrip_->property("Tag").toInt() != -99 &&
                      isVisible() && !host_->isHidden();
  if (!wanted) {
    advertStrip_->hide();
    return;
  }
  // A narrow strip at the bottom of the page's right end, where the volume chart sits.
  constexpr int kStripWidth = 60;
  const QSize page = host_->PageSize();
  const int height = std::min(advertStrip_->sizeHint().height(), page.height());
  // Global coordinates: on a page host 800 wide the strip starts at x = 740 within it.
  const QPoint at = host_->mapToGlobal(QPoint(host_->width() - kStripWidth, host_->height() - height));
  advertStrip_->setGeometry(at.x(), at.y(), kStripWidth, height);
  advertStrip_->show();
  activateWindow();
}

void TfrmMain::VoicePriceCommand() {
  if (!channel::VoiceEnabled || !voiceWidget_) {
    TBItem_VoicePrice->setChecked(false);
    MessageBox("您的系统不支持语音功能", "抱歉", false);
    return;
  }
  QWidget* widget = voiceWidget_->Widget();
  if (widget->isVisible()) {
    widget->hide();
  } else {
    PlaceVoiceWidget();
  }
  // The setting and the check mark follow the widget's actual visibility after the switch.
  settings_.VoicePrice = widget->isVisible();
  TBItem_VoicePrice->setChecked(settings_.VoicePrice);
  channel::SiteInfoFile().WriteBool(channel::kSystemSection, "VoicePrice", settings_.VoicePrice);
}

void TfrmMain::PlaceVoiceWidget() {
  if (!voiceWidget_) return;
  QWidget* widget = voiceWidget_->Widget();
  const QPoint corner = mapToGlobal(QPoint(width() - widget->width(), height() - widget->height()));
  widget->move(corner);
  widget->show();
}

void TfrmMain::DepthAfterQuote(const TQuoteUpdateItem& item) {
  if (depth_) depth_->AfterQuote(item);
}

bool TfrmMain::VoiceShown() const { return voiceWidget_ && voiceWidget_->Widget()->isVisible(); }

void TfrmMain::QueueVoiceQuote(const TQuoteUpdateItem& item) {
  if (voiceWidget_ && channel::VoiceEnabled) voiceWidget_->QueueQuoteText(item);
}

// Keeps one window per name: the factory runs on first use and later calls raise the same window.
// When creation fails the entry stays null, so the next call tries again.
QWidget* TfrmMain::ShowInfoWindow(const std::string& name) {
  QWidget*& window = infoWindows_[name];
  if (!window) {
    const TInfoWindowFactory* make = InfoWindowFactory(name);
    if (!make || !*make) return nullptr;
    window = (*make)(*this);
    if (!window) return nullptr;
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace qerno::mainwin
