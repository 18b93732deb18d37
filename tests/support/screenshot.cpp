/*
 * Renders a widget into a pixmap and writes it as a PNG, creating the target folder first when it
 * is missing.
 */
#include "support/screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace qerno::test {

bool SaveScreenshot(QWidget& widget, const QString& name) {
  QDir folder(QCoreApplication::applicationDirPath() + "/../screenshots");
  if (!folder.exists() && !folder.mkpath(".")) return false;
  return widget.grab().save(folder.filePath(name + ".png"));
}

}  // namespace qerno::test
