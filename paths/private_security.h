#pragma once
#include <windows.h>

// The descriptor of the private target directory. Full control for SYSTEM,
// Administrators and the owner, inherited by every file and directory below;
// nothing for anyone else and nothing inherited from the folder above, which
// every process of the user can write to.
inline constexpr wchar_t private_directory_sddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";

// For an elevated process the owner is Administrators, not the token's
// default owner: were that the user's own account, "owner" would grant every
// non-elevated process of the user. A high mandatory label with no-write-up,
// inherited below, keeps those processes from writing in it as well.
inline constexpr wchar_t elevated_private_directory_sddl[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)S:(ML;OICI;NW;;;HI)";

// The descriptor for this process, built on the first call from whether its
// token is elevated; null when the system cannot build it. It lives as long
// as the process.
PSECURITY_DESCRIPTOR private_directory_descriptor();

// The descriptor for either case, newly built (LocalFree releases it).
PSECURITY_DESCRIPTOR build_private_directory_descriptor(bool elevated);

bool process_is_elevated();

// Whether the object of `handle` has the owner, DACL and mandatory label
// that the object of `reference` has, as the system reports them (both
// opened with READ_CONTROL). With a reference made with the private
// descriptor, this tells a directory this program made from one made by
// anyone else, whatever the file system keeps of a descriptor.
bool has_same_descriptor(HANDLE handle, HANDLE reference);
