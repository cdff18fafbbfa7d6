#pragma once
#include <windows.h>

// Full control for SYSTEM, Administrators and the owner, inherited by every
// file and directory below; nothing for anyone else and nothing inherited
// from the folder above, which every process of the user can write to.
inline constexpr wchar_t private_directory_sddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";

// Security attributes with that descriptor, built on the first call; null
// when the system cannot build it.
SECURITY_ATTRIBUTES* private_directory_attributes();
