// show_run_level FILE: what Windows reads from the application manifest of
// FILE (its resource 1) through an activation context, for the host tests
// of packed executables: the requested run level (0 unspecified, 1 as
// invoker, 2 highest available, 3 require administrator), whether UI access
// is asked, and the long-path setting, one line each.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: show_run_level FILE\n", stderr);
    return 2;
  }
  ACTCTXW description = {};
  description.cbSize = sizeof description;
  description.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  description.lpSource = argv[1];
  description.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE context = CreateActCtxW(&description);
  if (context == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "no activation context: error %lu\n", GetLastError());
    return 1;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T needed = 0;
  if (!QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &needed)) {
    std::fprintf(stderr, "no run level: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("run level: %d\nui access: %lu\n", static_cast<int>(level.RunLevel), level.UiAccess);
  wchar_t setting[64] = {};
  SIZE_T written = 0;
  if (QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware",
                           setting, sizeof setting / sizeof setting[0], &written)) {
    std::printf("long path aware: %ls\n", setting);
  } else {
    std::printf("long path aware: (error %lu)\n", GetLastError());
  }
  ReleaseActCtx(context);
  return 0;
}
