/*
 * Exercises the dialog model that picks which instruments, or in header mode which columns, a
 * quote table shows. Each case works in a fresh temporary folder set as the program folder and on
 * a small global code table filled beforehand. A typical case saves a list file, opens it in the
 * model, edits the chosen entries by index, then saves or cancels and reads the file back. The
 * host records messages and beeps, while the target counts previews during editing and the reload
 * that ends it.
 */
#include "quotetable/select_codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/sel_files.h"
#include "quotetable/quote_layouts.h"
#include "support/pipe_reader.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

namespace fs = std::filesystem;
using channel::TQuoteTableLayout;

struct Host : TSelectCodesHost {
  std::vector<std::string> status, infos;
  int beeps = 0;
  void StatusText(const std::string& text) override { status.push_back(text); }
  void Beep() override { ++beeps; }
  void Information(const std::string& text, const std::string&) override { infos.push_back(text); }
};

struct Target : TSelectionTarget {
  int previews = 0, reloads = 0;
  TQuoteTableLayout last{};
  void Preview(const TQuoteTableLayout& edited) override { ++previews, last = edited; }
  void ReloadFromFile() override { ++reloads; }
};

class SelectCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // The code table is a global that outlives each case, so every entry is wiped before the eight
    // used here are filled in.
    for (auto& entry : channel::CodeTable) entry = {};
    // Entries 0 and 4 share a name but not a code, so a model that told instruments apart by their
    // text would mix them up.
    const char* names[][2] = {{"沪铜2501", "CU2501"}, {"沪铝2501", "AL2501"}, {"黄金2506", "AU2506"},
                              {"白银2506", "AG2506"}, {"沪铜2501", "CU2502"}, {"螺纹钢2505", "RB2505"},
                              {"大豆2505", "A2505"},  {"豆粕2505", "M2505"}};
    for (int i = 0; i < 8; ++i) {
      // The table holds names in GBK, while the model's texts are compared as UTF-8.
      platform::StoreFixedField(channel::CodeTable[i].Name, 251, platform::Utf8ToGbk(names[i][0]), true);
      platform::StoreFixedField(channel::CodeTable[i].Code, 6, names[i][1]);
    }
    channel::CodeCount = 8;
  }
  // Each pair is an index into the code table and a row counted from 1; everything else comes from
  // built-in layout 0.
  TQuoteTableLayout List(std::initializer_list<std::pair<int, int>> rows) {
    TQuoteTableLayout layout = BuiltInLayout(0);
    for (auto [code, row] : rows) layout.RowOfCode[code] = row;
    return layout;
  }
  TQuoteTableLayout Read(const std::string& name) {
    TQuoteTableLayout layout{};
    // An ASSERT macro returns without a value and would not compile in this function, so a failed
    // load is reported and the layout is still returned.
    EXPECT_TRUE(channel::LoadSelFile(name, layout)) << name;
    return layout;
  }
  std::vector<std::string> Texts(const std::vector<TChoice>& list) {
    std::vector<std::string> texts;
    for (const auto& c : list) texts.push_back(c.Text);
    return texts;
  }
  test::TempFolder folder_;
  Host host_;
  Target target_;
  TSelectCodesModel model_{host_};
};

