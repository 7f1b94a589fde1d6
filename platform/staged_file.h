// A new version of a whole file, held in memory from the step that makes it
// until the night's commit writes it under a temporary name.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class StagedFile {
 public:
  // The file's new content; a later Set replaces an earlier one.
  void Set(std::vector<std::uint8_t> bytes) {
    bytes_ = std::move(bytes);
    staged_ = true;
  }
  bool staged() const { return staged_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  void Reset() {
    bytes_.clear();
    staged_ = false;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool staged_ = false;
};
