#pragma once
// Printing of chart pictures: the black-and-white print command turns a chart picture by
// 90 degrees so that a wide chart fills a portrait page and prints it stretched.
#include <QImage>
#include <QRect>
#include <functional>

class QPainter;
class QPrinter;

namespace qerno::charts {

// The picture's rows in device-independent form (24 bits, bottom row first, each row
// padded to 4 bytes) drawn stretched to (x, y, width, height) of the target.
void DrawBitmapStretched(QPainter& target, int x, int y, const QImage& image, int height, int width);

// Any picture Qt can decode, turned 90 degrees counter-clockwise; a null image when
// there is nothing to turn.
QImage RotateBitmap90(const QImage& source);

enum class TPrintOutcome { Printed, Cancelled, Failed };

// Where the picture goes on a page: its whole width, its whole height or the top half.
QRect PrintTarget(const QRect& page, bool halfPage);

// Asks `confirm` (the print dialog) and prints the picture on one page. A cancelled
// dialog and a printer that cannot start are told apart from a printed page.
TPrintOutcome PrintBitmap(const QImage& image, bool halfPage, QPrinter& printer,
                          const std::function<bool(QPrinter&)>& confirm);

}  // namespace qerno::charts
