// DOS text files.
#include "platform/dos_text.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {
constexpr std::size_t kAppendScan = 128;
constexpr std::size_t kZeroScan = 64 * 1024;
}  // namespace

IoStatus DosTextReader::Open(const std::string& name) {
  name_ = ResolveFileName(name);
  text_.clear();
  pos_ = 0;
  std::vector<std::uint8_t> bytes;
  IoStatus status = ReadWholeFile(name_, &bytes);
  if (!status.ok()) return status;
  OpenText(std::string(bytes.begin(), bytes.end()));
  return OkStatus();
}

void DosTextReader::OpenText(std::string text) {
  text_ = std::move(text);
  const std::size_t eof = text_.find(kDosEndOfFile);
  if (eof != std::string::npos) text_.resize(eof);
  pos_ = 0;
}

int DosTextReader::Peek() const {
  return AtEnd() ? -1 : static_cast<unsigned char>(text_[pos_]);
}

int DosTextReader::Get() {
  return AtEnd() ? -1 : static_cast<unsigned char>(text_[pos_++]);
}

std::string DosTextReader::ReadLine() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') {
    ++pos_;
  }
  std::string line = text_.substr(start, pos_ - start);
  if (pos_ < text_.size()) {
    if (text_[pos_] == '\r') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else {
      ++pos_;  // a bare LF
    }
  }
  return line;
}

void DosTextReader::SkipLine() { (void)ReadLine(); }

IoStatus DosTextWriter::Create(const std::string& name) {
  return file_.Open(name, OpenMode::kCreate);
}

IoStatus DosTextWriter::OpenAppend(const std::string& name) {
  const std::string resolved = ResolveFileName(name);
  line_open_ = false;
  std::uint64_t size = 0;
  if (FileNameExists(resolved) && FileSizeOf(resolved, &size).ok() &&
      size > 0) {
    // The end of the text: the first end mark of the last 128 bytes, then
    // back over the zeros that a power cut leaves of lines written but not
    // flushed.
    const std::uint64_t start = size > kZeroScan ? size - kZeroScan : 0;
    std::vector<char> tail(static_cast<std::size_t>(size - start));
    File probe;
    IoStatus status = probe.Open(resolved, OpenMode::kRead);
    if (status.ok()) status = probe.Seek(start);
    if (status.ok()) status = probe.Read(tail.data(), tail.size());
    if (status.ok()) status = probe.Close();
    if (!status.ok()) return status;
    std::size_t end = tail.size();
    const std::size_t scan =
        tail.size() > kAppendScan ? tail.size() - kAppendScan : 0;
    for (std::size_t i = scan; i < tail.size(); ++i) {
      if (tail[i] == kDosEndOfFile) {
        end = i;
        break;
      }
    }
    while (end > 0 && tail[end - 1] == '\0') --end;
    if (start + end < size) {
      status = ResizeFile(resolved, start + end);
      if (!status.ok()) return status;
    }
    // A line left open ends before the first line written now.
    line_open_ = start + end > 0 && (end == 0 || tail[end - 1] != '\n');
  }
  return file_.Open(resolved, OpenMode::kAppend);
}

IoStatus DosTextWriter::WriteLine(const std::string& text) {
  std::string line = text;
  line += "\r\n";
  return Write(line);
}

IoStatus DosTextWriter::Write(const std::string& text) {
  if (line_open_) {
    IoStatus ended = file_.Write("\r\n", 2);
    if (!ended.ok()) return ended;
    line_open_ = false;
  }
  IoStatus status = file_.Write(text.data(), text.size());
  if (!status.ok()) return status;
  // Flushed to the system at once: a stop or a kill keeps what was logged.
  return file_.Flush();
}

IoStatus DosTextWriter::Close() { return file_.Close(); }

IoStatus AppendLine(const std::string& name, const std::string& text) {
  DosTextWriter writer;
  IoStatus status = writer.OpenAppend(name);
  if (!status.ok()) return status;
  status = writer.WriteLine(text);
  if (!status.ok()) return status;
  return writer.Close();
}
