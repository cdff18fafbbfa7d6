// The process's entry point, in place of the mingw-w64 runtime's start-up
// code, which brings some 8 KB into every packed program for what the
// launcher does not use: the runtime's own argument parsing, TLS callbacks,
// pseudo-relocations (a static program has none), and its exception
// handler set-up. What of it the launcher needs is done here: the
// application type its abort() tells itself by, the static constructors,
// and the exit with wWinMain's status through the runtime, so that its
// exit handlers run and its streams are flushed. msvcrt.dll initialises
// itself when it is loaded, as before.
#include <windows.h>

#include <cstdlib>

extern "C" {
// The runtime's application type: a GUI program's, as the start-up of a
// -mwindows program sets it (the packer's --console changes only the
// subsystem, as before).
void __cdecl __set_app_type(int type);
// The static constructors, between the count (or -1) the linker script
// puts first and a null: run from the last, as the runtime runs them.
extern void (*__CTOR_LIST__[])();
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int);

namespace {

constexpr int gui_application = 2;

void run_static_constructors() {
  size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) {
    ++count;
  }
  for (size_t index = count; index >= 1; --index) {
    __CTOR_LIST__[index]();
  }
}

}  // namespace

extern "C" DWORD WINAPI launcher_entry(void*) {
  __set_app_type(gui_application);
  run_static_constructors();
  // The runtime passes this on to ExitProcess, and the status keeps all 32 bits.
  std::exit(wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT));
}
