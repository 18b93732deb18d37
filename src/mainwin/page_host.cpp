#include "mainwin/page_host.h"

#include <QPainter>

#include <algorithm>

#include "mainwin/pages/module_widget.h"
#include "mainwin/pages/page_geometry.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "platform/ui/plain_text.h"

namespace qerno::mainwin {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Red is the low byte: 0x0000FF gives (255, 0, 0).
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

TPageHost::TPageHost(TPageSystem& pages, QWidget* parent) : QWidget(parent), pages_(pages) {
  // paintEvent fills the whole rectangle itself.
  setAutoFillBackground(false);
}

void TPageHost::PlaceModules() {
  std::vector<std::pair<TModuleWidget*, QRect>> shown;
  TMyPanel* page = pages_.CurrentPage;
  if (page && page->Visible && page->ChildCount() > 0) {
    CollectBoxes(*page, PageArea(), [&](TPageModule& module, QRect box) {
      if (auto* own = dynamic_cast<TModuleWidget*>(&module)) shown.emplace_back(own, box);
    });
  }
  // Starts at the form and not at the page, so widgets left from other pages are found. When the
  // page is hidden or empty the list is empty too, and the widgets of all pages are hidden.
  HideAll(pages_.Form(), shown);
  for (const auto& [own, box] : shown) {
    QWidget* widget = own->ModuleWidget(this);
    widget->setGeometry(box);
    widget->show();
  }
}

void TPageHost::resizeEvent(QResizeEvent*) {
  // The page fills the area below the caption: its panels take their shares of that.
  if (OnResize) OnResize(PageArea().width(), PageArea().height());
  // Comes after the handler so that the boxes follow any panel sizes it has changed.
  PlaceModules();
}

void TPageHost::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  TMyPanel* page = pages_.CurrentPage;
  // A switch to a name no page carries leaves the last page current but hidden.
  if (!page || !page->Visible) return;
  if (page->ChildCount() == 0) {
    const QString caption = Q(page->Caption);
    QFont font = p.font();
    // The layout is computed twice: the font size depends on the window width alone, but the text
    // can be measured only once that font is set. The first call passes a text width of 0 and is
    // used just for the size, the second centres the caption.
    const TCaptionLayout probe = EmptyPageCaptionLayout(width(), height(), 0);
    // Windows narrower than 50 pixels give 0 points, which QFont doesn't accept.
    font.setPointSize(std::max(1, probe.fontPoints));
    p.setFont(font);
    const int textWidth = p.fontMetrics().horizontalAdvance(caption);
    const TCaptionLayout at = EmptyPageCaptionLayout(width(), height(), textWidth);
    p.setPen(Qt::yellow);
    // drawText expects the baseline; adding the ascent makes at.y the top of the text.
    p.drawText(at.x, at.y + p.fontMetrics().ascent(), caption);
    return;
  }
  // Until every display module has landed, the placeholders alone would not say which
  // page is up.
  p.setPen(QColor(0xC0, 0xC0, 0xC0));
  p.drawText(QRect(4, 0, width() - 8, CaptionHeight()), Qt::AlignLeft | Qt::AlignVCenter, Q(page->Caption));
  CollectBoxes(*page, PageArea(), [&](TPageModule& module, QRect box) {
    if (auto* nested = dynamic_cast<TMyPanel*>(&module)) {
      if (nested->BorderWidth > 0) {
        p.setPen(FromBgr(nested->BorderColor));
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so it
        // is shrunk to keep the border inside the box.
        p.drawRect(box.adjusted(0, 0, -1, -1));
      }
      // A panel the page editing made waits for its module with a hint.
      if (nested->ChildCount() == 0 && !nested->Caption.empty()) {
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, platform::ShownText(Q(nested->Caption)));
      }
      return;
    }
    if (module.Kind() == kKindSplitter) {
      const TModuleLayout* layout = LayoutOf(module);
      // The stored colour has red in the low byte as well; a splitter without a layout gets the
      // same grey as one without a "color" entry.
      p.fillRect(box, FromBgr(static_cast<uint32_t>(layout ? layout->Settings.ReadInteger("color", 0xC0C0C0)
                                                           : 0xC0C0C0)));
      return;
    }
    if (dynamic_cast<TModuleWidget*>(&module)) return;  // it paints itself
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawRect(box.adjusted(1, 1, -2, -2));
    p.setPen(Qt::yellow);
    p.drawText(box, Qt::AlignCenter, Q(module.ClassName()));
  });
}

void TPageHost::CollectBoxes(TMyPanel& panel, QRect area, const std::function<void(TPageModule&, QRect)>& fn) {
  AlignModules(panel, {area.left(), area.top(), area.width(), area.height()},
               [&](TPageModule& module, const TBox& box) {
                 fn(module, QRect(box.Left, box.Top, box.Width, box.Height));
               });
}

// Ignores the Visible flag of panels, since the widgets to hide sit mostly on pages that are
// already switched off. Panels are only descended into.
void TPageHost::HideAll(TMyPanel& panel, const std::vector<std::pair<TModuleWidget*, QRect>>& keep) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      HideAll(*nested, keep);
      continue;
    }
    auto* own = dynamic_cast<TModuleWidget*>(&child);
    if (!own) continue;
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const auto& k) { return k.first == own; });
    if (!kept) own->ModuleWidget(this)->hide();
  }
}

}  // namespace qerno::mainwin
