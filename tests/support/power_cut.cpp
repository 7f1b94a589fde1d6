// Folder-tree snapshots and the model of what a power cut leaves of them.
#include "support/power_cut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Files up to this long show their bytes in a listing.
constexpr std::size_t kShownBytes = 24;
// TreeDifference prints at most this many lines and then counts the rest, so that two trees with
// little in common still give a short message.
constexpr std::size_t kShownDifferences = 10;

// An empty `folder` stands for the top of the tree, so that names there get no leading slash: ""
// and "a" give "a", while "a" and "b" give "a/b".
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// No parts at all mean the top folder itself, written ".", which keeps messages from showing an
// empty path.
std::string JoinParts(const std::vector<std::string>& parts) {
  if (parts.empty()) return ".";
  std::string path;
  for (const std::string& part : parts) path = JoinPath(path, part);
  return path;
}

// The parts of a path of a FileTree; false when one is empty, "." or "..",
// or the path is absolute.
bool SplitTreePath(const std::string& path, std::vector<std::string>* parts) {
  // Cuts at every slash and checks the parts one by one. "a/b" gives "a" and "b"; "a/", "a//b" and
  // "" fail because a part comes out empty. A failure leaves the parts found so far in `parts`.
  parts->clear();
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find('/', begin);
    // For the last part `end` is npos, so the count is far too large, and substr cuts it to what
    // is left of the path.
    const std::string part = path.substr(begin, end - begin);
    if (part.empty() || part == "." || part == "..") return false;
    parts->push_back(part);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  // A leading slash has already failed above as an empty part. This also refuses a path that
  // starts with a Windows drive name, which holds no empty part.
  return !fs::path(path).has_root_path();
}

// A path that ends in a separator has an empty file name, and its parent is the same path without
// the separator: "a/b/" becomes "a/b". A bare root such as "/" has no relative part and stays as
// it is.
fs::path WithoutTrailingSeparator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) {
    path = path.parent_path();
  }
  return path;
}

std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // Bytes from 0x80 up would be negative where char is signed, which would break the range tests
    // below and the two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out += "\\0";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ByteCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Three bytes "abc" of an executable file give: 3 bytes "abc", executable. A longer file than
// kShownBytes shows its length without its bytes.
std::string DescribeFile(const TreeFile& file) {
  std::string text = ByteCount(file.bytes.size());
  if (file.bytes.size() <= kShownBytes) text += " " + Quoted(file.bytes);
  if (file.executable) text += ", executable";
  return text;
}

// The data variants in labels, in the order of PowerCutModel's Data.
const char* VariantName(int data) {
  // `data` indexes this table unchecked, so a variant added to Data needs a name here at the same
  // place. CoarsePicks also counts through the numbers 0 to 3.
  static const char* const kNames[] = {"cut back", "zeroed", "as written",
                                       "torn"};
  return kNames[data];
}

}  // namespace

bool operator==(const TreeFile& a, const TreeFile& b) {
  return a.executable == b.executable && a.bytes == b.bytes;
}
bool operator!=(const TreeFile& a, const TreeFile& b) { return !(a == b); }
bool operator==(const FileTree& a, const FileTree& b) {
  return a.folders == b.folders && a.files == b.files;
}
bool operator!=(const FileTree& a, const FileTree& b) { return !(a == b); }

bool operator==(const TreeDigest& a, const TreeDigest& b) {
  return a.first == b.first && a.second == b.second;
}
// Orders by `first` and then by `second`, which is what std::set needs to find the trees already
// visited.
bool operator<(const TreeDigest& a, const TreeDigest& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second;
}

namespace {

// A 64-bit mix of one word into a hash, and the final spread of a hash.
std::uint64_t MixWord(std::uint64_t hash, std::uint64_t word,
                      std::uint64_t odd) {
  // Multiplying by an odd number loses nothing modulo 2^64, and neither do the exclusive or and
  // the rotation. From one and the same hash, two different words therefore lead to two different
  // hashes. The position of a word counts, since the hash is turned and multiplied after each.
  hash ^= word * odd;
  return ((hash << 27) | (hash >> 37)) * 0x9e3779b97f4a7c15u;
}
// Every step can be undone, so different inputs stay different. The spread matters because the
// digests of parts are added up: without it, similar parts would give sums with similar patterns.
std::uint64_t Spread(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Two hashes of one part of a tree: its kind, its path, its bytes and its
// flag, each after its length, eight bytes at a time.
TreeDigest PartDigest(char kind, const std::string& path,
                      const std::string* bytes, bool executable) {
  std::uint64_t first = 0xcbf29ce484222325u;
  std::uint64_t second = 0x6c62272e07bb0142u;
  // Both hashes take the same words in the same order and differ in their start and in their
  // multiplier.
  const auto add_word = [&](std::uint64_t word) {
    first = MixWord(first, word, 0x100000001b3u);
    second = MixWord(second, word, 0xc2b2ae3d27d4eb4fu);
  };
  const auto add = [&](const std::string& text) {
    // The length goes first, so that the border between path and bytes counts: path "ab" with
    // bytes "c" does not feed the same words as path "a" with bytes "bc".
    add_word(text.size());
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t word = 0;
      // memcpy reads eight bytes at any alignment. The word depends on the byte order of the
      // machine, so digests are for comparing within one run and not for storing.
      std::memcpy(&word, text.data() + at, 8);
      add_word(word);
    }
    // The rest, 0 to 7 bytes, is padded with zeros and added even when it is empty. Eleven bytes
    // give the length 11, one full word and a word of three bytes and five zeros. The length tells
    // "a" from "a" followed by a zero byte.
    std::uint64_t last = 0;
    std::memcpy(&last, text.data() + at, text.size() - at);
    add_word(last);
  };
  add_word(static_cast<unsigned char>(kind));
  add(path);
  // A folder has no bytes, so its digest comes from its kind and path alone. An empty file still
  // adds a length of 0 and its flag.
  if (bytes != nullptr) {
    add(*bytes);
    add_word(executable ? 1 : 0);
  }
  return {Spread(first), Spread(second ^ 0x5851f42d4c957f2du)};
}

// The sums wrap modulo 2^64, so the order of the parts does not matter and TakeDigest undoes an
// addition exactly. VisitStates relies on both to swap one file's part for another.
void AddDigest(TreeDigest* sum, const TreeDigest& part) {
  sum->first += part.first;
  sum->second += part.second;
}
void TakeDigest(TreeDigest* sum, const TreeDigest& part) {
  sum->first -= part.first;
  sum->second -= part.second;
}

}  // namespace

