// DOS text files.
#include "platform/dos_text.h"

#include <filesystem>
#include <system_error>
#include <vector>

std::size_t DosTextEnd(const std::string& bytes, std::size_t scan) {
  const std::size_t from = bytes.size() > scan ? bytes.size() - scan : 0;
  const std::size_t at = bytes.find(kDosEndOfFile, from);
  return at == std::string::npos ? bytes.size() : at;
}

std::size_t BeforeLostZeros(const std::string& bytes, std::size_t end) {
  while (end > 0 && bytes[end - 1] == '\0') --end;
  return end;
}

IoStatus DosTextReader::Open(const std::string& name) {
  name_ = ResolveFileName(name);
  text_.clear();
  pos_ = 0;
  FileBytes bytes;
  IoStatus status = ReadWholeFile(name_, &bytes);
  if (!status.ok()) return status;
  OpenText(std::string(bytes.begin(), bytes.end()));
  return OkStatus();
}

void DosTextReader::OpenText(std::string text) {
  text_ = std::move(text);
  text_.resize(DosTextEnd(text_));
  pos_ = 0;
}

int DosTextReader::Peek() const {
  return AtEnd() ? -1 : static_cast<unsigned char>(text_[pos_]);
}

int DosTextReader::Get() {
  return AtEnd() ? -1 : static_cast<unsigned char>(text_[pos_++]);
}

std::string DosTextReader::ReadLine() { return std::string(ReadLineView()); }

std::string_view DosTextReader::ReadLineView() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') {
    ++pos_;
  }
  const std::string_view line(text_.data() + start, pos_ - start);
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
    const std::uint64_t start = size > kLostZeroScan ? size - kLostZeroScan : 0;
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    File probe;
    IoStatus status = probe.Open(resolved, OpenMode::kRead);
    if (status.ok()) status = probe.Seek(start);
    if (status.ok()) status = probe.Read(&tail[0], tail.size());
    if (status.ok()) status = probe.Close();
    if (!status.ok()) return status;
    const std::size_t end =
        BeforeLostZeros(tail, DosTextEnd(tail, kEndMarkScan));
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

namespace {

// The length of the UTF-8 sequence at `at` (2 to 4), or 0 when the bytes
// there form none: a lead byte, the right number of continuation bytes, no
// overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t Utf8SequenceAt(const std::string& bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = byte(at + i);
    if (next < (i == 1 ? low : 0x80u) || next > (i == 1 ? high : 0xBFu)) {
      return 0;
    }
  }
  return length;
}

}  // namespace

TextKind KindOfText(const std::string& bytes) {
  TextKind result;
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    result.kind = TextKind::kUtf16;
    return result;
  }
  // Without its mark: zeros in every other byte of a good part of the text.
  std::size_t zeros[2] = {0, 0};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') ++zeros[i % 2];
  }
  if (bytes.size() >= 4 &&
      (zeros[0] * 4 >= bytes.size() / 2 || zeros[1] * 4 >= bytes.size() / 2)) {
    result.kind = TextKind::kUtf16;
    return result;
  }
  const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  int line = 1;
  for (std::size_t i = marked ? 3 : 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') ++line;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceAt(bytes, i);
    if (length == 0) {
      // A byte that is no UTF-8: DOS text, whatever came before.
      if (!marked) return TextKind{};
      ++i;
      continue;
    }
    if (result.multibyte++ == 0) result.first_line = line;
    i += length;
  }
  if (marked) {
    result.kind = TextKind::kUtf8Bom;
  } else if (result.multibyte > 0) {
    result.kind = TextKind::kUtf8;
  }
  return result;
}
