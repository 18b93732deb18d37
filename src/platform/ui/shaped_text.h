#pragma once
// Texts laid out once and drawn again from their glyphs. A view that follows a live
// stream writes the same few texts (prices, times, captions, scale labels) in the same
// faces at every paint, and QPainter shapes a text afresh at each measurement and each
// drawText: the shaping was most of such a paint. GUI thread only.
#include <QString>
#include <cstdint>

class QFont;
class QPainter;

namespace qerno::platform {

// QFontMetrics of the painter's font on its device: horizontalAdvance(text), remembered
// per face and resolution.
int ShapedTextWidth(QPainter& p, const QString& text);
// The same in another face on the painter's device.
int ShapedTextWidth(QPainter& p, const QFont& font, const QString& text);
// p.drawText(x, baseline, text): the same glyphs at the same places, the text laid out
// once per face, resolution and direction. On a plain ground of an image (one colour under
// all of the text) a text drawn there before in the same pen is copied from the pixels
// kept of it, the same pixels its glyphs give.
void DrawShapedText(QPainter& p, int x, int baseline, const QString& text);
// Texts laid out or measured since the program started (a test counts what a paint
// shaped).
uint64_t ShapedTextCount();
// Texts whose pixels were kept since the program started.
uint64_t ShapedTextPixelsDrawn();

}  // namespace qerno::platform
