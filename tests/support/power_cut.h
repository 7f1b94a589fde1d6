// What a power cut may leave of a folder tree, for the power-cut tests. A
// FileTree is a snapshot of a folder tree, read from or written to a real
// folder. A PowerCutModel starts from one, takes a run's recorded file
// changes one at a time and gives, after each, every tree that a power cut
// right then may leave on the disk: under POSIX rules (each name change made
// since its folder's last flush kept or lost on its own) and under Windows
// rules (name changes on disk in the order they were made, up to the last
// rename written through), each with every file's unflushed data in each of
// its variants, file by file. The model is pure and in memory; only
// ReadFileTree and WriteFileTree touch the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_changes.h"

// One file of a FileTree.
struct TreeFile {
  std::string bytes;
  bool executable = false;
};

// A snapshot of a folder tree. Paths are relative to the top of the tree,
// with forward slashes ("LOGS/HVSTWSYS.LOG"); every folder is in `folders`,
// also one that holds files. The top folder itself is in neither.
struct FileTree {
  std::set<std::string> folders;
  std::map<std::string, TreeFile> files;
};

bool operator==(const TreeFile& a, const TreeFile& b);
bool operator!=(const TreeFile& a, const TreeFile& b);
bool operator==(const FileTree& a, const FileTree& b);
bool operator!=(const FileTree& a, const FileTree& b);

// Two 64-bit hashes of every path, byte and flag of a tree, each the sum of
// its folders' and files' own: equal trees have one digest, and two trees
// that differ the same one by a chance of about one in 2^128, so that a
// digest stands for its tree in the sets of trees already seen.
struct TreeDigest {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};
bool operator==(const TreeDigest& a, const TreeDigest& b);
bool operator<(const TreeDigest& a, const TreeDigest& b);
TreeDigest DigestOf(const FileTree& tree);
// What the file `path` adds to the digest of a tree that holds it.
TreeDigest FileDigest(const std::string& path, const TreeFile& file);

// A short listing for test messages: each folder and file, a short file
// with its bytes, a longer one with its size only.
std::ostream& operator<<(std::ostream& out, const FileTree& tree);

// How `got` differs from `want`, one difference a line (the first ten, then
// how many more); empty when the trees are equal.
std::string TreeDifference(const FileTree& want, const FileTree& got);

// Reads the folder tree under `root` (which it does not list itself). False,
// with `error` saying what failed, when a folder or file cannot be read or an
// entry is neither (a symbolic link, a device). The executable flag is the
// owner's execute permission.
bool ReadFileTree(const std::filesystem::path& root, FileTree* tree,
                  std::string* error);

// Makes `tree` under `root`, a folder that is empty or not there yet; files
// flagged executable get execute permission. False, with `error` saying
// what failed, when `root` holds anything, a path of the tree leaves it, or
// a folder or file cannot be made.
bool WriteFileTree(const FileTree& tree, const std::filesystem::path& root,
                   std::string* error);

// A change in words for test messages: "rename HVSTW.CFG.$$$ to HVSTW.CFG".
std::string DescribeFileChange(const FileChange& change);

// Which system's rules say what a power cut keeps.
enum class CutRules {
  // File data on disk as of its last kSync; the entries of each folder as of
  // that folder's last kSyncDir, and any of the name changes made since
  // (each create, rename, link or removal kept or lost on its own, the kept
  // ones made in their order).
  kPosix,
  // File data on disk as of its last kSync; kSyncDir does nothing; name
  // changes reach the disk in the order they were made (a journaled
  // volume), and a rename written through is on the disk when it returns,
  // together with every name change before it.
  kWindows,
};

// One tree a power cut may leave, with a label for test messages: "after
// change 37 (rename HVSTW.CFG.$$$ to HVSTW.CFG), POSIX, name change 37 kept
// of 2 unflushed, data cut back but HVSTW.CFG zeroed".
struct PowerCutState {
  std::string label;
  FileTree tree;
  TreeDigest digest;  // DigestOf(tree)
};

