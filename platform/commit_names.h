// What a commit record may name: the files of the game and the commit's own
// names, nothing else. A record is a file in the game's folder that anyone
// who may write there can make, checksum and all, and a start carries it
// out without asking: whatever it named outside the game would be deleted,
// replaced or written to with the rights of whoever runs VEXORED (root, from
// a scheduler). So every reader of a record asks here first, and a record
// that names anything else is refused whole, as a damaged one is.
#pragma once

#include <string>
#include <vector>

#include "platform/commit.h"
#include "platform/files.h"

// The words of the refusal of a record that names a file outside the game.
constexpr const char* kOutsideTheGameText =
    "a file outside the game; nothing of the record was done";

// True when `name` is one of `game_files` or one of the commit's own names
// that a record may name (CommitName::named_by_records) in the game's
// folder: its folder part exactly as there, its last
// component in any case (a record holds names as they were found on disk).
// An empty name, or one that ends in a separator, is none.
bool IsNameOfTheGame(const std::string& name,
                     const std::vector<std::string>& game_files);

// Checks every name that `record` holds: each step's file names and the
// note (the log that reports the finished commit) must be names of the game
// (see IsNameOfTheGame), and a kept file's name a plain name inside the
// commit's folder. Fails with error 106, naming `record_name` and the first
// name at fault, with kOutsideTheGameText as its detail.
IoStatus CheckRecordNames(const CommitRecord& record,
                          const std::vector<std::string>& game_files,
                          const std::string& record_name);

// True for the failure of CheckRecordNames.
bool NamesOutsideTheGame(const IoStatus& status);

// Reads the record `list` as CommitRecord::Read does (error 106 for one that
// is not whole), then checks its names (CheckRecordNames). A record, or the
// folder it lies in, that is a symbolic link is refused with error 5: the
// files kept in the folder would be taken from wherever it points. On any
// failure `*record` is left empty.
IoStatus ReadRecordOfTheGame(const std::string& list,
                             const std::vector<std::string>& game_files,
                             CommitRecord* record);