TEST_F(SelectCodesTest, StoredPositionsOpenWithTheirGapsAndSaveAsChosen) {
  // Rows 2 and 5, a shared name, and code 10,000 at a position past the list's size.
  ASSERT_TRUE(channel::SaveSelFile("1.有色.Sel", List({{0, 2}, {4, 5}, {10000, 20000}})));
  model_.Open("1.有色.Sel", false, &target_);
  EXPECT_EQ(model_.Caption(), "1.有色.Sel");
  // Rows 2 and 5 land at indexes 1 and 4, with blanks of id -1 filling the gaps. Row 20000 does
  // not stretch the list: that code follows the last entry, and having no name in the table it
  // shows its number.
  const std::vector<TChoice> opened = {{"", -1}, {"沪铜2501", 0}, {"", -1}, {"", -1}, {"沪铜2501", 4}, {"#10000", 10000}};
  EXPECT_EQ(model_.Chosen(), opened);
  EXPECT_EQ(model_.Available().size(), 8u);

  // Moving the second 沪铜2501 up keeps both instruments apart.
  EXPECT_EQ(model_.MoveUp(4), 3);
  ASSERT_TRUE(model_.Save());
  const TQuoteTableLayout saved = Read("1.有色.Sel");
  // Saved rows are list indexes plus 1, blanks included: code 4 moved from index 4 to 3 and gets
  // row 4, and code 10000 at index 5 gets row 6.
  EXPECT_EQ(saved.RowOfCode[0], 2);
  EXPECT_EQ(saved.RowOfCode[4], 4);
  EXPECT_EQ(saved.RowOfCode[10000], 6);
  EXPECT_EQ(saved.RowOfCode[1], -1);
  EXPECT_EQ(host_.infos, std::vector<std::string>{kSavedText});
  EXPECT_EQ(target_.reloads, 1);
  EXPECT_EQ(model_.Target(), nullptr);
}

TEST_F(SelectCodesTest, AddingRemovingAndMovingEditTheMapAndThePreview) {
  ASSERT_TRUE(channel::SaveSelFile("0.自选.Sel", List({{2, 1}, {3, 2}})));
  model_.Open("0.自选.Sel", false, &target_);
  // The numbers index the available list, and -1 means no current entry, so additions go to the
  // end. The duplicate is reported but does not stop entry 0 from being added.
  model_.Add({0, 2}, -1);  // 黄金 is chosen already
  EXPECT_EQ(host_.status, std::vector<std::string>{kAlreadyChosenText});
  EXPECT_EQ(host_.beeps, 1);
  EXPECT_EQ(Texts(model_.Chosen()), (std::vector<std::string>{"黄金2506", "白银2506", "沪铜2501"}));
  model_.Add({5}, 1);  // before the current entry, which is after the first
  EXPECT_EQ(Texts(model_.Chosen()), (std::vector<std::string>{"黄金2506", "螺纹钢2505", "白银2506", "沪铜2501"}));
  EXPECT_EQ(model_.WorkRows()[5], 2);
  EXPECT_EQ(target_.last.RowOfCode[5], 2);
  // Both indexes refer to the list as it was before the call. The gaps close up, so 白银 moves from
  // row 3 to 2, and a removed code has row 0.
  model_.Remove({0, 3});
  EXPECT_EQ(Texts(model_.Chosen()), (std::vector<std::string>{"螺纹钢2505", "白银2506"}));
  EXPECT_EQ(model_.WorkRows()[2], 0);
  EXPECT_EQ(model_.WorkRows()[3], 2);
  EXPECT_EQ(model_.MoveUp(0), -1);
  EXPECT_EQ(model_.MoveDown(1), -1);
  // With no current entry, the first one is moved, from index 0 to 1.
  EXPECT_EQ(model_.MoveDown(-1), 1);
  EXPECT_EQ(Texts(model_.Chosen()), (std::vector<std::string>{"白银2506", "螺纹钢2505"}));
}

TEST_F(SelectCodesTest, CancelDiscardsEveryChangeAndLetsGoOfTheTable) {
  const TQuoteTableLayout before = List({{1, 1}});
  ASSERT_TRUE(channel::SaveSelFile("Config.dat", before));
  model_.Open("Config.dat", true, &target_);
  EXPECT_EQ(model_.Caption(), "选择抬头");
  model_.SetApplyToAllLists(true);
  model_.Remove({0, 1, 2});
  // Shows that the edits did reach the table, so the reload after cancelling has something to
  // undo.
  EXPECT_GT(target_.previews, 0);
  model_.Cancel();
  const TQuoteTableLayout after = Read("Config.dat");
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(target_.reloads, 1);
  EXPECT_EQ(model_.Target(), nullptr);
  EXPECT_TRUE(host_.infos.empty());
}