// The file system of one run, change by change: what the program has made
// of it and what of that is on the disk. Each name in a folder refers to an
// inode, a file's or a folder's; hard links give a file inode more names,
// and an inode that has lost its last name stays known, since a power cut
// may bring a name of it back.
//
// Each file whose data the program changed since its last flush is, in a
// state, in one of four variants, each file on its own:
//   cut back  what it held at its last flush (a file new since: empty);
//   zeroed    the length the program last gave it, and each 4 KiB page
//             written or changed since the flush as it was flushed, zeros
//             where the file then ended: the new length reached the disk,
//             the new data did not;
//   as written  all of it on the disk;
//   torn      as written, but the second half (from byte 2048) of the last
//             page changed since the flush as in "zeroed": the disk wrote
//             the pages in order and stopped in the middle of the last one.
// Variants that give the same bytes are one.
class PowerCutModel {
 public:
  static constexpr std::uint64_t kPageSize = 4096;
  // Up to this many combinations of name changes and data variants after
  // one change (or as set_max_combinations sets), the states cover every
  // one of them. Beyond it the sweep of
  // that change is coarse, and its labels say so: the unflushed name
  // changes all kept, all undone, each alone kept and each alone undone
  // (every subset while at most kMaxEveryNameChoice are unflushed); each
  // of those with every file's data in one variant, and with one file in
  // each of its variants while the others are cut back, or as written.
  static constexpr std::size_t kMaxCombinations = 4096;
  static constexpr std::size_t kMaxEveryNameChoice = 8;
  // The largest file the model holds (1 GiB); a change that would make a
  // file longer fails.
  static constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 30;

  // `initial` is on the disk, all of it; `root` is the folder it stands
  // for, which the recorded paths are relative to (unless absolute under
  // it). Paths are compared as written, after lexical normalization: `root`
  // names the folder the way the program does.
  PowerCutModel(const FileTree& initial, const std::filesystem::path& root);

  // Applies the next recorded change; kChild changes nothing here (the
  // recorder reports a child's effects as changes of their own). False,
  // with `error` naming the change and the reason, when the change cannot
  // have been made to the tree as the model has it: a path outside the
  // root, a missing file or folder, a name already taken, a folder that is
  // not empty. The model is then as it was before the change.
  bool Apply(const FileChange& change, std::string* error);

  // The bound past which a change's sweep is coarse (kMaxCombinations
  // unless set).
  void set_max_combinations(std::size_t most) { max_combinations_ = most; }

  // How many changes have been applied.
  std::size_t changes_applied() const { return changes_; }

  // Every tree that a power cut right after the last applied change may
  // leave under `rules`, each tree once, the worst case first (every name
  // change not yet on the disk undone, data cut back), into `states`.
  // POSIX: for each subset of the name changes since their folder's last
  // flush, every combination of the files' data variants. Windows: for each
  // prefix of the name changes since the last rename written through,
  // likewise. Past kMaxCombinations, the coarse sweep (see there). False,
  // with `error` saying why, when the model could not take a change.
  bool PowerCutStates(CutRules rules, std::vector<PowerCutState>* states,
                      std::string* error) const;

  // True when the states after the last change, under `rules`, come from
  // more than kMaxCombinations combinations: their sweep is coarse.
  bool SweepIsCoarse(const std::vector<CutRules>& rules) const;

  // The POSIX states, then the Windows states that differ from all of
  // them; fails as PowerCutStates does.
  bool AllPowerCutStates(std::vector<PowerCutState>* states,
                         std::string* error) const;

  // The states of AllPowerCutStates, given to `visit` one at a time as
  // they are made, so that they need not all be held at once (or, with
  // `rules`, those of PowerCutStates). On failure `visit` is not called;
  // without `visit` (nullptr), only whether it would fail is found.
  using StateVisitor = std::function<void(const PowerCutState& state)>;
  bool VisitPowerCutStates(const std::vector<CutRules>& rules,
                           const StateVisitor& visit, std::string* error) const;

  // The tree as the program left it after the last applied change, as a
  // kill leaves it.
  PowerCutState NothingLost() const;

 private:
  using InodeId = std::size_t;
  using Entries = std::map<std::string, InodeId>;
  // The entries of each folder inode; a folder not in it has none.
  using Names = std::map<InodeId, Entries>;

