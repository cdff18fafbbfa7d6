// The program a splash test packs: window_child MODE MS CODE
//   window   shows a visible window of the class "FeldroTestChildWindow" at
//            once and keeps it for MS milliseconds
//   none     shows no window and waits MS milliseconds
// then ends with CODE.
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 4) {
    return 64;
  }
  const std::wstring mode = arguments[1];
  const DWORD wait_ms = static_cast<DWORD>(std::wcstoul(arguments[2], nullptr, 10));
  const int code = static_cast<int>(std::wcstol(arguments[3], nullptr, 10));
  if (mode == L"window") {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"FeldroTestChildWindow";
    RegisterClassW(&window_class);
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"child", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        10, 10, 200, 100, nullptr, nullptr, instance, nullptr);
    const ULONGLONG end = GetTickCount64() + wait_ms;
    while (window != nullptr && GetTickCount64() < end) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  } else {
    Sleep(wait_ms);
  }
  return code;
}
