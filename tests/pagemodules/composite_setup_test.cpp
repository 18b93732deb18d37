/*
 * Checks the composite definition model against real .COD files in a temporary program folder. The
 * fixture resets the global code tables, names four instruments and then opens the model, whose
 * host is a recorder. A test hands the model a form and then looks at three places: the bytes of
 * the record under MCODE, the model's own list of names, and the messages, questions and reloads
 * the host received. The tables have to be filled before the model is opened, and a test that
 * changes them opens it again.
 */
#include "pagemodules/composite_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/composite.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

namespace fs = std::filesystem;
using channel::CodeTable;
using channel::TCompositeCode;

// Plays the user as well as the surrounding program: messages and questions are kept in the order
// they came, and `answer` is the reply to the next question.
class RecordingHost : public TCompositeSetupHost {
 public:
  void Message(const std::string& text) override { messages.push_back(text); }
  bool Ask(const std::string& text, const std::string&) override {
    asked.push_back(text);
    return answer;
  }
  // Besides counting, it really loads the composites, which is what lets a test find an added one
  // in CodeTable.
  void ReloadCodeTable() override {
    ++reloads;
    channel::LoadCompositeCodes();
  }
  std::vector<std::string> messages;
  std::vector<std::string> asked;
  bool answer = true;
  int reloads = 0;
};

// The name is converted to GBK before it is stored, as the table holds GBK text; the code is made
// from the index, so entry 2 gets "c2".
void SetName(int code, const std::string& utf8, uint8_t decimals = 2) {
  auto& e = CodeTable[static_cast<size_t>(code)];
  platform::StoreFixedField(e.Name, sizeof e.Name, platform::Utf8ToGbk(utf8), true);
  platform::StoreFixedField(e.Code, sizeof e.Code, "c" + std::to_string(code));
  e.Decimals = decimals;
}

class CompositeSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    CodeTable.fill(channel::TCodeEntry{});
    channel::CompositeCodes.fill(TCompositeCode{});
    channel::ResetCompositeDecimals();
    channel::CodeCount = 4;
    SetName(0, "螺纹");
    // The two default legs differ in decimals, 1 here and 3 for the next, so a stored record shows
    // which leg its decimals came from.
    SetName(1, "铜1105", 1);
    SetName(2, "铝1105", 3);
    SetName(3, "锌1105");
    model_.Open();
  }

  // Legs are passed as line numbers of the leg list, not as codes, so codes 1 and 2 go through
  // LegLine first. The 0 for decimals differs from both legs, which shows that the record does not
  // take the form's value.
  TCompositeForm Form(const std::string& name, const std::string& formula = "A-B") const {
    return TCompositeForm{name, model_.LegLine(1), model_.LegLine(2), formula, 0};
  }
  // A file of the wrong size fails the check but does not stop the test; copying the smaller of
  // the two sizes keeps a short file from being read past its end, and the rest of the record
  // stays zero.
  TCompositeCode Stored(const std::string& fileName) const {
    const std::string bytes = dir_.Read("MCODE/" + fileName + ".COD");
    EXPECT_EQ(bytes.size(), sizeof(TCompositeCode));
    TCompositeCode r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
  }

  test::TempFolder dir_;
  RecordingHost host_;
  // Declared after host_, because members are built in order of declaration and the model takes
  // the host.
  TCompositeSetupModel model_{host_};
};

