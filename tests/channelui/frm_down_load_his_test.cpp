/*
 * Walks the history download dialog from choosing instruments to withdrawing their requests. It
 * fills the global code table, moves entries between the source and target lists, starts a
 * download and watches the shared PendingRequests queue. The queue takes fewer requests than there
 * are chosen instruments, so the dialog has to go on feeding it from the event loop as room
 * appears.
 */
#include "quotechannel/ui/frm_down_load_his.h"

#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/store/quote_records.h"
#include "widget_support.h"

namespace qerno::channel {
namespace {

using test::SaveScreenshot;
using test::Settle;
using test::WaitEvents;

TEST(TfrmDownLoadHis, ChoosesInstrumentsAndQueuesTheirHistory) {
  ResetRequestQueue();
  ResetRequestState();
  const char* names[] = {"螺纹钢", "沪铜", "沪铝", "黄金", "白银", "豆粕", "玉米", "白糖",
                         "棉花",   "橡胶", "燃油", "铁矿", "焦炭", "甲醇", "纸浆"};
  for (int i = 0; i < 15; ++i) {
    // Clears the whole entry first, so that fields not set here keep nothing from an earlier test.
    std::memset(&CodeTable[static_cast<size_t>(i)], 0, sizeof(TCodeEntry));
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    platform::StoreFixedField(CodeTable[static_cast<size_t>(i)].Code, 6, "a" + std::to_string(24050 + i));
    QERNO_FALSE_RESTRICT_END
    platform::StoreFixedField(CodeTable[static_cast<size_t>(i)].Name, 251, platform::Utf8ToGbk(names[i]), true);
  }
  CodeCount = 15;

  TfrmDownLoadHis dialog;
  dialog.show();
  Settle();
  auto* source = dialog.findChild<QListWidget*>("LstboxSrc");
  auto* target = dialog.findChild<QListWidget*>("ListBox2");
  auto* kind = dialog.findChild<QComboBox*>("cboxLineType");
  auto* progress = dialog.findChild<QProgressBar*>("ProgressBar1");
  ASSERT_TRUE(source && target && kind && progress);
  EXPECT_EQ(dialog.windowTitle(), "历史数据下载");
  ASSERT_EQ(source->count(), 15);
  EXPECT_EQ(source->item(0)->text(), "a24050   螺纹钢");
  EXPECT_EQ(kind->currentText(), "日线");  // the first kind once shown

  // Everything chosen, one instrument twice: listed once.
  source->selectAll();
  dialog.findChild<QPushButton*>("Button1")->click();
  source->clearSelection();
  source->item(3)->setSelected(true);
  // Row 3 already went to the target list with Button1, so this double-click must leave the count
  // at 15.
  emit source->itemDoubleClicked(source->item(3));
  EXPECT_EQ(target->count(), 15);
  target->item(14)->setSelected(true);
  dialog.findChild<QPushButton*>("Button2")->click();
  EXPECT_EQ(target->count(), 14);
  target->clearSelection();
  target->scrollToTop();
  Settle();
  EXPECT_TRUE(SaveScreenshot(dialog, "frm_down_load_his"));

  // Fourteen instruments: eleven wait in the queue, the rest follow as it empties.
  kind->setCurrentIndex(1);
  dialog.findChild<QPushButton*>("Button3")->click();
  EXPECT_EQ(PendingRequests.size(), kMaxPendingRequests);
  // Progress counts requests that were queued, not answered: 11 of 14 while the queue is full.
  EXPECT_EQ(progress->value(), 11);
  EXPECT_EQ(progress->maximum(), 14);
  // Emptying the queue by hand plays the part of sending. WaitEvents then runs the event loop, in
  // which the dialog adds the remaining 14 - 11 = 3.
  PendingRequests.clear();
  ASSERT_TRUE(WaitEvents([&] { return progress->value() == 14; }, 15000));
  EXPECT_EQ(PendingRequests.size(), 3u);
  EXPECT_EQ(PendingRequests.front().Request.Type, 22);

  // 取消下载 withdraws what still waits.
  dialog.findChild<QPushButton*>("Button4")->click();
  EXPECT_TRUE(PendingRequests.empty());
  // Queue and code table are global, so later tests must not find this one's requests or
  // instruments.
  ResetRequestQueue();
  CodeCount = 0;
}

}  // namespace
}  // namespace qerno::channel