// The path is part of the digest, so the same bytes under two names count as two different parts.
TreeDigest FileDigest(const std::string& path, const TreeFile& file) {
  return PartDigest('f', path, &file.bytes, file.executable);
}

TreeDigest DigestOf(const FileTree& tree) {
  // The sum of its parts' digests: a tree that differs from another in a
  // few files has its digest from the other's and those files alone.
  TreeDigest digest;
  for (const std::string& folder : tree.folders) {
    AddDigest(&digest, PartDigest('d', folder, nullptr, false));
  }
  for (const auto& [path, file] : tree.files) {
    AddDigest(&digest, FileDigest(path, file));
  }
  return digest;
}

std::ostream& operator<<(std::ostream& out, const FileTree& tree) {
  // Folders and files in one order of paths, each folder before its files.
  std::map<std::string, std::string> lines;
  // The slash at the end of a folder's key makes it sort before the paths inside it: "a/" comes
  // before "a/x".
  for (const std::string& folder : tree.folders) lines[folder + "/"] = "";
  for (const auto& [path, file] : tree.files) {
    lines[path] = ": " + DescribeFile(file);
  }
  out << "{";
  const char* separator = "";
  for (const auto& [path, text] : lines) {
    out << separator << path << text;
    separator = "; ";
  }
  return out << "}";
}

// Lists folders first and then files, and returns "" when the trees are equal. A file gives one
// line at most: when its bytes differ, its flag gets no line of its own.
std::string TreeDifference(const FileTree& want, const FileTree& got) {
  std::vector<std::string> lines;
  for (const std::string& folder : want.folders) {
    if (!got.folders.count(folder)) {
      lines.push_back("folder " + folder + "/ missing");
    }
  }
  for (const std::string& folder : got.folders) {
    if (!want.folders.count(folder)) {
      lines.push_back("folder " + folder + "/ not wanted");
    }
  }
  for (const auto& [path, file] : want.files) {
    const auto found = got.files.find(path);
    if (found == got.files.end()) {
      lines.push_back("file " + path + " missing (want " + DescribeFile(file) +
                      ")");
      continue;
    }
    const TreeFile& other = found->second;
    if (other.bytes != file.bytes) {
      // The form with both ends stops where the shorter file ends. For "abc" wanted and "ab"
      // found, the first difference is at byte 2, the length of the shorter one.
      const auto mismatch =
          std::mismatch(file.bytes.begin(), file.bytes.end(),
                        other.bytes.begin(), other.bytes.end());
      lines.push_back("file " + path + ": " + DescribeFile(other) + ", want " +
                      DescribeFile(file) + "; first difference at byte " +
                      std::to_string(mismatch.first - file.bytes.begin()));
    } else if (other.executable != file.executable) {
      lines.push_back("file " + path +
                      (other.executable ? ": executable, want not"
                                        : ": not executable, want it"));
    }
  }
  for (const auto& [path, file] : got.files) {
    if (!want.files.count(path)) {
      lines.push_back("file " + path + " not wanted (" + DescribeFile(file) +
                      ")");
    }
  }
  std::string text;
  // With 13 differences the text has ten lines and then "and 3 more".
  const std::size_t shown = std::min(lines.size(), kShownDifferences);
  for (std::size_t i = 0; i < shown; ++i) text += lines[i] + "\n";
  if (lines.size() > shown) {
    text += "and " + std::to_string(lines.size() - shown) + " more\n";
  }
  return text;
}

bool ReadFileTree(const fs::path& root, FileTree* tree, std::string* error) {
  *tree = FileTree();
  // Reading stops at the first failure and leaves in `tree` what was read by then, so the tree
  // counts only when the result is true.
  const fs::path top = WithoutTrailingSeparator(root);
  std::error_code ec;
  if (!fs::is_directory(top, ec)) {
    *error = top.string() + " is not a folder";
    return false;
  }
  fs::recursive_directory_iterator it(top, ec);
  // `ec` is tested before the iterator is used, since it holds the error of opening the folder at
  // first and of each step later. The test after the loop turns it into a message.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // Forward slashes on every platform, the form that SplitTreePath cuts and that the keys of a
    // FileTree have.
    const std::string relative = path.lexically_relative(top).generic_string();
    // symlink_status does not follow a link, so a symbolic link ends in the last branch as an
    // error instead of being read as its target.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      tree->folders.insert(relative);
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(path, std::ios::binary);
      TreeFile file;
      if (in) file.bytes.assign(std::istreambuf_iterator<char>(in), {});
      if (!in || in.bad()) {
        *error = "cannot read " + path.string();
        return false;
      }
      // The owner's bit alone decides. WriteFileTree sets the bit for owner, group and others, so
      // a tree written and read again keeps its flag.
      file.executable =
          (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
      tree->files[relative] = std::move(file);
    } else {
      *error = path.string() + " is neither a file nor a folder";
      return false;
    }
  }
  if (ec) {
    *error = "cannot list " + top.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool WriteFileTree(const FileTree& tree, const fs::path& root,
                   std::string* error) {
  // Paths are checked as the loops reach them, so a failure can leave part of the tree in `root`.
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec || !fs::is_directory(root, ec)) {
    *error = "cannot make the folder " + root.string();
    return false;
  }
  // Anything already in the folder would mix with the tree and show up when it is read again. A
  // folder that cannot be looked into is refused here too.
  if (!fs::is_empty(root, ec) || ec) {
    *error = root.string() + " is not empty";
    return false;
  }
  std::vector<std::string> parts;
  for (const std::string& folder : tree.folders) {
    if (!SplitTreePath(folder, &parts)) {
      *error = "the folder path " + Quoted(folder) + " leaves the tree";
      return false;
    }
    // Makes missing parents as well and reports no error for a folder that exists, so the order of
    // the folders does not matter.
    fs::create_directories(root / fs::path(folder), ec);
    if (ec) {
      *error = "cannot make the folder " + folder + ": " + ec.message();
      return false;
    }
  }
  for (const auto& [name, file] : tree.files) {
    if (!SplitTreePath(name, &parts)) {
      *error = "the file path " + Quoted(name) + " leaves the tree";
      return false;
    }
    const fs::path path = root / fs::path(name);
    // A file may stand in a folder that tree.folders does not name. `ec` is not looked at here,
    // because without the folder the file cannot be opened and the test after close() reports
    // that.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(),
              static_cast<std::streamsize>(file.bytes.size()));
    // Closing writes out what is still buffered, so the test of the stream has to come after it to
    // see a failure of those last bytes.
    out.close();
    if (!out) {
      *error = "cannot write " + path.string();
      return false;
    }
    if (file.executable) {
      fs::permissions(path,
                      fs::perms::owner_exec | fs::perms::group_exec |
                          fs::perms::others_exec,
                      fs::perm_options::add, ec);
      if (ec) {
        *error =
            "cannot make " + path.string() + " executable: " + ec.message();
        return false;
      }
    }
  }
  return true;
}

