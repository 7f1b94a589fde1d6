// The night's staged files: for each row of the night's files, what the
// night will leave of it, held in memory from the step that makes it until
// the commit writes it. Every step reads what the steps before it staged;
// nothing reaches the disk before the commit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/night_files.h"

// A new content that is written out at the commit: its length, and the
// function that writes it into the new file.
struct StagedWriter {
  std::function<std::uint64_t()> size;
  std::function<IoStatus(ReplacementFile& file)> write;
};

class NightStage {
 public:
  enum class State {
    kUntouched,  // the night leaves the file as it is
    kReplaced,   // a new content (bytes or a writer) takes its place
    kGone,       // the night leaves no such file
    kAppended,   // lines are added at its end
  };

  // The file's new content, in place of anything staged for it before.
  void SetBytes(NightFileId id, std::vector<std::uint8_t> bytes);
  void SetWriter(NightFileId id, StagedWriter writer);
  // The night deletes the file.
  void SetGone(NightFileId id);
  // Adds `text` at the end of the lines staged for a log.
  void Append(NightFileId id, const std::string& text);
  // The file is not there: the commit makes it, with the appended lines as
  // its whole content.
  void MakeNew(NightFileId id);
  bool made_new(NightFileId id) const { return entry(id).made_new; }

  State state(NightFileId id) const { return entry(id).state; }
  // The staged content's length: the bytes, or what the writer will write.
  std::uint64_t Size(NightFileId id) const;
  // Writes the staged content (kReplaced) into `file`.
  IoStatus Write(NightFileId id, ReplacementFile& file) const;
  // The text staged for a log (kAppended), empty otherwise.
  const std::string& AppendedText(NightFileId id) const;

  // The file as the night read it, before it staged a new one: its state,
  // for the commit's record, and its stamp, to find a change since.
  struct ReadState {
    FileState state;
    FileStamp stamp;
  };
  void NoteRead(NightFileId id, const FileState& state, const FileStamp& stamp);
  // Null when the night did not read the file whole.
  const ReadState* read(NightFileId id) const;

  // Forgets everything staged.
  void Reset();

 private:
  struct Entry {
    State state = State::kUntouched;
    std::vector<std::uint8_t> bytes;
    StagedWriter writer;  // used when set; else `bytes`
    std::string text;
    bool made_new = false;
    bool was_read = false;
    ReadState read;
  };
  const Entry& entry(NightFileId id) const;
  Entry& entry(NightFileId id);

  std::vector<Entry> entries_;
};
