// File names as on DOS: shown upper-case and matched without regard to case,
// also where the file system tells case apart.
#pragma once

#include <string>

namespace kelvexro {

// path with its last component (the file name) in upper case; the directory
// part is kept as given.
std::string UpperFileName(const std::string& path);

// The existing file that path names when case is ignored in its last
// component: path itself if it exists, else the first matching entry of its
// directory in name order, else path unchanged.
std::string MatchFileName(const std::string& path);

// The name under which a new version of path is written before it replaces
// path: the same directory and stem, extension ".TMP".
std::string TempFileName(const std::string& path);

}  // namespace kelvexro
