// A commit record: the list of file changes that reach the disk together or
// not at all. Every new file is first complete under a temporary name and
// flushed; then the record naming each change is put on the disk; then the
// changes are made and the record goes. A record that is on the disk is
// complete (it is written under a temporary name, checked by its own
// checksum and renamed into place), and carrying it out again after a kill
// at any point gives the same files as carrying it out once: a start that
// finds one finishes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

// One change of a commit record.
struct CommitStep {
  enum class Kind : char {
    kReplace = 'R',        // rename `name` over `target`
    kMove = 'M',           // delete `target`, then rename `name` to it
    kDelete = 'D',         // delete the file `name`
    kAppend = 'A',         // append `data` to the text file `name`
    kInstallFolder = 'I',  // the folder `name` takes the place of `target`
    kRemoveFolder = 'X',   // remove the folder `name` and what it holds
  };
  Kind kind = Kind::kReplace;
  std::string name;
  std::string target;
  // kAppend: the file's length with its end mark cut, and the bytes from
  // there to its end (a Ctrl-Z and what follows it) when the record was
  // made, so that an append already made, or made in part, is seen.
  std::uint64_t before = 0;
  std::string tail;
  std::string data;
};

class CommitRecord {
 public:
  void AddReplace(const std::string& temp_name, const std::string& target);
  // As AddReplace, for a work file that may be missing for a moment: the
  // old file is deleted before the rename. Renaming a file over another
  // makes some file systems write the new file out at once; the game's own
  // files are replaced that way, work files need not be.
  void AddMove(const std::string& temp_name, const std::string& target);
  void AddDelete(const std::string& name);
  // Measures the text file `name` now (its length, and a Ctrl-Z end mark in
  // its last 128 bytes, which the append cuts) and adds the append of
  // `data`. Nothing is added for empty data.
  IoStatus AddAppend(const std::string& name, const std::string& data);
  void AddInstallFolder(const std::string& folder, const std::string& target);
  void AddRemoveFolder(const std::string& folder);

  // Free text kept with the record, for whoever finishes it (the driver
  // keeps the name of the log that reports a finished commit there).
  std::string note;

  const std::vector<CommitStep>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }

  // The record's bytes, ending in a checksum line.
  std::string Encode() const;
  // False for bytes that are not a whole record with a matching checksum.
  static bool Decode(const std::string& bytes, CommitRecord* record);

  // Puts the record on the disk as `name`: built under a temporary name,
  // flushed, renamed into place and its directory flushed.
  IoStatus Write(const std::string& name) const;
  // Reads the record `name`. `*found` is false when there is none. A file
  // that is there but is not a whole record fails with error 106.
  static IoStatus Read(const std::string& name, CommitRecord* record,
                       bool* found);

  // Makes every change that is not made yet, in order, then puts the
  // directories and files it changed on the disk. A rename refused because
  // a file is in use is tried again until `retry` has passed.
  IoStatus Apply(std::chrono::milliseconds retry) const;

 private:
  void Add(CommitStep::Kind kind, const std::string& name,
           const std::string& target);

  std::vector<CommitStep> steps_;
};
