#include "text/error_text.h"

#include <winternl.h>

wchar_t* system_error_text(DWORD code, WORD language) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a
  // pointer to the text the system allocated.
  const DWORD length = FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) {
    LocalFree(text);
    return nullptr;
  }
  return text;
}

wchar_t* system_error_text_of_status(NTSTATUS status, WORD language) {
  return system_error_text(RtlNtStatusToDosError(status), language);
}
