// The Windows API, included the one way the platform layer's Windows files
// need it: without the rarely used parts, without the min/max macros and
// without the one name that clashes with ours.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// winnt.h names an enumerator IgnoreError, the name of our own discard of
// a failure (platform/files.h); the enumerator is renamed here.
#define IgnoreError WinNtIgnoreError
#include <windows.h>
// The NT calls of ntdll.dll that kernel32.dll has no word for (a folder's
// file system), after <windows.h>, which they build on.
#include <winternl.h>
#undef IgnoreError