std::string DescribeFileChange(const FileChange& change) {
  using Kind = FileChange::Kind;
  switch (change.kind) {
    case Kind::kCreate:
      return "create " + change.path;
    case Kind::kWrite:
      return "write " + ByteCount(change.data.size()) + " at " +
             std::to_string(change.offset) + " of " + change.path;
    // A resize carries the new length in `offset`.
    case Kind::kResize:
      return "resize " + change.path + " to " + std::to_string(change.offset);
    case Kind::kSync:
      return "flush " + change.path;
    case Kind::kRename:
      return "rename " + change.path + " to " + change.to +
             (change.write_through ? " written through" : "");
    case Kind::kLink:
      return "link " + change.path + " as " + change.to;
    case Kind::kDelete:
      return "delete " + change.path;
    case Kind::kMakeDir:
      return "make folder " + change.path;
    case Kind::kRemoveDir:
      return "remove folder " + change.path;
    case Kind::kSyncDir:
      return "flush folder " + change.path;
    case Kind::kChild:
      return "run " + change.path;
  }
  return "change of an unknown kind to " + change.path;
}

// A constructor cannot return a reason, so a bad first tree is noted in `initial_error_`; Apply
// and VisitPowerCutStates then fail with it. A good one counts as wholly on the disk, names and
// data alike, before the first change.
PowerCutModel::PowerCutModel(const FileTree& initial, const fs::path& root) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(root, ec);
  // RelativeParts compares absolute paths with the root as text, so the root must be absolute,
  // normalized and without a separator at its end. When it cannot be made absolute, it is taken as
  // given.
  root_ = WithoutTrailingSeparator((ec ? root : absolute).lexically_normal());
  // Gives the top folder its map of entries even when the first tree is empty.
  current_[kTop];
  std::vector<std::string> parts;
  InodeId folder = kTop;
  for (const std::string& path : initial.folders) {
    if (!SplitTreePath(path, &parts)) {
      initial_error_ =
          "the first tree's folder path " + Quoted(path) + " leaves it";
      return;
    }
    initial_error_ = AddInitialFolders(parts, parts.size(), &folder);
    if (!initial_error_.empty()) return;
  }
  for (const auto& [path, file] : initial.files) {
    if (!SplitTreePath(path, &parts)) {
      initial_error_ =
          "the first tree's file path " + Quoted(path) + " leaves it";
      return;
    }
    // The last part is the file's own name: "a/b/c" makes the folders "a" and "a/b" where they are
    // missing and leaves `folder` at the second.
    initial_error_ = AddInitialFolders(parts, parts.size() - 1, &folder);
    if (!initial_error_.empty()) return;
    Entries& entries = current_[folder];
    // Two files cannot share a path in the map, so an entry found here is a folder made above.
    if (entries.count(parts.back())) {
      initial_error_ =
          "the first tree holds " + path + " as a file and a folder";
      return;
    }
    const InodeId inode = next_inode_++;
    // The bytes go in twice, as the data now and as the data last flushed, with no changed pages
    // between them.
    files_[inode] = FileInode{file.bytes, file.bytes, {}, file.executable};
    entries[parts.back()] = inode;
  }
  // Both models of the disk start from the same names. From here on, FlushFolder moves the POSIX
  // one forward, and a rename written through the Windows one.
  posix_flushed_ = current_;
  windows_durable_ = current_;
}

// Makes the folders named by the first `count` of `parts` where they are
// not yet; `folder` is the innermost.
std::string PowerCutModel::AddInitialFolders(
    const std::vector<std::string>& parts, std::size_t count, InodeId* folder) {
  *folder = kTop;
  // Walks down from the top and reuses the folders that are there, so paths that share a beginning
  // share its folders.
  for (std::size_t i = 0; i < count; ++i) {
    Entries& entries = current_[*folder];
    const auto found = entries.find(parts[i]);
    if (found == entries.end()) {
      const InodeId made = next_inode_++;
      entries[parts[i]] = made;
      // A new folder needs its own map of entries, empty at first, for later lookups.
      current_[made];
      *folder = made;
    } else if (IsFolder(found->second)) {
      *folder = found->second;
    } else {
      return "the first tree holds " + parts[i] + " as a file and a folder";
    }
  }
  return "";
}

bool PowerCutModel::Apply(const FileChange& change, std::string* error) {
  // The number that this change gets if it succeeds. A failed change uses no number, so the next
  // one gets the same.
  const std::size_t number = changes_ + 1;
  FileChange named = change;
  const std::string reason =
      initial_error_.empty() ? ApplyChange(change, &named) : initial_error_;
  if (!reason.empty()) {
    *error = "change " + std::to_string(number) + " (" +
             DescribeFileChange(change) + "): " + reason;
    return false;
  }
  changes_ = number;
  // Labels show paths relative to the root, taken from `named`, while the error above shows the
  // change as the caller gave it.
  last_change_ = DescribeFileChange(named);
  return true;
}

