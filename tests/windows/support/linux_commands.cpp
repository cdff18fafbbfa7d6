#include "tests/windows/support/linux_commands.h"

#include <stdexcept>

#include "tests/windows/support/process.h"

namespace {

std::wstring unix_path(const std::wstring& path) {
  if (path.rfind(L"Z:\\", 0) != 0) {
    throw std::runtime_error("a Linux link needs paths on drive Z:");
  }
  std::wstring result = path.substr(2);
  for (wchar_t& unit : result) {
    unit = unit == L'\\' ? L'/' : unit;
  }
  return result;
}

}  // namespace

// Under load Wine now and then fails to start a program (a Linux one
// included); the link is made again then, a few times.
void make_linux_link(const std::wstring& target, const std::wstring& link) {
  process_options options;
  options.application = L"Z:\\bin\\ln";
  options.command_line = L"ln -s " + unix_path(target) + L" " + unix_path(link);
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      run_process(options);
    } catch (const std::runtime_error&) {
    }
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return;
    }
    Sleep(100);
  }
  throw std::runtime_error("ln made no link");
}

void remove_with_linux_rm(const std::wstring& path) {
  process_options options;
  options.application = L"Z:\\bin\\rm";
  options.command_line = L"rm -rf -- " + unix_path(path);
  run_process(options);
}
