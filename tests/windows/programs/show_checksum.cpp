// show_checksum FILE: prints the image checksum FILE's header holds and the
// one Windows' own imagehlp computes over it, as "header=0xH computed=0xC".
// Exit status 1 when imagehlp cannot read the file.
#include <windows.h>
#include <imagehlp.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: show_checksum FILE\n", stderr);
    return 2;
  }
  DWORD header = 0;
  DWORD computed = 0;
  if (MapFileAndCheckSumW(argv[1], &header, &computed) != CHECKSUM_SUCCESS) {
    std::fputs("show_checksum: imagehlp cannot read the file\n", stderr);
    return 1;
  }
  std::printf("header=0x%08lX computed=0x%08lX\n", static_cast<unsigned long>(header),
              static_cast<unsigned long>(computed));
  return 0;
}
