// Record extraction: the walk over the data pages of an open record-manager
// file, the record slots of each page, and the reading of each record as its
// record type demands (fixed, variable-length through its fragment chain,
// compressed as a stream of runs). Every record read to completion is listed
// (ListRecord); empty slots, skipped and overflowing records and records that
// the file's bytes cannot describe are not.
//
// Data page: the 6-byte page header, then (PageSize - 6) / PhyLen slots of
// PhyLen bytes, the first at byte 6; bytes after the last whole slot are not
// read.
//   OFFSET SIZE NAME
//      0     4  (not interpreted)
//      4     2  flag word, bit 15 set on a data page
//      6  PhyLen slot 0, then slot 1, ...
//
// Record slot, format 1 and record type 3 in either format: the whole slot is
// the record image; it is empty when its bytes 4 to PhyLen - 1 are all zero.
//   OFFSET SIZE NAME
//      0  PhyLen image
// Record slot, format 2 with any other record type:
//      0     2  usage word, 0 = empty
//      2  PhyLen-2 image
//
// Record image:
//      0  RecLen fixed part (types 0 to 2)
//      4     1  cmpalg, compressed types (3, 5): 0 = skip the record
//  RecLen    4  VRECPTR of the first fragment (types 1, 2, 3, 5)
//  RecLen+4  2  blank count, type 2: blanks truncated from the record's end
//
// Variable page: fragments of variable parts, and an offset table that grows
// down from the end of the page. The entry of fragment f is the word with
// index ((PageSize - 1) >> 1) - f.
//   bits 0-14  byte offset of the fragment in the page
//   bit 15     format 1: the fragment starts with the VRECPTR of the next one
//              (format 2: every fragment starts with one)
//   0xFFFF     the fragment number is not in use
// A fragment ends where the fragment of the next used entry (f + 1, f + 2,
// ...) begins.
#pragma once

#include <cstdint>

#include "rmfile.h"

namespace kelvexro {

// A compressed record that decodes to more than this many bytes overflows.
constexpr int kDecodeLimit = 4090;
// Blanks restored to a type 2 record never take it past this length.
constexpr int kBlankLimit = 4095;
// A fragment chain longer than this is corrupt: no real record has more
// fragments than a record image has bytes.
constexpr int kMaxFragments = kBufferSize;

extern std::uint8_t wrkbuf[kBufferSize];
extern std::uint8_t Vbfr[kBufferSize];
extern int RecLen;
extern int PhyLen;

// Clears the buffers and lengths.
void ResetExtraction();

// What became of one slot.
enum class SlotOutcome {
  kEmpty,      // no record
  kComplete,   // read to completion: listed
  kSkipped,    // compressed with cmpalg 0
  kOverflow,   // too long for the record buffer: overflow report
  kCorrupt,    // the file's bytes describe no record
  kEndOfFile,  // the slot is not wholly in the file: the walk ends
};

// Visits the logical pages below the page count (from 0 in format 1, from 1
// in format 2) and reads the slots of each data page. Ends early at the null
// page pointer or at the end of the file; reads nothing when PageSize is not
// 1 to 4,096 bytes.
// REQUIRES: a successful GetFormat, RecLen and PhyLen set, fpout open.
void WalkPages();

// Reads the slots of the data page at page_offset. False when the end of the
// file was met and the walk ends.
bool DumpRecs(std::int64_t page_offset);

// Reads the slot at cpos and lists its record if it is read to completion.
SlotOutcome DmpRec(std::int64_t cpos);

// Reads the record of the slot at cpos into wrkbuf, without listing it. On
// kComplete, *r is the record's length in wrkbuf: RecLen for fixed-length
// records, else the length assembled or decoded.
SlotOutcome ReadRecord(std::int64_t cpos, int* r);

// The overflow report for the first r bytes of wrkbuf, then the wait for
// Enter; leaves the port file at the next slot.
void oflomsg(int r, std::int64_t cpos);

}  // namespace kelvexro