// Applies one change; the reason it cannot be made, or "". Every check comes
// before the first edit, so that a change that fails changes nothing.
// `named` gets the change's paths as relative to the root.
std::string PowerCutModel::ApplyChange(const FileChange& change,
                                       FileChange* named) {
  using Kind = FileChange::Kind;
  // Running a child changes nothing in the model, yet Apply counts it, so the numbers in labels
  // follow the sequence of all changes.
  if (change.kind == Kind::kChild) return "";
  std::vector<std::string> parts;
  std::string reason = RelativeParts(change.path, &parts);
  if (!reason.empty()) return reason;
  named->path = JoinParts(parts);
  const std::string& path = named->path;
  std::vector<std::string> to_parts;
  if (change.kind == Kind::kRename || change.kind == Kind::kLink) {
    reason = RelativeParts(change.to, &to_parts);
    if (!reason.empty()) return reason;
    named->to = JoinParts(to_parts);
    // The top folder has no name in any folder that a rename or link could set.
    if (to_parts.empty()) return "the target is the top folder";
  }

  // For the same reason the top folder can be flushed but not made, renamed or removed.
  if (parts.empty()) {
    if (change.kind != Kind::kSyncDir) return "the path is the top folder";
    FlushFolder(kTop);
    return "";
  }
  Location at;
  reason = Locate(parts, &at);
  if (!reason.empty()) return reason;
  // When nothing has this name, `is_file` and `is_folder` are both false.
  const std::optional<InodeId> inode = Lookup(at);
  const bool is_file = inode && !IsFolder(*inode);
  const bool is_folder = inode && IsFolder(*inode);

  // Changes of names are gathered here and made together after the switch. The edits of one change
  // share one number, so that a rename's removal and its new name can be kept or lost as a pair.
  std::vector<EntryEdit> edits;
  switch (change.kind) {
    case Kind::kCreate:
      if (is_folder) return path + " is a folder";
      if (is_file) {
        // The same inode, cut to nothing.
        FileInode& file = files_[*inode];
        // Marks each page that the old data reached, a part page included: data that end in the
        // middle of page 2 mark pages 0, 1 and 2. The flushed bytes stay, so a cut can still bring
        // the old contents back. The name does not change, and no edit is recorded.
        for (std::uint64_t page = 0; page * kPageSize < file.data.size();
             ++page) {
          file.changed_pages.insert(page);
        }
        file.data.clear();
      } else {
        // A new file starts with nothing written and nothing flushed; its name is in doubt until
        // its folder is flushed.
        const InodeId made = next_inode_++;
        files_[made];
        edits.push_back(EntryEdit{at.folder, at.name, made});
      }
      break;
    case Kind::kWrite:
    case Kind::kResize: {
      if (!is_file) return "there is no file " + path;
      FileInode& file = files_[*inode];
      const std::uint64_t size = file.data.size();
      const std::uint64_t count = change.data.size();
      // The offset is tested first so that the subtraction cannot wrap, and subtracting instead of
      // adding keeps a huge offset plus count from overflowing.
      if (change.offset > kMaxFileSize ||
          count > kMaxFileSize - change.offset) {
        return "the file would grow beyond what the model holds";
      }
      // `begin` and `end` bound the bytes that change. A write of 10 bytes at 300 into a file of
      // 100 changes 100 to 310; a resize from 500 to 200 changes 200 to 500. An empty write keeps
      // begin equal to end, so it marks no page and does not lengthen the file.
      std::uint64_t begin = change.offset;
      std::uint64_t end = change.offset + count;
      if (change.kind == Kind::kResize) {
        begin = std::min(size, change.offset);
        end = std::max(size, change.offset);
        file.data.resize(static_cast<std::size_t>(change.offset), '\0');
      } else if (count != 0) {
        // Writing past the end fills the gap with zeros, which changes it.
        begin = std::min(size, change.offset);
        if (end > size) file.data.resize(static_cast<std::size_t>(end), '\0');
        // The file now reaches to `end` at least, so this overwrites bytes in place and does not
        // move those behind them.
        file.data.replace(static_cast<std::size_t>(change.offset),
                          change.data.size(), change.data);
      }
      // Starts at the page that holds `begin` and goes on while a page starts before `end`, so
      // pages touched in part count as changed.
      for (std::uint64_t page = begin / kPageSize;
           begin < end && page * kPageSize < end; ++page) {
        file.changed_pages.insert(page);
      }
      break;
    }
    case Kind::kSync: {
      if (!is_file) return "there is no file " + path;
      FileInode& file = files_[*inode];
      // Flushes data and not the name. A new file that was flushed can still be gone after a cut
      // under the POSIX rules, until its folder is flushed too.
      file.flushed = file.data;
      file.changed_pages.clear();
      break;
    }
    case Kind::kDelete:
      if (!is_file) return "there is no file " + path;
      // Takes away the name and leaves the inode in `files_`: another link may show it, and a cut
      // that loses this change brings the name back with its data.
      edits.push_back(EntryEdit{at.folder, at.name, std::nullopt});
      break;
    case Kind::kMakeDir: {
      if (inode) return path + " is there already";
      const InodeId made = next_inode_++;
      // The folder's map exists from now on, while the name that leads to it is still an unflushed
      // edit of its parent.
      current_[made];
      edits.push_back(EntryEdit{at.folder, at.name, made});
      break;
    }
    case Kind::kRemoveDir:
      if (!is_folder) return "there is no folder " + path;
      if (!current_[*inode].empty()) {
        return "the folder " + path + " is not empty";
      }
      edits.push_back(EntryEdit{at.folder, at.name, std::nullopt});
      break;
    case Kind::kSyncDir:
      if (!is_folder) return "there is no folder " + path;
      FlushFolder(*inode);
      break;
    case Kind::kLink:
    case Kind::kRename: {
      const bool link = change.kind == Kind::kLink;
      // A link needs a file, but a rename takes a file or a folder.
      if (link ? !is_file : !inode) {
        return "there is no " + std::string(link ? "file " : "") + path;
      }
      Location target;
      reason = Locate(to_parts, &target);
      if (!reason.empty()) return reason;
      const std::optional<InodeId> replaced = Lookup(target);
      if (link && replaced) return named->to + " is there already";
      // Renaming between two names of one file leaves both in place and records no edit. A link
      // cannot come here with a taken target, since the line above has refused it.
      if (replaced && *replaced == *inode) break;  // two names of one inode
      if (replaced && IsFolder(*replaced) != is_folder) {
        return named->to + (is_folder ? " is a file" : " is a folder");
      }
      // A folder may replace another folder if that one is empty; otherwise its entries would drop
      // out of the tree without a change of their own.
      if (replaced && is_folder && !current_[*replaced].empty()) {
        return "the folder " + named->to + " is not empty";
      }
      // Moving "a" to "a/b/c" would cut the folder off from the top and make it its own ancestor.
      if (is_folder && HasFolderWithin(*inode, target.folder)) {
        return "the folder " + path + " would move into itself";
      }
      // A link keeps the old name, so it has one edit where a rename has two. A file replaced at
      // the target loses that name while its inode stays.
      if (!link) edits.push_back(EntryEdit{at.folder, at.name, std::nullopt});
      edits.push_back(EntryEdit{target.folder, target.name, *inode});
      break;
    }
    case Kind::kChild:
      break;
  }

  // The names as the running program sees them change at once, whatever a cut may keep of them.
  for (const EntryEdit& edit : edits) {
    if (edit.inode) {
      current_[edit.folder][edit.name] = *edit.inode;
    } else {
      current_[edit.folder].erase(edit.name);
    }
  }
  // `changes_` goes up only after this method returns, so the number is one more. The edits are
  // copied here because the Windows list below takes them by move; the two steps cannot change
  // places.
  if (!edits.empty()) posix_pending_.push_back(NameChange{changes_ + 1, edits});
  // Under the Windows rules, a rename written through puts all name changes up to and including it
  // on the disk, so nothing is left pending. The POSIX list is not affected.
  if (change.kind == Kind::kRename && change.write_through) {
    windows_durable_ = current_;
    windows_pending_.clear();
  } else if (!edits.empty()) {
    windows_pending_.push_back(NameChange{changes_ + 1, std::move(edits)});
  }
  return "";
}

