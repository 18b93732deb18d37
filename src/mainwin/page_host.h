#pragma once
// TPageHost: the main window's central widget, which paints the page shown and places the
// widgets of the modules that bring their own. Internal to the main window's files.
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace qerno::mainwin {

class TModuleWidget;
class TMyPanel;
class TPageModule;
class TPageSystem;

// Paints the page shown: an empty page shows its name in yellow on black; the modules of
// later subsystems that are placeholders show their kind, one box each.
class TPageHost : public QWidget {
 public:
  TPageHost(TPageSystem& pages, QWidget* parent);

  // The page resize handler of the page shown.
  std::function<void(int width, int height)> OnResize;
  // The room the page shown fills (below the caption line).
  QSize PageSize() const { return PageArea().size(); }
  QRect PageRect() const { return PageArea(); }

  // Puts the widgets of modules that bring their own over their boxes on the page shown
  // and hides those of the other pages.
  void PlaceModules();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  int CaptionHeight() const { return fontMetrics().height() + 4; }
  QRect PageArea() const { return rect().adjusted(0, CaptionHeight(), 0, 0); }

  // Every visible module and nested panel below a panel with its box, each placed by its
  // stored alignment and size.
  void CollectBoxes(TMyPanel& panel, QRect area, const std::function<void(TPageModule&, QRect)>& fn);

  void HideAll(TMyPanel& panel, const std::vector<std::pair<TModuleWidget*, QRect>>& keep);

  TPageSystem& pages_;
};

}  // namespace qerno::mainwin
