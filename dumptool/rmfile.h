// The record-manager file as the dump tool sees it: the control record FCRTOP
// and its pointer types, the format test that picks the valid control copy
// (GetFormat), the record type code (rectype) and the translation of logical
// page numbers into byte offsets (lp_pp). The port file is only ever read.
//
// Formats. The first four bytes of the file decide the generation, kept in
// CurFmt: all zero is format 1, whose logical page numbers are physical page
// numbers; the letters "FC" and a zero word is format 2, which keeps a second
// control copy on physical page 1 and maps logical pages through page
// allocation tables. Physical page n starts at byte n * PageSize.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "coding.h"

namespace kelvexro {

// Both work buffers hold one page or one record image; larger pages are not
// supported.
constexpr int kBufferSize = 4096;

// Every page starts with a header of at least 6 bytes; the word at byte 4 is a
// data page's flag word (bit 15) or a control or table copy's usage count.
//   OFFSET SIZE NAME
//      0     4  (not interpreted)
//      4     2  flag word / usage count
constexpr int kPageHeaderSize = 6;
constexpr int kPageFlagOffset = 4;
constexpr std::uint16_t kDataPageFlag = 0x8000;

// Result of lp_pp for the null page pointer, which names no page.
constexpr std::int64_t kNullPage = -1;
// Result of lp_pp when a page allocation table lies beyond the end of the
// file; the page cannot be found.
constexpr std::int64_t kUnreadablePage = -2;

// The 24 page bits all set: the null page pointer.
constexpr std::uint32_t kNullPageNumber = 0xFFFFFF;

// PGPTR: 4 bytes, a page number stored word-swapped.
//   OFFSET SIZE NAME
//      0     2  hi    format 1: bits 16-31 of the page number
//      0     1  hi    format 2: bits 16-23 of the page number
//      1     1  code  format 2: not part of the page number, ignored
//      2     2  lo    bits 0-15 of the page number
struct PGPTR {
  static constexpr std::size_t kSize = 4;
  std::array<std::uint8_t, kSize> bytes{};
  // The page number in format 2: code dropped, 24 bits.
  std::uint32_t V6Page() const {
    return std::uint32_t(bytes[0]) << 16 | std::uint32_t(GetU16(&bytes[2]));
  }
};

// RECPTR: 4 bytes, a record address. Not read by the tool.
//   OFFSET SIZE NAME
//      0     4  wl
struct RECPTR {
  static constexpr std::size_t kSize = 4;
  std::array<std::uint8_t, kSize> bytes{};
};

// VRECPTR: 4 bytes, the address of one fragment of a variable part.
//   OFFSET SIZE NAME
//      0     1  hi    bits 16-23 of the logical page number
//      1     1  lo    bits 0-7 of the logical page number
//      2     1  mid   bits 8-15 of the logical page number
//      3     1  frag  fragment number on that page, 0-254; 255 ends a chain
struct VRECPTR {
  static constexpr std::size_t kSize = 4;
  static constexpr int kEndFragment = 255;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint32_t Page() const {
    return std::uint32_t(bytes[0]) << 16 | std::uint32_t(bytes[2]) << 8 |
           bytes[1];
  }
  int Frag() const { return bytes[3]; }
  bool operator==(const VRECPTR& o) const { return bytes == o.bytes; }
  bool operator!=(const VRECPTR& o) const { return bytes != o.bytes; }
};

// FSPSET: 12 bytes, free space pointers inside the control record. Not read.
//   OFFSET SIZE NAME
//      0     4  nxpg    PGPTR
//      4     4  nxrec   RECPTR
//      8     4  nxvrec  VRECPTR
struct FSPSET {
  static constexpr std::size_t kSize =
      PGPTR::kSize + RECPTR::kSize + VRECPTR::kSize;
};

// FCRTOP: the control record, 272 bytes from byte 0 of the chosen control
// page. Format 1 uses the v5 layout of each union, format 2 the v6 layout.
// Only the fields with accessors are used; the rest is kept as read.
//   OFFSET SIZE NAME
//      0     4  PgSeq        v5: PGPTR, zero in format 1
//      0     2  RecSig       v6: the letters "FC" (0x4346)
//      2     2  SeqNbr       v6: zero
//      4     2  Usage        v5: int / v6: low word of a long; picks the copy
//      6     2  Version      v5 / v6: high word of Usage
//      8     2  PagSize      page size in bytes
//     10     2  AccelFlags
//     12     4  NxtReusePag  PGPTR
//     16     4  NxtReuseRec  RECPTR
//     20     2  Nkeys
//     22     2  RecLen       length of a record's fixed part
//     24     2  PhyLen       length of a record slot on a data page
//     26     4  Nrecs        long, word-swapped: number of records
//     30     4  v5LastAlloc / v6vac1
//     34     2  Consistent
//     36     2  v5ExtFile / v6vac2
//     38     4  Npages       long, word-swapped: number of logical pages
//     42     2  FreeBytes / v6vac3
//     44     2  PrePages / v6vac4
//     46     9  Owner
//     55     1  OwnerFlags
//     56     1  VRecsOkay    nonzero: variable-length; 0xFD: blanks truncated
//     57     3  v5vac1 / v6VFree
//     60     8  ACSName
//     68     4  Extended, v5vac2 / v6vac5, v6vac6
//     72     2  PreAlloc
//     74     8  v5vac3 / v6: Version, PaPage, PaOffset, PaLast
//     82     2  LastOp
//     84     2  res1
//     86    28  v5: v5vac4, ResFCB, ExtFirst, PREPgs
//                v6: MainBitMap, Backup (FSPSET), v6vac7
//    114     2  DupOffset
//    116     1  NumDupes
//    117     1  NumUnused
//    118   144  v5: v5vac5, PreFCB, v5vac6, Path, v5vac7
//                v6: KATSize, KATUsed, KATOffset, KAT512, v6vac8,
//                    Ridata (VRECPTR), Free (5 x FSPSET), v6vac9, DupeRes,
//                    PrivDataSz, v6vac10
//    262     2  UsrFlgs      file flags, see RecTypeFor
//    264     2  VarThresh
//    266     4  ACSpage      PGPTR
//    270     2  ComprLen
struct FCRTOP {
  static constexpr std::size_t kSize = 272;
  std::array<std::uint8_t, kSize> bytes{};
  std::int16_t Usage() const { return GetI16(&bytes[4]); }
  std::int16_t PagSize() const { return GetI16(&bytes[8]); }
  std::int16_t RecLen() const { return GetI16(&bytes[22]); }
  std::int16_t PhyLen() const { return GetI16(&bytes[24]); }
  // Word-swapped longs as stored; pass them through swap.
  std::int32_t Nrecs() const { return GetI32(&bytes[26]); }
  std::int32_t Npages() const { return GetI32(&bytes[38]); }
  std::uint8_t VRecsOkay() const { return bytes[56]; }
  std::uint16_t UsrFlgs() const { return GetU16(&bytes[262]); }
};

static_assert(PGPTR::kSize == 4 && RECPTR::kSize == 4 && VRECPTR::kSize == 4,
              "pointer sizes");
static_assert(FSPSET::kSize == 12, "FSPSET size");
static_assert(FCRTOP::kSize == 272, "FCRTOP size");

// Record type codes held in rectype, with the tool's short labels.
enum RecType : int {
  kFL = 0,    // "FL": fixed-length
  kVL = 1,    // "VL": variable-length
  kVt = 2,    // "Vt": variable-length, truncated blanks restored
  kCp = 3,    // "Cp": compressed
  kVAT = 4,   // "VAT": not read, no record is listed
  kCpvl = 5,  // "Cpvl": compressed, variable-length
};

// UsrFlgs bits that decide the record type.
constexpr std::uint16_t kUsrVariable = 0x0001;
constexpr std::uint16_t kUsrTruncated = 0x0002;
constexpr std::uint16_t kUsrCompressed = 0x0008;
constexpr std::uint16_t kUsrVat = 0x0800;
constexpr std::uint8_t kVRecsTruncated = 0xFD;

// The open port file and what the format test found in it.
extern std::FILE* fp;
extern FCRTOP Fcr;
extern int PageSize;
extern int CurFmt;
extern int rectype;

// Clears the model's state: no file, no control record, no format.
void ResetFileModel();

// Every read of fp goes through ReadAt and ReadSomeAt, which know where
// their last read left the file's position: a read that goes on from there
// needs no seek. ForgetPosition after anything else moved fp (opening it).

// Reads n bytes at offset of fp. False when the seek fails or fewer than n
// bytes are there (the end of the file).
bool ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n);
// Reads up to n bytes at offset of fp; *got tells how many. False when the
// seek fails.
bool ReadSomeAt(std::int64_t offset, std::uint8_t* buf, std::size_t n,
                std::size_t* got);
