#pragma once
#include <QString>

class QWidget;

namespace qerno::test {

// Saves what the widget paints to <build>/screenshots/<name>.png for review; true when
// written.
bool SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace qerno::test