// The folder's entries as left are on the disk: the edits of it that the
// name changes since its last flush made are no longer in doubt.
void PowerCutModel::FlushFolder(InodeId folder) {
  // Covers the entries of this one folder and not those of the folders below it. The Windows lists
  // do not change.
  posix_flushed_[folder] = current_[folder];
  std::vector<NameChange> pending;
  for (NameChange& change : posix_pending_) {
    std::vector<EntryEdit>& edits = change.edits;
    // A rename between folders can be split here. After moving a/x to b/x and flushing b, the new
    // name is on the disk while the removal from a is still in doubt, so a cut may show the file
    // under both names.
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [folder](const EntryEdit& edit) {
                                 return edit.folder == folder;
                               }),
                edits.end());
    // A change without edits left is dropped; kept, it would double the subsets in PosixNames
    // without giving a new state.
    if (!edits.empty()) pending.push_back(std::move(change));
  }
  posix_pending_ = std::move(pending);
}

// The parts of `path` below the root: relative paths are relative to it,
// absolute ones must lie under it.
std::string PowerCutModel::RelativeParts(
    const std::string& path, std::vector<std::string>* parts) const {
  parts->clear();
  if (path.empty()) return "the path is empty";
  // Works on the text of the path and not on the disk: "a/../b" becomes "b" even when there is no
  // "a".
  fs::path relative = fs::path(path).lexically_normal();
  if (relative.has_root_path()) {
    relative = WithoutTrailingSeparator(relative).lexically_relative(root_);
  }
  // lexically_relative gives an empty path when no relative one can be formed, as between two
  // Windows drives.
  if (relative.empty()) return path + " is outside " + root_.string();
  for (const fs::path& element : relative) {
    const std::string part = element.string();
    // Skips the "." that stands for the root itself and the empty element after a separator at the
    // end.
    if (part.empty() || part == ".") continue;
    // After normalizing, ".." is left only at the front, where it leads out of the root.
    if (part == "..") return path + " is outside " + root_.string();
    parts->push_back(part);
  }
  return "";
}

// REQUIRES: `parts` is not empty.
std::string PowerCutModel::Locate(const std::vector<std::string>& parts,
                                  Location* location) const {
  // Follows all parts but the last, which must be folders. The last one need not exist, so that a
  // create or a rename can use the place found. `walked` is there for the message.
  InodeId folder = kTop;
  std::vector<std::string> walked;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    walked.push_back(parts[i]);
    const std::optional<InodeId> next = Lookup(Location{folder, parts[i]});
    if (!next || !IsFolder(*next)) {
      return "there is no folder " + JoinParts(walked);
    }
    folder = *next;
  }
  *location = Location{folder, parts.back()};
  return "";
}

std::optional<PowerCutModel::InodeId> PowerCutModel::Lookup(
    const Location& location) const {
  const auto folder = current_.find(location.folder);
  if (folder == current_.end()) return std::nullopt;
  const auto found = folder->second.find(location.name);
  if (found == folder->second.end()) return std::nullopt;
  return found->second;
}

// True when `inside` is `folder` or a folder below it.
bool PowerCutModel::HasFolderWithin(InodeId folder, InodeId inside) const {
  // Searches downwards from `folder` with a list of its own instead of recursion; `seen` makes it
  // look into a folder once.
  std::vector<InodeId> pending{folder};
  std::set<InodeId> seen;
  while (!pending.empty()) {
    const InodeId next = pending.back();
    pending.pop_back();
    if (next == inside) return true;
    if (!seen.insert(next).second) continue;
    // at() relies on each folder having had a map of entries since it was made, even an empty one.
    for (const auto& entry : current_.at(next)) {
      if (IsFolder(entry.second)) pending.push_back(entry.second);
    }
  }
  return false;
}

std::string PowerCutModel::Bytes(const FileInode& file, Data data) {
  if (data == Data::kAsLeft) return file.data;
  if (data == Data::kCutBack) return file.flushed;
  // The other two variants have the length of the data as left, and some pages go back to their
  // flushed bytes.
  std::string bytes = file.data;
  // The disk still holds a page as it was flushed; where the file then
  // ended, nothing.
  const auto as_flushed = [&](std::uint64_t begin, std::uint64_t end) {
    end = std::min<std::uint64_t>(end, bytes.size());
    for (std::uint64_t i = begin; i < end; ++i) {
      // A file flushed as "abc" and then lengthened to "abcdef" comes out zeroed as "abc" and
      // three zero bytes: the new length is there, the new data are not.
      bytes[i] = i < file.flushed.size() ? file.flushed[i] : '\0';
    }
  };
  if (data == Data::kZeroed) {
    for (const std::uint64_t page : file.changed_pages) {
      as_flushed(page * kPageSize, (page + 1) * kPageSize);
    }
    return bytes;
  }
  // Torn: the last page changed that the file still has, half written.
  for (auto page = file.changed_pages.rbegin();
       page != file.changed_pages.rend(); ++page) {
    // A page can lie behind the end when the file was cut shorter after it changed; nothing of it
    // is left to tear.
    if (*page * kPageSize >= bytes.size()) continue;
    // The first half of the page keeps the new bytes and the second half goes back. If the change
    // lies in the first half alone, the result equals the data as written.
    as_flushed(*page * kPageSize + kPageSize / 2, (*page + 1) * kPageSize);
    break;
  }
  return bytes;
}