// The length of fp in bytes, or -1 when it cannot be told.
std::int64_t PortFileSize();
// Puts fp's position at offset.
void SeekPortFile(std::int64_t offset);
void ForgetPosition();
// The bytes read from fp since the model was reset.
std::int64_t BytesRead();

// The pages of the port file as the walk reads them, each read from the file
// once: in runs of consecutive pages, 64 KiB or more, into a page cache of
// kPageCacheBytes that keeps each page until a run reads the page one cache
// length further on. The walk goes through the file in page order, and the
// fragment pages of a data page's records lie close to it, before or after;
// a page beyond the cache's reach is read by its caller alone.
//
// Physical page n is the bytes from n * PageSize; page numbers here are
// physical. A page's length is the count of its bytes that the file holds:
// PageSize, fewer for a last page cut short.

constexpr int kPageCacheBytes = 128 * 1024;

// Forgets every page: none is cached or kept, and the next run starts at
// the page asked for.
void ForgetPages();

// The data page whose slots the walk reads next: read unless the cache
// holds it (with the pages after it when it lies ahead of every page read),
// then kept in the cache until the next call or ForgetPages, so that its
// bytes stay where they are while fragment pages are read. nullptr, with
// *length 0, when the file does not hold the page or the read fails.
// REQUIRES: PageSizeValid().
const std::uint8_t* KeepDataPage(std::int64_t page, int* length);

