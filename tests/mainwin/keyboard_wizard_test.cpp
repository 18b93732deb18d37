#include "mainwin/keys/keyboard_wizard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mainwin/keys/hot_keys.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/menus/runtime_menus.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

// A small code table: a future, an instrument whose name starts with "*" and one in a
// slot past the instruments loaded.
class KeyboardWizardTest : public ::testing::Test {
 protected:
  static constexpr int kCopper = 3;
  static constexpr int kStar = 4;
  static constexpr int kBeyond = 20;
  void SetUp() override {
    savedTable_ = ch::CodeTable;
    savedCount_ = ch::CodeCount;
    for (auto& e : ch::CodeTable) e = {};
    ch::CodeCount = 10;
    Put(kCopper, "CU2406", "\xBB\xA6\xCD\xAD" "2406");  // 沪铜2406
    Put(kStar, "600001", "*ST\xB2\xE2\xCA\xD4");         // *ST测试
    Put(kBeyond, "ZZ9999", "ZZ");
    IndicatorSetFiles = {"K线", "MACD", "KDJ", "RSI"};
    FillHotKeyAndIndicatorEntries(IndicatorSetFiles);
    FillPageEntry(0, "实时报价");
    FillPageEntry(2, "交易统计");
    ch::CurrentCodeIndex = -1;
    ch::IntradayHistoryDate = 20240530;

    hooks_.ShowPage = [this](const std::string& page) {
      shown_.push_back(page);
      shownCodes_.push_back(ch::CurrentCodeIndex);
      caption_ = page;
    };
    hooks_.CurrentCaption = [this] { return caption_; };
    hooks_.ChangeCurrentCode = [this] { changes_.push_back(ch::CurrentCodeIndex); };
    hooks_.PostHotKey = [this](int vk) { keys_.push_back(vk); };
    hooks_.LoadIndicatorSet = [this](int32_t set) { sets_.push_back(set); };
    hooks_.Beep = [this] { ++beeps_; };
    hooks_.Close = [this] { ++closes_; };
  }
  void TearDown() override {
    ch::CodeTable = savedTable_;
    ch::CodeCount = savedCount_;
    ch::WizardEntries.fill({});
    IndicatorSetFiles.clear();
    ch::CurrentCodeIndex = -1;
    ch::IntradayHistoryDate = 0;
  }
  static void Put(int slot, const char* code, const char* name) {
    std::memcpy(ch::CodeTable[slot].Code, code, std::min<size_t>(std::strlen(code), 6));
    std::memcpy(ch::CodeTable[slot].Name, name, std::strlen(name));
    ch::CodeTable[slot].Kind = 1;
  }
  // Types the text, selects the first line starting with `line` and presses Enter.
  bool TypeAndChoose(TKeyboardWizard& w, const std::string& text, const std::string& line) {
    w.Activate();
    w.TextChanged(text);
    for (size_t i = 0; i < w.Lines().size(); ++i) {
      if (w.Lines()[i].Text.rfind(line, 0) == 0) {
        w.Selected = static_cast<int>(i);
        return w.Choose();
      }
    }
    ADD_FAILURE() << "no line " << line << " for " << text;
    return false;
  }

  std::array<ch::TCodeEntry, ch::kCodeSlots> savedTable_{};
  int32_t savedCount_ = 0;
  TKeyboardWizard::THooks hooks_;
  std::string caption_ = "实时报价";
  std::vector<std::string> shown_;
  std::vector<int32_t> changes_;
  std::vector<int32_t> shownCodes_;  // the instrument in focus as each page was shown
  std::vector<int> keys_;
  std::vector<int32_t> sets_;
  int beeps_ = 0;
  int closes_ = 0;
};

TEST_F(KeyboardWizardTest, FindsAnInstrumentByCodeOrInitialsAndOpensIt) {
  TKeyboardWizard w(hooks_);
  w.Activate();
  w.TextChanged("CU");
  ASSERT_FALSE(w.Lines().empty());
  EXPECT_TRUE(w.ListVisible);
  EXPECT_EQ(w.Selected, 0);
  EXPECT_EQ(w.Lines()[0].Text, "CU2406  沪铜2406");
  EXPECT_EQ(w.Lines()[0].Kind, TWizardEntryKind::Instrument);
  EXPECT_EQ(w.Lines()[0].Number, kCopper);

  // By the initials of its name; on the quote list the intraday chart opens, with the
  // instrument already in focus (a page shown shows it), once.
  EXPECT_TRUE(TypeAndChoose(w, "HT", "CU2406"));
  EXPECT_EQ(ch::CurrentCodeIndex, kCopper);
  EXPECT_EQ(ch::IntradayHistoryDate, 0);
  EXPECT_EQ(shown_, std::vector<std::string>{"当日走势"});
  EXPECT_EQ(shownCodes_, std::vector<int32_t>{kCopper});
  EXPECT_TRUE(changes_.empty());
  // On another page the page on screen takes it.
  EXPECT_TRUE(TypeAndChoose(w, "CU", "CU2406"));
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(changes_, std::vector<int32_t>{kCopper});
  EXPECT_FALSE(w.Open);
  EXPECT_TRUE(w.Text.empty());
}

