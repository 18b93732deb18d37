#pragma once
// The figures the floating hint window shows beside a main chart: a bar's prices,
// volume and change on K-line charts, a minute's price and volume on intraday charts.
#include <cstdint>
#include <string>
#include <vector>

namespace qerno::charts {

struct THintRow {
  std::string Label;
  std::string Value;
  uint32_t Color;  // of the value, 0x00BBGGRR
};

struct THintPanel {
  std::string Title;
  std::vector<THintRow> Rows;
};

// Bar `bar` of the bars the chart draws (CurrentBarTable) on a chart of period kind `kind` (5: short periods, which have
// no settlement row).
THintPanel BarInfo(int codeIndex, int32_t bar, int kind);
// Axis minute `minute` of the intraday data.
THintPanel MinuteInfo(int codeIndex, int32_t minute);

// The floating hint window of a main chart as a model: its place on the screen, its
// size, whether the user locked it where it is, and a drag of its title strip.
// Coordinates are screen pixels. The Qt window (TEGHintForm) only shows this.
class THintWindowModel {
 public:
  static constexpr int32_t kWidth = 60;
  static constexpr int32_t kTitleHeight = 14;
  static constexpr int32_t kRowPitch = 24;       // label to label
  static constexpr int32_t kFirstLabelTop = 20;  // the value sits 12 px below its label

  // Fills the window with a bar (K-line charts) or a minute panel and sizes it: 150 px
  // high for minutes, for bars 200 on short periods (kind 5) and 220 otherwise.
  void ShowBarInfo(THintPanel panel, int kind);
  void ShowMinuteInfo(THintPanel panel);
  // Shows a hidden window: a locked one where it is, any other at `besideX`, `besideY`.
  // A window already shown stays where it is.
  void Show(int32_t besideX, int32_t besideY);
  void Close();

  // Mouse on the title strip, in screen pixels.
  void TitlePress(int32_t x, int32_t y);
  void TitleMove(int32_t x, int32_t y);
  void TitleRelease();
  void TitleDoubleClick();
  // Of the title strip (0x00BBGGRR): $FFFF00 locked, red not.
  uint32_t TitleColor() const { return Locked ? 0xFFFF00 : 0x0000FF; }

  THintPanel Panel;
  std::string Hint;  // the instrument's display name, trimmed
  int32_t X = 0, Y = 0;
  int32_t Width = kWidth, Height = 300;
  bool Visible = false;
  bool Locked = false;
  bool Dragging = false;

 private:
  int32_t dragX_ = 0, dragY_ = 0;
};

}  // namespace qerno::charts