TEST_F(SelectCodesTest, AllListsTakeTheColumnsOnlyOnSaveInHeaderMode) {
  TQuoteTableLayout other = List({{0, 1}});
  ASSERT_TRUE(channel::SaveSelFile("1.甲.Sel", other));
  ASSERT_TRUE(channel::SaveSelFile("2.乙.Sel", other));
  // A 100-byte file is too short to be taken as a list and must stay byte for byte as it is. The
  // 40332-byte one below is accepted, and is written back at 40596 bytes once the columns are
  // applied to it.
  folder_.Write("cfg/3.short.Sel", std::string(100, '\x01'));
  std::string older(40332, '\0');
  folder_.Write("cfg/4.older.Sel", older);

  // Checked, then cancelled: nothing else is written.
  model_.Open("1.甲.Sel", true, &target_);
  model_.SetApplyToAllLists(true);
  model_.Remove({1});  // drops 最新价
  model_.Cancel();
  EXPECT_EQ(Read("2.乙.Sel").ColumnOfField[20], 2);
  EXPECT_EQ(fs::file_size(folder_.Path() / "cfg/4.older.Sel"), 40332u);

  // A later code-mode opening starts unchecked and leaves the columns alone.
  model_.Open("1.甲.Sel", false, nullptr);
  EXPECT_FALSE(model_.ApplyToAllLists());
  ASSERT_TRUE(model_.Save());
  EXPECT_EQ(Read("2.乙.Sel").ColumnOfField[20], 2);

  model_.Open("1.甲.Sel", true, nullptr);
  model_.SetApplyToAllLists(true);
  // Index 1 is field 20, which goes to -1 in every list, and field 26 closes up to column 2.
  model_.Remove({1});
  ASSERT_TRUE(model_.Save());
  for (const char* name : {"1.甲.Sel", "2.乙.Sel", "4.older.Sel"}) {
    const TQuoteTableLayout layout = Read(name);
    EXPECT_EQ(layout.ColumnOfField[0], 1) << name;
    EXPECT_EQ(layout.ColumnOfField[20], -1) << name;
    EXPECT_EQ(layout.ColumnOfField[26], 2) << name;
  }
  EXPECT_EQ(Read("2.乙.Sel").RowOfCode[0], 1);  // rows stay
  EXPECT_EQ(fs::file_size(folder_.Path() / "cfg/4.older.Sel"), 40596u);
  EXPECT_EQ(folder_.Read("cfg/3.short.Sel"), std::string(100, '\x01'));
}

TEST_F(SelectCodesTest, HeaderModeDefaultsAndRefusedFileNames) {
  model_.Open("Config.dat", true, nullptr);
  EXPECT_TRUE(model_.Chosen().empty());  // a missing list: no columns
  ASSERT_EQ(model_.Available().size(), 73u);
  EXPECT_EQ(model_.Available()[20].Text, channel::QuoteFieldTitles[20]);
  model_.Defaults();
  ASSERT_EQ(model_.Chosen().size(), 11u);
  EXPECT_EQ(model_.Chosen()[1].Id, 20);

  // A name that leads out of the folder makes the save fail with a message, and no file appears
  // outside.
  model_.Open("..\\..\\evil.Sel", false, nullptr);
  EXPECT_FALSE(model_.Save());
  EXPECT_EQ(host_.infos.back(), kSaveFailedText);
  EXPECT_FALSE(fs::exists(folder_.Path().parent_path() / "evil.Sel"));
}