// The variants of the file's data that differ, cut back first; one when
// everything of it is flushed.
std::vector<PowerCutModel::Data> PowerCutModel::DataVariants(
    const FileInode& file) const {
  std::vector<Data> variants;
  std::vector<std::string> seen;
  // The first variant with given bytes keeps its name and later equal ones are dropped. A new file
  // with "hi" in the first half of its page has three: empty, two zero bytes and "hi"; torn equals
  // as written. Cut back is always at index 0, which CoarsePicks and VisitStates rely on.
  for (const Data data :
       {Data::kCutBack, Data::kZeroed, Data::kAsLeft, Data::kTorn}) {
    std::string bytes = Bytes(file, data);
    if (std::find(seen.begin(), seen.end(), bytes) != seen.end()) continue;
    seen.push_back(std::move(bytes));
    variants.push_back(data);
  }
  return variants;
}

// The tree that `names` give, every file's data as `data` says.
FileTree PowerCutModel::BuildTree(const Names& names, Data data) const {
  FileTree tree;
  std::vector<InodeId> ancestors;
  // No list of files seen is needed here, hence the null pointer; CountStates does the opposite
  // and passes no tree.
  AddFolder(names, data, kTop, "", &ancestors, nullptr, &tree);
  return tree;
}

void PowerCutModel::AddFolder(
    const Names& names, Data data, InodeId folder, const std::string& path,
    std::vector<InodeId>* ancestors,
    std::vector<std::pair<std::string, InodeId>>* seen, FileTree* tree) const {
  // A folder whose name is on the disk but whose entries were not flushed has no map in `names`.
  // It then shows as an empty folder.
  const auto entries = names.find(folder);
  if (entries == names.end()) return;
  // `ancestors` holds the folders on the way from the top to this one. It must be popped at the
  // end, or a folder beside this one would be taken for one inside it.
  ancestors->push_back(folder);
  for (const auto& [name, inode] : entries->second) {
    const std::string inner = JoinPath(path, name);
    const auto file = files_.find(inode);
    if (file != files_.end()) {
      if (tree != nullptr) {
        tree->files[inner] =
            TreeFile{Bytes(file->second, data), file->second.executable};
      }
      // A file with two names is added twice, once under each path.
      if (seen != nullptr) seen->emplace_back(inner, inode);
      continue;
    }
    // Folders flushed at different times may each hold the other on the
    // disk; no disk shows a folder inside itself, so the loop is cut.
    if (std::find(ancestors->begin(), ancestors->end(), inode) !=
        ancestors->end()) {
      continue;
    }
    if (tree != nullptr) tree->folders.insert(inner);
    AddFolder(names, data, inode, inner, ancestors, seen, tree);
  }
  ancestors->pop_back();
}

std::string PowerCutModel::StatePrefix() const {
  if (changes_ == 0) return "before any change";
  return "after change " + std::to_string(changes_) + " (" + last_change_ + ")";
}

void PowerCutModel::PosixNames(bool every,
                               std::vector<NamesOnDisk>* ways) const {
  // Under the POSIX rules any subset of the unflushed name changes may be on the disk, whatever
  // their order.
  const std::size_t count = posix_pending_.size();
  std::vector<std::vector<bool>> choices;
  if (every || count <= kMaxEveryNameChoice) {
    // Bit i of the mask keeps change i, so three pending changes give eight ways. The shift needs
    // `count` below the number of bits in size_t, which Ways checks before it asks for every
    // subset.
    for (std::size_t mask = 0; mask < (std::size_t(1) << count); ++mask) {
      std::vector<bool> kept(count);
      for (std::size_t i = 0; i < count; ++i) kept[i] = (mask >> i) & 1;
      choices.push_back(std::move(kept));
    }
  } else {
    // The coarse choice takes none, all, each change alone and all but each one: 2 + 2 * count
    // ways, so 10 changes give 22 instead of 1,024.
    choices.emplace_back(count, false);
    choices.emplace_back(count, true);
    for (std::size_t i = 0; i < count; ++i) {
      choices.emplace_back(count, false);
      choices.back()[i] = true;
      choices.emplace_back(count, true);
      choices.back()[i] = false;
    }
  }
  for (const std::vector<bool>& chosen : choices) {
    // Starts from the flushed names and applies the kept changes in their order, so that the later
    // of two edits of one name wins.
    NamesOnDisk way{"", posix_flushed_};
    std::string kept;
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!chosen[i]) continue;
      ++kept_count;
      kept += (kept.empty() ? "" : ", ") +
              std::to_string(posix_pending_[i].change_number);
      for (const EntryEdit& edit : posix_pending_[i].edits) {
        if (edit.inode) {
          way.names[edit.folder][edit.name] = *edit.inode;
        } else {
          way.names[edit.folder].erase(edit.name);
        }
      }
    }
    // Has to come first: with nothing pending, the kept count is both 0 and equal to `count`.
    if (count == 0) {
      way.how = "every name change on the disk";
    } else if (kept_count == 0) {
      way.how = "unflushed name changes undone";
    } else if (kept_count == count) {
      way.how = "every unflushed name change kept";
    } else {
      way.how = (kept_count == 1 ? "name change " : "name changes ") + kept +
                " kept of " + std::to_string(count) + " unflushed";
    }
    ways->push_back(std::move(way));
  }
}

void PowerCutModel::WindowsNames(std::vector<NamesOnDisk>* ways) const {
  const std::size_t count = windows_pending_.size();
  // Under the Windows rules name changes reach the disk in order, so a cut keeps the first few of
  // them. `names` is carried from round to round and gets one more change each time; three pending
  // changes give four ways.
  Names names = windows_durable_;
  for (std::size_t kept = 0; kept <= count; ++kept) {
    if (kept > 0) {
      for (const EntryEdit& edit : windows_pending_[kept - 1].edits) {
        if (edit.inode) {
          names[edit.folder][edit.name] = *edit.inode;
        } else {
          names[edit.folder].erase(edit.name);
        }
      }
    }
    std::string how;
    if (count == 0) {
      how = "every name change on the disk";
    } else {
      how = std::to_string(kept) + " of " + std::to_string(count) +
            (count == 1 ? " name change kept" : " name changes kept");
      if (kept > 0) {
        how += " (through change " +
               std::to_string(windows_pending_[kept - 1].change_number) + ")";
      }
    }
    ways->push_back(NamesOnDisk{how, names});
  }
}

