// Where an append to a log goes. The record notes where the log's text
// ends (its end mark cut, and the zeros that a power cut left before it),
// and the bytes from there; an append that is carried out again, after a
// stop or by a start, finds how far an earlier try came from those bytes
// and writes only what is missing, after any lines that the game wrote
// meanwhile. A take-back cuts the night's lines off again where nothing
// followed them.
#include <algorithm>
#include <string>

#include "platform/commit_parts.h"
#include "platform/dos_text.h"

namespace {

// The end of the text in `file` of `size` bytes: `*end` is where its end
// mark stands (see DosTextEnd), or its size, and `*mark` the bytes from
// there on.
IoStatus FindEndMark(HeldFile& file, std::uint64_t size, std::uint64_t* end,
                     std::string* mark) {
  const std::uint64_t from = size > kEndMarkScan ? size - kEndMarkScan : 0;
  std::string last;
  IoStatus status =
      file.ReadAt(from, static_cast<std::size_t>(size - from), &last);
  if (!status.ok()) return status;
  const std::size_t at = DosTextEnd(last, kEndMarkScan);
  *end = from + at;
  *mark = last.substr(at);
  return OkStatus();
}

// Moves `*end` back over the zeros before it (see BeforeLostZeros).
IoStatus SkipLostZeros(HeldFile& file, std::uint64_t* end) {
  const std::uint64_t from = *end > kLostZeroScan ? *end - kLostZeroScan : 0;
  std::string last;
  IoStatus status =
      file.ReadAt(from, static_cast<std::size_t>(*end - from), &last);
  if (!status.ok()) return status;
  *end = from + BeforeLostZeros(last, last.size());
  return OkStatus();
}

// True when the byte before `end` of `file` ends a line, or there is none.
IoStatus EndsALine(HeldFile& file, std::uint64_t end, bool* ends) {
  *ends = true;
  if (end == 0) return OkStatus();
  std::string last;
  IoStatus status = file.ReadAt(end - 1, 1, &last);
  if (status.ok()) *ends = last[0] == '\n';
  return status;
}

// Where an append goes, as far as an earlier try made it.
struct AppendPlace {
  enum Kind {
    kDone,   // the data are there already
    kAt,     // write the data from `offset` on
    kAtEnd,  // after another program's lines, its end mark cut
  } kind;
  std::size_t offset;
};

// True when `seen`, the bytes from where the record found the file's end,
// hold nothing but what the append or the end mark it cut left there, with
// some of it zeros where a power cut lost what was not flushed.
bool OursOrLost(const std::string& seen, const std::string& tail,
                const std::string& data) {
  if (seen.size() > std::max(tail.size(), data.size())) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const char c = seen[i];
    if (c != '\0' && (i >= data.size() || c != data[i]) &&
        (i >= tail.size() || c != tail[i])) {
      return false;
    }
  }
  return true;
}

// The place of the append of `data`, from `seen`, the bytes from where the
// record found the file's end (`tail` then). Nothing but that end mark or a
// part of the data there (or zeros that a power cut left of them): an
// earlier try stopped part way, and the data go there. The data there, or
// after another program's lines: done. A part of them at the end, starting
// a line: the rest goes after it.
AppendPlace PlaceOfAppend(const std::string& seen, const std::string& tail,
                          const std::string& data) {
  if (seen.compare(0, data.size(), data) == 0) return {AppendPlace::kDone, 0};
  if (seen == tail || OursOrLost(seen, tail, data)) {
    return {AppendPlace::kAt, 0};
  }
  if (seen.find(data) != std::string::npos) return {AppendPlace::kDone, 0};
  for (std::size_t part = std::min(seen.size(), data.size() - 1); part > 0;
       --part) {
    const std::size_t at = seen.size() - part;
    if ((at == 0 || seen[at - 1] == '\n') &&
        seen.compare(at, part, data, 0, part) == 0) {
      return {AppendPlace::kAt, at};
    }
  }
  return {AppendPlace::kAtEnd, 0};
}

}  // namespace

IoStatus PlaceAppend(HeldFile& file, CommitStep* step) {
  std::uint64_t size = 0;
  bool ends = true;
  IoStatus status = file.Size(&size);
  if (status.ok()) status = FindEndMark(file, size, &step->offset, &step->tail);
  // The bytes that the append replaces: the end mark, and zeros before it
  // that a power cut left.
  if (status.ok()) status = SkipLostZeros(file, &step->offset);
  if (status.ok()) {
    status =
        file.ReadAt(step->offset, static_cast<std::size_t>(size - step->offset),
                    &step->tail);
  }
  if (status.ok()) status = EndsALine(file, step->offset, &ends);
  if (!status.ok()) return status;
  // Whatever the last run left at the end, the night's lines start lines.
  if (!ends) step->data = "\r\n" + step->data;
  return OkStatus();
}

IoStatus ApplyAppend(const CommitStep& step, HeldFile& file) {
  std::uint64_t size = 0;
  IoStatus status = file.Size(&size);
  if (!status.ok()) return status;
  std::uint64_t write_at = size;
  std::string seen;
  bool after_others = true;
  if (size >= step.offset) {
    status = file.ReadAt(step.offset,
                         static_cast<std::size_t>(size - step.offset), &seen);
    if (!status.ok()) return status;
    const AppendPlace place = PlaceOfAppend(seen, step.tail, step.data);
    if (place.kind == AppendPlace::kDone) return OkStatus();
    if (place.kind == AppendPlace::kAt) {
      write_at = step.offset + place.offset;
      after_others = false;
    }
  }
  std::string data = step.data;
  if (after_others && size > 0) {
    // Appending after another program's lines: cut its end mark first, as
    // every append to a DOS text file does, and end its last line.
    std::string mark;
    status = FindEndMark(file, size, &write_at, &mark);
    if (status.ok()) status = SkipLostZeros(file, &write_at);
    bool ends = true;
    if (status.ok()) status = EndsALine(file, write_at, &ends);
    if (!status.ok()) return status;
    if (!ends && data.compare(0, 2, "\r\n") != 0) data = "\r\n" + data;
  }
  if (write_at < size) status = file.Resize(write_at);
  if (status.ok()) status = file.WriteAt(write_at, data);
  return status;
}

IoStatus TakeBackAppend(const CommitStep& step, HeldFile& file) {
  std::uint64_t size = 0;
  IoStatus status = file.Size(&size);
  if (!status.ok() || size < step.offset) return status;
  std::string seen;
  status = file.ReadAt(step.offset,
                       static_cast<std::size_t>(size - step.offset), &seen);
  if (!status.ok()) return status;
  // As the record found it, or with lines of others after the data: stays.
  if (seen == step.tail || !OursOrLost(seen, step.tail, step.data)) {
    return OkStatus();
  }
  status = file.Resize(step.offset);
  if (status.ok()) status = file.WriteAt(step.offset, step.tail);
  if (status.ok()) status = file.Sync();
  return status;
}
