// The program qerno: the main block of the main window, with the display modules of the
// later subsystems registered with the page loader first.
#include "mainwin/startup.h"
#include "quotetable/ui/prices_grid_module.h"

int main(int argc, char** argv) {
  qerno::mainwin::TApplication application(argc, argv);
  qerno::quotetable::RegisterQuoteTableModules();
  return qerno::mainwin::ProgramMain(application);
}