// Each file whose unflushed data have more than one variant, and those.
std::map<PowerCutModel::InodeId, std::vector<PowerCutModel::Data>>
PowerCutModel::FilesWithVariants() const {
  std::map<InodeId, std::vector<Data>> variants_of;
  for (const auto& [inode, file] : files_) {
    // A cheap test first, so that the four variants are not built for files that are wholly
    // flushed. Deleted files are looked at too, since a cut may bring their names back.
    if (file.data != file.flushed || !file.changed_pages.empty()) {
      std::vector<Data> variants = DataVariants(file);
      if (variants.size() > 1) variants_of[inode] = std::move(variants);
    }
  }
  return variants_of;
}

// How many combinations the ways of the names give with the data variants
// of the files each shows (a file it does not show multiplies nothing),
// counted up to one past kMaxCombinations; `shown` gets those files.
std::size_t PowerCutModel::CountStates(
    const std::vector<NamesOnDisk>& ways,
    const std::map<InodeId, std::vector<Data>>& variants,
    std::vector<Shown>* shown) const {
  shown->assign(ways.size(), Shown());
  std::size_t combinations = 0;
  for (std::size_t w = 0; w < ways.size(); ++w) {
    std::vector<std::pair<std::string, InodeId>> seen;
    std::vector<InodeId> ancestors;
    // Only the paths are wanted, so no tree is passed and the data variant has no effect.
    AddFolder(ways[w].names, Data::kCutBack, kTop, "", &ancestors, &seen,
              nullptr);
    // Grouped by inode, so that a file with two names is one factor below and shows the same bytes
    // under both.
    std::map<InodeId, std::vector<std::string>> paths;
    for (const auto& [path, inode] : seen) {
      if (variants.count(inode)) paths[inode].push_back(path);
    }
    std::size_t product = 1;
    for (auto& [inode, inode_paths] : paths) {
      (*shown)[w].inodes.push_back(inode);
      (*shown)[w].paths.push_back(std::move(inode_paths));
      // The limit after each step keeps the product from overflowing. A way that shows files with
      // 3 and 2 variants counts 6; one that shows neither counts 1.
      product =
          std::min(product * variants.at(inode).size(), max_combinations_ + 1);
    }
    combinations = std::min(combinations + product, max_combinations_ + 1);
  }
  return combinations;
}

namespace {

// The coarse picks of the files' data variants: every file in one variant
// (each file's nearest: cut back where it has not that one), and one file
// in each of its variants while the others are cut back, or as written.
std::vector<std::vector<std::size_t>> CoarsePicks(
    const std::vector<std::vector<int>>& variants, int as_written) {
  std::vector<std::vector<std::size_t>> picks;
  const std::size_t files = variants.size();
  // Index 0 is the fallback, and it is the cut back variant.
  const auto index_of = [&](std::size_t f, int data) -> std::size_t {
    const auto found = std::find(variants[f].begin(), variants[f].end(), data);
    return found == variants[f].end() ? 0 : found - variants[f].begin();
  };
  // The four data variants by number, in the order of the names in VariantName.
  for (int data = 0; data < 4; ++data) {
    std::vector<std::size_t> pick(files);
    for (std::size_t f = 0; f < files; ++f) pick[f] = index_of(f, data);
    picks.push_back(std::move(pick));
  }
  // One file at a time leaves the rest. Two files of three variants give 4 + 2 * 6 = 16 picks,
  // some of them equal; VisitStates drops those by their digest.
  for (const bool others_written : {false, true}) {
    for (std::size_t f = 0; f < files; ++f) {
      for (std::size_t v = 0; v < variants[f].size(); ++v) {
        std::vector<std::size_t> pick(files);
        for (std::size_t g = 0; g < files; ++g) {
          pick[g] = others_written ? index_of(g, as_written) : 0;
        }
        pick[f] = v;
        picks.push_back(std::move(pick));
      }
    }
  }
  return picks;
}

}  // namespace

