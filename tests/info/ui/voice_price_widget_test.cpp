// The voice widget: its menu, its dialog's settings and what it asks the engine to say.
#include "info/ui/voice_price_widget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <QTest>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "ui_form_voice_price_config.h"

namespace qerno::info {
namespace {

// Follows one instrument from the popup menu to the spoken text, then changes the settings through
// the dialog. Replacing the model's Ready and Speak hooks lets the test run with no speech engine
// and collect the texts in said. The menu's first action sets VoiceCode, and only after that do
// quote items for entry 8 lead to speech.
TEST(VoicePriceWidgetTest, MenuDialogAndWhatIsSaid) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  // The code table is global, so the entry is cleared first; that also leaves its decimals at 0,
  // and the value 65000 is later spoken without a point.
  channel::CodeTable[8] = {};
  platform::StoreFixedField(channel::CodeTable[8].Name, sizeof channel::CodeTable[8].Name, platform::Utf8ToGbk("沪铜"));
  TForm_VoicepPrice widget;
  std::vector<std::string> said;
  widget.Model().Ready = [] { return true; };
  widget.Model().Speak = [&](const std::string& text) { said.push_back(text); };
  // PreparePopup builds its first entry from the current instrument, so this index must be set
  // before the call.
  channel::CurrentCodeIndex = 8;
  widget.PreparePopup();
  ASSERT_EQ(widget.Menu().actions().size(), 3);
  EXPECT_EQ(widget.Menu().actions()[0]->text(), "选择沪铜语音报价");
  EXPECT_FALSE(widget.Menu().actions()[1]->isEnabled());
  widget.Menu().actions()[0]->trigger();
  EXPECT_EQ(widget.Model().VoiceCode, 8);

  // Hidden: nothing is said.
  channel::TQuoteUpdateItem item{};
  item.CodeIndex = 8;
  item.FieldId = 20;
  item.Value = 65000;
  widget.QueueQuoteText(item);
  EXPECT_FALSE(widget.Model().HasPending());
  widget.show();
  widget.QueueQuoteText(item);
  // Queueing alone says nothing; the tick is called by hand, so the test need not wait for a
  // timer.
  widget.Model().PendingTick();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].ends_with(" 65000"));
  EXPECT_TRUE(test::SaveScreenshot(widget, "voice_price_widget"));
  widget.Toggle();
  EXPECT_FALSE(widget.Model().VoiceOn);

  // The dialog saves what it shows and brings the interval into range.
  Ui::Form_VoicePriceConfig& form = widget.Config().Form();
  form.Radio_Timed->setChecked(true);
  form.ComboBox_CodeType->setCurrentIndex(16);
  form.SpinEdit_Time->setValue(3);  // the box keeps 5 at least
  widget.Config().SaveAndApply();
  EXPECT_EQ(widget.Model().Settings.mode, 1);
  EXPECT_EQ(widget.Model().Settings.codeType, 16);
  EXPECT_EQ(widget.Model().Settings.voiceTime, 5);
  // Looking into the file shows that the choice was stored as well as applied to the model.
  EXPECT_NE(folder.Read("VoicePriceConfig.ini").find("CodeType=16"), std::string::npos);
}

}  // namespace
}  // namespace qerno::info