// Any other page: from the cache, or read into it together with every page
// between the last page read and it, when it lies ahead of them and within
// reach of the kept data page. nullptr when it does not, or the file does
// not hold the page: the caller reads it itself.
// REQUIRES: PageSizeValid().
const std::uint8_t* NearPage(std::int64_t page, int* length);

// The count of runs read into the cache so far: the bytes that
// KeepDataPage or NearPage gave stay as they are while it does not change.
std::int64_t CacheRuns();

// The record type of a file of the given format from its control record's
// UsrFlgs and VRecsOkay; the first test that holds decides.
int RecTypeFor(int format, std::uint16_t usr_flgs, std::uint8_t vrecs_okay);

// Runs the format test on fp and returns 0 (not a record-manager file,
// PageSize 0) or the format 1 or 2. On success the valid control copy is in
// Fcr and PageSize and rectype are set; PageSize is PagSize as read, which
// the walk checks. A file too short for the test bytes or the control record
// fails the test.
int GetFormat();

// True when PageSize can be walked: 1 to 4,096 bytes.
bool PageSizeValid();

// Byte offset of logical page lp, kNullPage for the null page pointer, or
// kUnreadablePage when its page allocation table is not in the file. In
// format 2 it reads the page allocation tables.
// REQUIRES: CurFmt set by a successful GetFormat, PageSizeValid().
std::int64_t lp_pp(std::int32_t lp);

// n with its two 16-bit halves exchanged: the true value of a word-swapped
// long read as a plain little-endian long.
std::int32_t swap(std::int32_t n);

}  // namespace kelvexro
