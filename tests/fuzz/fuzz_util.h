// Helpers shared by the libFuzzer targets: the stop on a broken invariant, and a flag that keeps crash inputs in the
// directory the fuzzer was started from even while a target works in a
// game directory of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

// Names the broken invariant and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

// libFuzzer writes a crashing input to the current directory unless told
// otherwise; a target that moves into a game directory of its own would
// lose it there. Adds -artifact_prefix=<start directory>/ to the fuzzer's
// arguments when none is given. Call from LLVMFuzzerInitialize.
inline void KeepArtifactsInStartDirectory(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::string((*argv)[i]).rfind("-artifact_prefix=", 0) == 0) return;
  }
  static std::string flag =
      "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

}  // namespace fuzz
