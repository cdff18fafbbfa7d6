#pragma once
#include <windows.h>
#include <winternl.h>

// The ntdll calls, statuses and information classes of the file system
// that not every toolchain's winternl.h declares; ntdll has exported these
// calls since the first Windows NT.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc_routine,
                                               PVOID apc_context, PIO_STATUS_BLOCK status_block,
                                               PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS information_class,
                                               BOOLEAN return_single_entry, PUNICODE_STRING file_name,
                                               BOOLEAN restart_scan);
extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status_block, PVOID information,
                                               ULONG length, FILE_INFORMATION_CLASS information_class);

// Values of ntstatus.h, which clashes with windows.h.
inline constexpr NTSTATUS status_buffer_overflow = static_cast<NTSTATUS>(0x80000005);
inline constexpr NTSTATUS status_no_more_files = static_cast<NTSTATUS>(0x80000006);
inline constexpr NTSTATUS status_object_name_collision = static_cast<NTSTATUS>(0xC0000035);
inline constexpr NTSTATUS status_object_name_not_found = static_cast<NTSTATUS>(0xC0000034);
inline constexpr NTSTATUS status_object_path_not_found = static_cast<NTSTATUS>(0xC000003A);
inline constexpr NTSTATUS status_not_a_directory = static_cast<NTSTATUS>(0xC0000103);
inline constexpr NTSTATUS status_no_memory = static_cast<NTSTATUS>(0xC0000017);

inline constexpr FILE_INFORMATION_CLASS file_rename_information = static_cast<FILE_INFORMATION_CLASS>(10);
// FileDispositionInformationEx (Windows 10 1809 on) and two of its flags.
inline constexpr FILE_INFORMATION_CLASS file_disposition_information_ex = static_cast<FILE_INFORMATION_CLASS>(64);
inline constexpr ULONG file_disposition_delete = 0x1;
inline constexpr ULONG file_disposition_ignore_readonly_attribute = 0x10;

// What IO_STATUS_BLOCK.Information says an open did (FILE_CREATED in wdm.h).
inline constexpr ULONG_PTR file_was_created = 2;