TEST_F(SelectCodesTest, KindsAndSearchKeepTheCodeOfEachEntry) {
  std::string kind;
  // A group file is a run of 2-byte codes. Code 9999 has no entry in the table and is dropped; the
  // others keep the file's order, not the table's.
  for (uint16_t code : {3, 1, 9999, 6}) kind.append(reinterpret_cast<const char*>(&code), 2);
  folder_.Write("CodeType/金属.Type", kind);
  model_.Open("0.自选.Sel", false, nullptr);
  ASSERT_EQ(model_.Kinds(), (std::vector<std::string>{kAllKinds, "金属"}));
  model_.SelectKind(1);
  EXPECT_EQ(Texts(model_.Available()), (std::vector<std::string>{"白银2506", "沪铝2501", "大豆2505"}));

  // The search looks beyond the selected kind, which holds neither match. Both results read the
  // same, so only the id tells that index 1 is code 4.
  model_.Search("CU");
  ASSERT_EQ(model_.Available().size(), 2u);
  EXPECT_EQ(model_.Available()[0], (TChoice{"沪铜2501", 0}));
  EXPECT_EQ(model_.Available()[1], (TChoice{"沪铜2501", 4}));
  model_.Add({1}, -1);
  ASSERT_TRUE(model_.Save());
  EXPECT_EQ(Read("0.自选.Sel").RowOfCode[4], 1);
  EXPECT_EQ(Read("0.自选.Sel").RowOfCode[0], -1);
}

TEST_F(SelectCodesTest, AGroupFileNamedByTheExtensionAloneKeepsItsWholeName) {
  std::string kind;
  for (uint16_t code : {2, 5}) kind.append(reinterpret_cast<const char*>(&code), 2);
  folder_.Write("CodeType/.Type", kind);
  folder_.Write("CodeType/金属.Type", std::string(2, '\0'));
  EXPECT_EQ(CodeGroupNames(), (std::vector<std::string>{".Type", "金属"}));
  EXPECT_EQ(ReadCodeGroup(".Type"), (std::vector<int32_t>{2, 5}));
  // A pipe in a group file's place holds no reader.
  const std::filesystem::path pipe = folder_.Path() / "CodeType" / "管道.Type";
  // Opening a pipe for reading normally blocks until something opens it for writing, so the read
  // has to return by itself. The list starts with a 1 to show that the empty result came from the
  // call.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::vector<int32_t> codes{1};
  EXPECT_TRUE(test::ReturnsWithoutAWriter(pipe, [&] { codes = ReadCodeGroup("管道"); }));
  EXPECT_TRUE(codes.empty());
  std::filesystem::remove(pipe);
  model_.Open("0.自选.Sel", false, nullptr);
  ASSERT_EQ(model_.Kinds(), (std::vector<std::string>{kAllKinds, ".Type", "金属"}));
  model_.SelectKind(1);
  EXPECT_EQ(Texts(model_.Available()), (std::vector<std::string>{"黄金2506", "螺纹钢2505"}));
}

TEST_F(SelectCodesTest, InstrumentsWithoutChartsFiveToALine) {
  ASSERT_TRUE(channel::SaveSelFile("0.自选.Sel", List({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 5}, {6, 6}, {7, 7}})));
  model_.Open("0.自选.Sel", false, nullptr);
  ASSERT_TRUE(model_.AddNoShow());
  // A tab follows each name except the fifth of a line, which is followed by CR LF; seven names
  // therefore end in a tab.
  EXPECT_EQ(model_.NoShowText(),
            "沪铜2501\t沪铝2501\t黄金2506\t白银2506\t螺纹钢2505\r\n大豆2505\t豆粕2505\t");
  model_.ShowNoShow();
  EXPECT_EQ(host_.infos.size(), 1u);
  ASSERT_TRUE(model_.ClearNoShow());
  EXPECT_EQ(model_.NoShowText(), "");
  // With the list empty no message appears, so the count stays at 1.
  model_.ShowNoShow();
  EXPECT_EQ(host_.infos.size(), 1u);
}

}  // namespace
}  // namespace qerno::quotetable
