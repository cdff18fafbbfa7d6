// The entry point of the kit's launcher and of the launcher the tests start
// as it: the run with the system's own calls.
#include <windows.h>

#include "launcher/run.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return run_launcher({});
}
