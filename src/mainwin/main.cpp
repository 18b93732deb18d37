// The program qerno.
#include <QApplication>

#include "mainwin/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return qerno::mainwin::ProgramMain(QApplication::arguments());
}