// For each way of the names, every combination of the data variants of the
// files it shows (or the coarse ones), each tree not in `seen` given to
// `visit`.
void PowerCutModel::VisitStates(
    const std::vector<NamesOnDisk>& ways, const std::vector<Shown>& shown,
    const std::map<InodeId, std::vector<Data>>& variants, const char* rules,
    bool coarse, std::set<TreeDigest>* seen, const StateVisitor& visit) const {
  for (std::size_t w = 0; w < ways.size(); ++w) {
    const Shown& way = shown[w];
    // Each state of this way is this tree with some files' bytes replaced, so the folders and
    // names are walked once.
    const FileTree base = BuildTree(ways[w].names, Data::kCutBack);
    const TreeDigest base_digest = DigestOf(base);
    const std::string head = StatePrefix() + ", " + rules +
                             (coarse ? " (coarse sweep), " : ", ") +
                             ways[w].how;
    // Each file's bytes in each variant, and what each changes in the
    // digest of the tree where it stands cut back: a state is built only
    // when its digest is new.
    std::vector<std::vector<std::string>> bytes_of(way.inodes.size());
    std::vector<std::vector<TreeDigest>> change_of(way.inodes.size());
    for (std::size_t f = 0; f < way.inodes.size(); ++f) {
      const FileInode& file = files_.at(way.inodes[f]);
      for (const Data data : variants.at(way.inodes[f])) {
        bytes_of[f].push_back(Bytes(file, data));
        TreeDigest change;
        // Each name of the file is a part of its own in the digest, so a file with two names
        // changes two parts.
        for (const std::string& path : way.paths[f]) {
          const TreeFile& cut = base.files.at(path);
          AddDigest(&change,
                    FileDigest(path, {bytes_of[f].back(), cut.executable}));
          TakeDigest(&change, FileDigest(path, cut));
        }
        change_of[f].push_back(change);
      }
    }
    const auto emit = [&](const std::vector<std::size_t>& pick) {
      TreeDigest digest = base_digest;
      for (std::size_t f = 0; f < pick.size(); ++f) {
        // The sum gives the digest of the tree for this pick without building it. Picks change
        // different files, so their differences add up.
        AddDigest(&digest, change_of[f][pick[f]]);
      }
      // `seen` is shared by all ways and all rules of one visit, so a tree that several of them
      // give goes to the visitor once, with the label of the first.
      if (!seen->insert(digest).second) return;
      PowerCutState state{"", base, digest};
      std::string changed;
      for (std::size_t f = 0; f < pick.size(); ++f) {
        const Data data = variants.at(way.inodes[f])[pick[f]];
        // The base already holds these bytes, and the label says "data cut back" for files that it
        // does not name.
        if (data == Data::kCutBack) continue;
        for (const std::string& path : way.paths[f]) {
          state.tree.files[path].bytes = bytes_of[f][pick[f]];
        }
        // A file with several names is put in the label under the first of them.
        changed += (changed.empty() ? " but " : ", ") + way.paths[f].front() +
                   " " + VariantName(static_cast<int>(data));
      }
      state.label = head + ", data cut back" + changed;
      // `state` ends with this call, so a visitor that wants to keep it must copy it.
      visit(state);
    };
    if (coarse) {
      std::vector<std::vector<int>> of_files;
      for (const InodeId inode : way.inodes) {
        of_files.emplace_back();
        for (const Data data : variants.at(inode)) {
          of_files.back().push_back(static_cast<int>(data));
        }
      }
      for (const auto& pick :
           CoarsePicks(of_files, static_cast<int>(Data::kAsLeft))) {
        emit(pick);
      }
      continue;
    }
    // A counter over the files' variants, the first file fastest.
    std::vector<std::size_t> pick(way.inodes.size(), 0);
    // With 2 and 3 variants the picks are 00, 10, 01, 11, 02 and 12. A file that runs past its
    // last variant goes back to 0 and the next one steps. Without any files, the one empty pick is
    // given and the loop ends.
    for (;;) {
      emit(pick);
      std::size_t f = 0;
      while (f < pick.size() &&
             ++pick[f] == variants.at(way.inodes[f]).size()) {
        pick[f++] = 0;
      }
      if (f == pick.size()) break;
    }
  }
}

std::size_t PowerCutModel::Ways(
    const std::vector<CutRules>& rules, bool coarse,
    const std::map<InodeId, std::vector<Data>>& variants,
    std::vector<std::vector<NamesOnDisk>>* ways,
    std::vector<std::vector<Shown>>* shown) const {
  // Both lists start empty on each call, so a second, coarse call replaces what a first one left
  // unfinished.
  ways->assign(rules.size(), {});
  shown->assign(rules.size(), {});
  std::size_t combinations = 0;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    if (rules[r] == CutRules::kPosix) {
      // Each subset is one way at least.
      const std::size_t count = posix_pending_.size();
      // The count is compared with the bits in size_t first, because a shift by that many or more
      // is undefined. Returning here avoids building subsets that would be thrown away.
      if (!coarse && (count >= 8 * sizeof(std::size_t) ||
                      (std::size_t(1) << count) > max_combinations_)) {
        return max_combinations_ + 1;
      }
      PosixNames(!coarse, &(*ways)[r]);
    } else {
      WindowsNames(&(*ways)[r]);
    }
    // Stops at one past the limit, which is enough for the callers to see that the limit is
    // passed.
    combinations =
        std::min(combinations + CountStates((*ways)[r], variants, &(*shown)[r]),
                 max_combinations_ + 1);
  }
  return combinations;
}

bool PowerCutModel::SweepIsCoarse(const std::vector<CutRules>& rules) const {
  // Counts just as VisitPowerCutStates does and drops the lists, so the answer matches what a
  // visit with the same rules would do now.
  std::vector<std::vector<NamesOnDisk>> ways;
  std::vector<std::vector<Shown>> shown;
  return Ways(rules, false, FilesWithVariants(), &ways, &shown) >
         max_combinations_;
}

bool PowerCutModel::VisitPowerCutStates(const std::vector<CutRules>& rules,
                                        const StateVisitor& visit,
                                        std::string* error) const {
  if (!initial_error_.empty()) {
    *error = initial_error_;
    return false;
  }
  // An empty visitor has nothing to be called, so the sweep is skipped and counts as done.
  if (!visit) return true;
  const std::map<InodeId, std::vector<Data>> variants = FilesWithVariants();
  std::vector<std::vector<NamesOnDisk>> ways;
  std::vector<std::vector<Shown>> shown;
  // The full sweep is tried first. If it has too many combinations for all the rules together,
  // every rule is swept coarsely, even one that would have been small alone.
  const bool coarse =
      Ways(rules, false, variants, &ways, &shown) > max_combinations_;
  if (coarse) Ways(rules, true, variants, &ways, &shown);
  // One set for all the rules: a tree that the first rules give is not visited again under the
  // next.
  std::set<TreeDigest> seen;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    VisitStates(ways[r], shown[r], variants,
                rules[r] == CutRules::kPosix ? "POSIX" : "Windows", coarse,
                &seen, visit);
  }
  return true;
}

bool PowerCutModel::PowerCutStates(CutRules rules,
                                   std::vector<PowerCutState>* states,
                                   std::string* error) const {
  states->clear();
  // Collects a copy of each state. If the first tree was bad, `states` stays empty and `error` has
  // the reason.
  return VisitPowerCutStates(
      {rules}, [states](const PowerCutState& s) { states->push_back(s); },
      error);
}

bool PowerCutModel::AllPowerCutStates(std::vector<PowerCutState>* states,
                                      std::string* error) const {
  states->clear();
  // POSIX comes first, so a state that both rules allow appears once and with the POSIX label.
  return VisitPowerCutStates(
      {CutRules::kPosix, CutRules::kWindows},
      [states](const PowerCutState& s) { states->push_back(s); }, error);
}

// The names and data as the program left them, as if all had reached the disk. The digest is taken
// from the finished tree, so it can be compared with those of the visited states.
PowerCutState PowerCutModel::NothingLost() const {
  PowerCutState state{
      StatePrefix() + ", nothing lost", BuildTree(current_, Data::kAsLeft), {}};
  state.digest = DigestOf(state.tree);
  return state;
}
