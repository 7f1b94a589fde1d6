// Case-blind file names.
#include "filenames.h"

#include <filesystem>
#include <system_error>

namespace kelvexro {

namespace {

namespace fs = std::filesystem;

// Changes just the bytes a to z, whatever the locale, so other bytes, such as those of a
// multi-byte character, pass through and names that differ in accented letters' case do not match.
std::string AsciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

// Both separators count on each platform. Without one the name starts at 0; a path that ends in
// one has an empty name and yields path.size().
std::size_t NameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string UpperFileName(const std::string& path) {
  const std::size_t start = NameStart(path);
  return path.substr(0, start) + AsciiUpper(path.substr(start));
}

std::string MatchFileName(const std::string& path) {
  std::error_code ec;
  if (fs::exists(fs::path(path), ec)) return path;
  const std::size_t start = NameStart(path);
  const std::string dir = start == 0 ? std::string(".") : path.substr(0, start);
  const std::string wanted = AsciiUpper(path.substr(start));
  std::string best;
  // A directory that cannot be opened or read on sets ec instead of throwing; the loop then ends
  // and the best match so far still counts.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Directory order is unspecified, so keeping the smallest name makes the choice repeatable.
    if (AsciiUpper(name) == wanted && (best.empty() || name < best)) {
      best = name;
    }
  }
  return best.empty() ? path : path.substr(0, start) + best;
}

std::string TempFileName(const std::string& path) {
  const std::size_t start = NameStart(path);
  const std::size_t dot = path.find_last_of('.');
  // A dot before the name belongs to a directory: in "out.d/LIST" the dot at 3 lies before the
  // start at 6, so the result is "out.d/LIST.TMP".
  const std::size_t stem_end =
      dot == std::string::npos || dot < start ? path.size() : dot;
  return path.substr(0, stem_end) + ".TMP";
}

}  // namespace kelvexro
