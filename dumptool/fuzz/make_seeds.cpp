// Writes the seed files of the dump tool's fuzz corpus into a directory:
// small record-manager files of both formats and every record type, built
// with the record-manager file builder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rmfile_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is start + i modulo 256, so a long run goes from 0xFF on to 0.
Bytes Counting(std::size_t n, std::uint8_t start) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(start + i);
  return b;
}

Bytes Fixed(rmfile::Format format, rmfile::RecordType type) {
  rmfile::Builder b(format, 512);
  b.SetRecordLayout(10, 24, type);
  for (int i = 0; i < 6; ++i) {
    // The skip comes before the third record is added, so two records precede the gap and four
    // follow it.
    if (i == 2) b.SkipSlot();
    rmfile::Record rec;
    rec.fixed = Counting(10, std::uint8_t(1 + i));
    b.AddRecord(rec);
  }
  return b.Build();
}

// The variable parts grow as 3, 12, 21, 30 and 39 bytes. Records 1 and 3 are cut after 2 and 7
// bytes, which leaves 5 and 23 bytes for their last fragments; the others name no cut.
Bytes Variable(rmfile::Format format, rmfile::RecordType type) {
  rmfile::Builder b(format, 512);
  b.SetRecordLayout(6, 16, type);
  for (int i = 0; i < 5; ++i) {
    rmfile::Record rec;
    rec.fixed = Counting(6, std::uint8_t(0x40 + i));
    rec.variable = Counting(std::size_t(3 + 9 * i), std::uint8_t(i));
    if (i % 2 == 1) rec.fragments = {2, 5};
    // Counts run from 0 to 4. The record image has a blank count for type 2 alone, so the value
    // matters to the truncated seeds.
    rec.blanks = std::int16_t(i);
    b.AddRecord(rec);
  }
  return b.Build();
}

Bytes Compressed(rmfile::Format format, rmfile::RecordType type) {
  rmfile::Builder b(format, 512);
  b.SetRecordLayout(6, 16, type);
  for (int i = 0; i < 4; ++i) {
    // Rising letters and then a stretch of one byte give the compressor both kinds of run: for i =
    // 2, the 7 letters a to g and 24 times z.
    Bytes plain = Counting(std::size_t(5 + i), 0x61);
    plain.insert(plain.end(), std::size_t(10 * i + 4), std::uint8_t('z'));
    rmfile::Record rec;
    rec.variable = rmfile::Compress(plain);
    // The cuts fall after 3 and 4 bytes of the compressed stream, not of the plain bytes, so a
    // reader has to carry a run's state from one fragment to the next.
    rec.fragments = {3, 1};
    // The last of the four records takes the tool's skip path; cmpalg 0 means that it is not
    // decoded.
    rec.cmpalg = i == 3 ? 0 : 1;
    b.AddRecord(rec);
  }
  // One record that decodes to more than the tool's record buffer.
  rmfile::Record big;
  rmfile::AppendCopyRun(big.variable, {1, 2, 3});
  // 3 copied bytes and 5,000 repeated ones decode to 5,003, past kDecodeLimit (4,090), while the
  // stream itself stays a few bytes long.
  rmfile::AppendRepeatRun(big.variable, 5000, 0x2A);
  b.AddRecord(big);
  return b.Build();
}

Bytes PlacedPages() {
  // Logical pages out of file order, and a table copy choice by usage.
  rmfile::Builder b(rmfile::Format::kV2, 512);
  b.SetRecordLayout(4, 12, rmfile::RecordType::kFixed);
  b.MapPage(1, 7);
  b.MapPage(2, 4);
  b.MapPage(3, 6);
  // Page 2 is mapped but gets no record. Each record starts with its logical page number, which
  // tells the two apart in a dump.
  for (std::uint32_t logical : {1u, 3u}) {
    b.UseDataPage(logical);
    rmfile::Record rec;
    rec.fixed = Counting(4, std::uint8_t(logical));
    b.AddRecord(rec);
  }
  b.SetTableUsage(0, 3, 2);
  return b.Build();
}

bool Write(const std::string& dir, const char* name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so its result counts too. fclose stands
  // first in the condition so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// The directory must exist, because fopen does not create it. The first seed that cannot be
// written ends the run with 2 and leaves those already written in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  using rmfile::Format;
  using rmfile::RecordType;
  const std::string dir = argv[1];
  // The array holds finished bytes: all seeds are built before the first is written.
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"fixed1", Fixed(Format::kV1, RecordType::kFixed)},
      {"fixed2", Fixed(Format::kV2, RecordType::kFixed)},
      {"vat2", Fixed(Format::kV2, RecordType::kVat)},
      {"variable1", Variable(Format::kV1, RecordType::kVariable)},
      {"variable2", Variable(Format::kV2, RecordType::kVariable)},
      {"truncated1", Variable(Format::kV1, RecordType::kTruncated)},
      {"truncated2", Variable(Format::kV2, RecordType::kTruncated)},
      {"compressed1", Compressed(Format::kV1, RecordType::kCompressed)},
      {"compressed2", Compressed(Format::kV2, RecordType::kCompressed)},
      {"cpvl1", Compressed(Format::kV1, RecordType::kCompressedVariable)},
      {"cpvl2", Compressed(Format::kV2, RecordType::kCompressedVariable)},
      {"placed2", PlacedPages()},
      {"port1", rmfile::BuildFixedFormat1File(
                    1024, 140, 140, {Counting(140, 1), Counting(140, 9)})},
  };
  for (const auto& seed : seeds) {
    if (!Write(dir, seed.name, seed.bytes)) {
      std::fprintf(stderr, "%s/%s: cannot write\n", dir.c_str(), seed.name);
      return 2;
    }
  }
  return 0;
}
