// Fuzz target: the dump tool's whole run over arbitrary bytes as the port
// file. The overflow report's wait reads an empty standard input, so it
// never blocks; console output is discarded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "console.h"
#include "dofile.h"

namespace {

std::filesystem::path work_dir;

void RemoveWorkDir() {
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static_cast<void>(argc);
  static_cast<void>(argv);
  if (std::freopen("/dev/null", "rb", stdin) == nullptr) std::abort();
  kelvexro::Console.out = std::fopen("/dev/null", "wb");
  kelvexro::Console.err = kelvexro::Console.out;
  if (kelvexro::Console.out == nullptr) std::abort();
  std::random_device random;
  work_dir = std::filesystem::temp_directory_path() /
             ("kelvexro-fuzz-" + std::to_string(random()));
  std::filesystem::create_directories(work_dir);
  std::atexit(RemoveWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string port = (work_dir / "HVSTWPOR.DAT").string();
  std::FILE* f = std::fopen(port.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const int code =
      kelvexro::DumpToList(port, (work_dir / "KELTEMP.DAT").string());
  // Only the exit codes of a run exist; anything else is a fault.
  if (code != kelvexro::kExitDone && code != kelvexro::kExitNotRecordFile &&
      code != kelvexro::kExitCannotOpen) {
    std::abort();
  }
  return 0;
}
