// The program qerno.
#include "mainwin/startup.h"

int main(int argc, char** argv) {
  // Built first, so that it outlives ProgramMain, whose result is the exit code.
  qerno::mainwin::TApplication application(argc, argv);
  return qerno::mainwin::ProgramMain(application);
}