TEST_F(CompositeSetupTest, AddWritesTheRecordAndTheStoreTakesItsSlot) {
  ASSERT_TRUE(model_.Add(Form("AB", "A\r\n-B")));
  const TCompositeCode r = Stored("AB");
  // The unary plus hands the macro a promoted temporary instead of a reference to the record's own
  // field.
  EXPECT_EQ(+r.LegA, 1);
  EXPECT_EQ(+r.LegB, 2);
  EXPECT_STREQ(r.Expression, "A-B");  // the two typed lines joined
  EXPECT_EQ(platform::FixedField(r.Name, 8), "AB");
  EXPECT_EQ(+r.Decimals, 1);  // leg A's
  EXPECT_EQ(model_.Names(), std::vector<std::string>{"AB"});
  EXPECT_EQ(host_.reloads, 1);
  // The slot is filled by the host's reload, not by the test: the one .COD file lands in slot 812
  // although CodeCount was set to 4.
  EXPECT_EQ(CodeTable[812].Kind, channel::kCompositeKind);

  // Comparing the whole message list also proves that the successful Add before it said nothing.
  EXPECT_FALSE(model_.Add(Form("AB")));
  EXPECT_EQ(host_.messages, std::vector<std::string>{kNameListedText});
  // A file the list does not know yet (made since the opening) is not overwritten.
  dir_.Write("MCODE/CD.COD", std::string(sizeof(TCompositeCode), '\x01'));
  EXPECT_FALSE(model_.Add(Form("CD")));
  EXPECT_EQ(host_.messages.back(), kNameFileExistsText);
  EXPECT_EQ(dir_.Read("MCODE/CD.COD"), std::string(sizeof(TCompositeCode), '\x01'));
}

TEST_F(CompositeSetupTest, RefusedDefinitionsWriteNothing) {
  // The last two rows separate length from syntax: "A+" with 1999 digits is 2001 bytes, one more
  // than is accepted, while "A+" with 999 letters is only 1001 bytes and fails as a formula.
  struct Case {
    std::string name;
    std::string formula;
    int legA;
    const char* message;
  } cases[] = {
      {"  ", "A-B", 1, kNeedNameText},
      {"..", "A-B", 1, kFileErrorText},
      {"..\\..\\boot", "A-B", 1, kFileErrorText},
      {"../boot", "A-B", 1, kFileErrorText},
      {"C:x", "A-B", 1, kFileErrorText},
      {"a.b", "A-B", 1, kFileErrorText},
      {"a*", "A-B", 1, kFileErrorText},
      {"AB", "A-B", -1, kChooseLegsText},
      {"AB", " \r\n ", 1, kNeedFormulaText},
      {"AB", "A--B", 1, kFormulaErrorText},
      {"AB", "A+" + std::string(1999, '1'), 1, kFormulaTooLongText},
      {"AB", "A+" + std::string(999, 'B'), 1, kFormulaErrorText},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the comparison below demands exactly one message per refusal.
    host_.messages.clear();
    TCompositeForm form = Form(c.name, c.formula);
    // A negative legA stands for no line chosen; with any other value the form keeps the leg that
    // Form gave it.
    if (c.legA < 0) form.LegALine = -1;
    EXPECT_FALSE(model_.Add(form)) << c.name << " " << c.formula.substr(0, 10);
    EXPECT_EQ(host_.messages, std::vector<std::string>{c.message}) << c.name << " " << c.formula.substr(0, 10);
  }
  // Two steps up from MCODE is the parent of the program folder, where "..\\..\\boot" would have
  // ended up.
  EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "boot.COD"));
  EXPECT_TRUE(model_.Names().empty());
  EXPECT_EQ(host_.reloads, 0);
}

TEST_F(CompositeSetupTest, FormulaOfTwoThousandBytesIsKeptWhole) {
  // 4 + 1995 + 1 = 2000 bytes, the longest formula accepted. The closing 1 is the only nonzero
  // digit, so losing even the last byte shows in the comparison.
  const std::string formula = "A+0." + std::string(1995, '0') + "1";
  ASSERT_EQ(formula.size(), 2000u);
  ASSERT_TRUE(model_.Add(Form("LONG", formula))) << (host_.messages.empty() ? "" : host_.messages[0]);
  const TCompositeCode r = Stored("LONG");
  EXPECT_EQ(platform::FixedField(r.Expression, sizeof r.Expression), formula);
}