  struct FileInode {
    std::string data;                       // as the program left it
    std::string flushed;                    // as of its last flush
    std::set<std::uint64_t> changed_pages;  // since its last flush
    bool executable = false;
  };
  // One entry of a folder set to an inode, or removed (no inode).
  struct EntryEdit {
    InodeId folder;
    std::string name;
    std::optional<InodeId> inode;
  };
  // The edits of one name change, under the number of its change.
  struct NameChange {
    std::size_t change_number;
    std::vector<EntryEdit> edits;
  };
  // Where a path's last part is, or would be made.
  struct Location {
    InodeId folder;
    std::string name;
  };
  enum class Data { kCutBack, kZeroed, kAsLeft, kTorn };
  // One way the names may stand on the disk, and how, for the label.
  struct NamesOnDisk {
    std::string how;
    Names names;
  };
  // The files a way of the names shows whose data have variants.
  struct Shown {
    std::vector<InodeId> inodes;
    std::vector<std::vector<std::string>> paths;  // of each inode
  };

  static constexpr InodeId kTop = 0;

  std::string ApplyChange(const FileChange& change, FileChange* named);
  std::string RelativeParts(const std::string& path,
                            std::vector<std::string>* parts) const;
  std::string Locate(const std::vector<std::string>& parts,
                     Location* location) const;
  std::optional<InodeId> Lookup(const Location& location) const;
  bool IsFolder(InodeId inode) const { return current_.count(inode) != 0; }
  bool HasFolderWithin(InodeId folder, InodeId inside) const;
  std::string AddInitialFolders(const std::vector<std::string>& parts,
                                std::size_t count, InodeId* folder);
  void FlushFolder(InodeId folder);

  static std::string Bytes(const FileInode& file, Data data);
  std::vector<Data> DataVariants(const FileInode& file) const;
  FileTree BuildTree(const Names& names, Data data) const;
  // Walks the tree that `names` give: into `tree` when not null, each
  // file's path and inode into `seen` when not null.
  void AddFolder(const Names& names, Data data, InodeId folder,
                 const std::string& path, std::vector<InodeId>* ancestors,
                 std::vector<std::pair<std::string, InodeId>>* seen,
                 FileTree* tree) const;
  std::string StatePrefix() const;
  // Every subset of the unflushed name changes (`every`), or the coarse
  // ways of them.
  void PosixNames(bool every, std::vector<NamesOnDisk>* ways) const;
  void WindowsNames(std::vector<NamesOnDisk>* ways) const;
  // The ways of the names under each of `rules` (coarse ones with
  // `coarse`), how many combinations they give with the data, and the
  // files each way shows.
  std::size_t Ways(const std::vector<CutRules>& rules, bool coarse,
                   const std::map<InodeId, std::vector<Data>>& variants,
                   std::vector<std::vector<NamesOnDisk>>* ways,
                   std::vector<std::vector<Shown>>* shown) const;
  std::map<InodeId, std::vector<Data>> FilesWithVariants() const;
  std::size_t CountStates(const std::vector<NamesOnDisk>& ways,
                          const std::map<InodeId, std::vector<Data>>& variants,
                          std::vector<Shown>* shown) const;
  void VisitStates(const std::vector<NamesOnDisk>& ways,
                   const std::vector<Shown>& shown,
                   const std::map<InodeId, std::vector<Data>>& variants,
                   const char* rules, bool coarse, std::set<TreeDigest>* seen,
                   const StateVisitor& visit) const;

  std::filesystem::path root_;
  std::size_t max_combinations_ = kMaxCombinations;
  std::string initial_error_;  // a tree the model could not take
  std::size_t changes_ = 0;
  std::string last_change_;  // the last change in words
  InodeId next_inode_ = kTop + 1;
  std::map<InodeId, FileInode> files_;
  Names current_;          // every folder inode, its entries as left
  Names posix_flushed_;    // each folder's entries as of its last flush
  // The name changes since, in order, each without the edits of folders
  // flushed after it.
  std::vector<NameChange> posix_pending_;
  Names windows_durable_;  // all entries as of the last write-through
  std::vector<NameChange> windows_pending_;  // name changes since, in order
};
