/*
 * Exits early when a display is missing, otherwise creates the form and returns Run's result as
 * exit status.
 */
#include <cstdio>

#include "controls/application.h"
#include "controls/display.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  using namespace vorrelind;
  // Runs before TApplication is constructed, so failure needs only stderr.
  if (const auto missing = missingDisplay(DisplayEnvironment::current())) {
    std::fprintf(stderr, "vorrelind: %s\n", missing->c_str());
    return 1;
  }
  TApplication Application(argc, argv);
  Application.CreateForm<TForm1>();
  return Application.Run();
}
