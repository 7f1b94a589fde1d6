// The per-system hooks of the file layer (files_posix.cpp /
// files_windows.cpp), for the platform layer's own files only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files.h"

// Puts the written content of an open stream on the disk.
IoStatus SyncStream(std::FILE* stream, const std::string& name);
// Sets the position of an open stream with a 64-bit offset ('long' is 32
// bits on Windows).
IoStatus SeekStream(std::FILE* stream, std::uint64_t offset,
                    const std::string& name);
// Maps the system's own error code (errno here, GetLastError() on Windows),
// as std::system_category() carries it, to a DOS error number.
int DosErrorFromSystemCode(int code);
// True where the file system itself ignores the case of names, so that no
// directory needs to be searched for a case variant.
bool FileSystemIgnoresCase();
// Renames `from` over `to` in one step; with kDisk the rename is on the
// disk before the call returns.
IoStatus ReplaceByRename(const std::string& from, const std::string& to,
                         Durability durability = Durability::kDisk);
// Makes `to` a hard link of `from`; fails where the file system has none.
IoStatus HardLinkFile(const std::string& from, const std::string& to);
// True when a rename that failed with the DOS error `number` may succeed
// later: on Windows, a file that another program holds open.
bool RenameFailureMayPass(int number);