TEST_F(CompositeSetupTest, NamesAreCutOnCharacterBoundariesInTheRecordOnly) {
  struct Case {
    std::string name;
    std::string field;  // UTF-8 of the 8-byte name field
  } cases[] = {
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {"铜铝锌铅镍锡金银", "铜铝锌铅"},  // 16 GBK bytes: four characters fit
      {"A铜铝锌铅", "A铜铝锌"},          // 9 bytes: the fourth character would be split
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(model_.Add(Form(c.name))) << c.name;
    const TCompositeCode r = Stored(c.name);  // the file carries the full name
    // A Chinese character takes two bytes in GBK. For the third name 1 + 4 * 2 = 9 bytes, so the
    // cut falls back to 7 and one byte of the field is left over.
    EXPECT_EQ(platform::GbkToUtf8(platform::FixedField(r.Name, 8)), c.field);
    EXPECT_EQ(+r.Unused, 0);
    EXPECT_EQ(+r.Decimals, 1);
  }
}

TEST_F(CompositeSetupTest, FolderIsBelowTheProgramFolderWhateverTheCurrentFolder) {
  test::TempFolder elsewhere;
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere.Path());
  const bool added = model_.Add(Form("AB"));
  // Restored before any assertion, because a failing ASSERT returns at once and would leave later
  // tests in the other folder.
  fs::current_path(before);
  ASSERT_TRUE(added);
  EXPECT_TRUE(fs::is_regular_file(dir_.Path() / "MCODE" / "AB.COD"));
  EXPECT_FALSE(fs::exists(elsewhere.Path() / "MCODE"));
}

TEST_F(CompositeSetupTest, CompositesAreNoLegs) {
  // Raised so that codes 812 and 850 lie within the table's count; the leg list is built anew by
  // the Open below.
  channel::CodeCount = 900;
  SetName(812, "旧套利");
  CodeTable[812].Kind = channel::kCompositeKind;
  SetName(850, "铅1105");
  model_.Open();
  EXPECT_EQ(model_.LegLine(812), -1);
  // Has to stop the test on failure: -1 cast to size_t would index far outside the list on the
  // next line.
  ASSERT_NE(model_.LegLine(850), -1);
  EXPECT_EQ(model_.LegLines()[static_cast<size_t>(model_.LegLine(850))], "0850-铅1105");
  EXPECT_EQ(model_.LegLines()[0], "0000-螺纹");
  EXPECT_EQ(model_.LegCode(static_cast<int>(model_.LegLines().size())), -1);
}

TEST_F(CompositeSetupTest, EditDeleteAndLoad) {
  ASSERT_TRUE(model_.Add(Form("AB")));
  TCompositeForm changed = Form("AB", "A/B");
  // Leg A moves from code 1 to code 2, so the stored decimals must go from 1 to 3.
  changed.LegALine = model_.LegLine(2);
  ASSERT_TRUE(model_.Edit(changed));
  EXPECT_EQ(+Stored("AB").Decimals, 3);

  auto loaded = model_.Load(0);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Name, "AB");
  EXPECT_EQ(loaded->Formula, "A/B");
  EXPECT_EQ(loaded->LegALine, model_.LegLine(2));
  EXPECT_EQ(loaded->LegBLine, model_.LegLine(2));
  EXPECT_EQ(loaded->Decimals, 3);

  EXPECT_FALSE(model_.Edit(Form("XY")));
  EXPECT_EQ(host_.messages.back(), kNameNotListedText);
  // Removed behind the model's back: the name is still listed, so Edit gets past the list check
  // and reports the missing file, and Load returns nothing.
  fs::remove(dir_.Path() / "MCODE" / "AB.COD");
  EXPECT_FALSE(model_.Edit(Form("AB")));
  EXPECT_EQ(host_.messages.back(), kNameFileMissingText);
  EXPECT_FALSE(model_.Load(0));

  ASSERT_TRUE(model_.Add(Form("CD")));
  host_.answer = false;
  // Index 0 is CD by now. AB has dropped out of the list with its file, which is why one confirmed
  // Delete leaves the list empty.
  EXPECT_FALSE(model_.Delete(0));
  EXPECT_EQ(host_.asked, std::vector<std::string>{kDeleteQuestion});
  host_.answer = true;
  EXPECT_FALSE(model_.Delete(-1));
  EXPECT_TRUE(model_.Delete(0));
  EXPECT_TRUE(model_.Names().empty());
  EXPECT_FALSE(fs::exists(dir_.Path() / "MCODE" / "CD.COD"));
}

}  // namespace
}  // namespace qerno::pagemodules