TEST_F(KeyboardWizardTest, HotKeyPageAndIndicatorSetLinesDoWhatTheyName) {
  TKeyboardWizard w(hooks_);
  EXPECT_TRUE(TypeAndChoose(w, "01", "01"));
  EXPECT_EQ(keys_, std::vector<int>{112});  // F1, after the wizard closed
  EXPECT_TRUE(TypeAndChoose(w, ".2", ".2"));
  EXPECT_EQ(shown_.back(), "交易统计");
  caption_ = "实时报价";
  EXPECT_TRUE(TypeAndChoose(w, "*3", "*3"));
  EXPECT_EQ(shown_.back(), "K线");
  EXPECT_EQ(sets_, std::vector<int32_t>{3});
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(ch::CurrentCodeIndex, -1);
}

TEST_F(KeyboardWizardTest, ANameWithAStarIsStillTheInstrument) {
  TKeyboardWizard w(hooks_);
  // Its initials start with "*ST": the line holds "*" but is no indicator set.
  EXPECT_TRUE(TypeAndChoose(w, "6000", "600001"));
  EXPECT_EQ(ch::CurrentCodeIndex, kStar);
  EXPECT_TRUE(sets_.empty());
}

TEST_F(KeyboardWizardTest, EntriesOfSetsThatAreGoneAreNotOffered) {
  // Eight sets, then only two: "*7" must not be left to load set 7 of 2.
  IndicatorSetFiles = {"a", "b", "c", "d", "e", "f", "g", "h"};
  FillHotKeyAndIndicatorEntries(IndicatorSetFiles);
  EXPECT_EQ(ch::WizardEntries[27].Code, "*7");
  IndicatorSetFiles = {"a", "b"};
  FillHotKeyAndIndicatorEntries(IndicatorSetFiles);
  EXPECT_TRUE(ch::WizardEntries[27].Code.empty());
  EXPECT_TRUE(ch::WizardEntries[10].Code.empty());  // pages are written afresh by the loader

  TKeyboardWizard w(hooks_);
  w.Activate();
  w.TextChanged("*7");
  EXPECT_TRUE(w.SelectLast);  // "*7" matches nothing now
  for (const TWizardLine& line : w.Lines()) {
    if (line.Kind == TWizardEntryKind::IndicatorSet) {
      EXPECT_LT(line.Number, 2) << line.Text;
    }
  }

  // A line whose set went after it was listed loads nothing.
  IndicatorSetFiles = {"a", "b", "c", "d"};
  FillHotKeyAndIndicatorEntries(IndicatorSetFiles);
  w.Activate();
  w.TextChanged("*3");
  ASSERT_FALSE(w.Lines().empty());
  IndicatorSetFiles.resize(2);
  EXPECT_FALSE(w.Choose());
  EXPECT_TRUE(sets_.empty());
}

TEST_F(KeyboardWizardTest, OnlyInstrumentsOfTheCodeTableAreOpened) {
  TKeyboardWizard w(hooks_);
  // Slot 20 lies past the ten instruments loaded.
  EXPECT_FALSE(TypeAndChoose(w, "ZZ99", "ZZ9999"));
  EXPECT_EQ(ch::CurrentCodeIndex, -1);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(KeyboardWizardTest, ATextWithoutMatchBeepsAndKeepsTheMatchesOfItsStart) {
  TKeyboardWizard w(hooks_);
  w.Activate();
  w.TextChanged("CUQ");
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(w.SelectLast);
  EXPECT_EQ(w.Text, "CUQ");
  ASSERT_FALSE(w.Lines().empty());
  EXPECT_EQ(w.Lines()[0].Number, kCopper);

  // Emptied: the wizard closes; Enter on nothing chooses nothing.
  w.TextChanged("");
  EXPECT_EQ(closes_, 1);
  EXPECT_FALSE(w.Open);
  EXPECT_FALSE(w.Choose());
}

}  // namespace
}  // namespace qerno::mainwin
