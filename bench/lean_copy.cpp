// The benchmark's baseline: the least a durable rewrite of the game's three
// files can cost. Copies HVSTW.CFG, HVSTWSEC.D8A and HVSTWPOR.DAT of the
// current directory to new files with one large write each, flushes each
// copy to disk and then the directory. Linked statically, like the
// released vexored, so that both start alike.
//
//   lean_copy
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool CopyAndFlush(const char* from, const std::string& to) {
  const int in = open(from, O_RDONLY);
  if (in < 0) return false;
  struct stat st {};
  if (fstat(in, &st) != 0) return false;
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(in, bytes.data() + got, bytes.size() - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  close(in);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return false;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = write(out, bytes.data() + put, bytes.size() - put);
    if (n <= 0) return false;
    put += static_cast<std::size_t>(n);
  }
  const bool synced = fsync(out) == 0;
  return close(out) == 0 && synced;
}

}  // namespace

int main() {
  for (const char* name : {"HVSTW.CFG", "HVSTWSEC.D8A", "HVSTWPOR.DAT"}) {
    if (!CopyAndFlush(name, std::string(name) + ".lean")) {
      std::perror(name);
      return 1;
    }
  }
  const int dir = open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
