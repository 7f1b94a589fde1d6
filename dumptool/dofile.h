// The dump tool's run: open the port file, run the format test, walk its
// pages and write the record location list KELTEMP.DAT (see worklist.h).
// KELTEMP.DAT is built under KELTEMP.TMP and renamed into place when
// complete, so the main utility never reads a half-written list; a run that
// lists nothing (no records, or a "VAT" file) leaves any old list alone.
#pragma once

#include <string>

namespace kelvexro {

constexpr char kPortFileName[] = "HVSTWPOR.DAT";
constexpr char kWorkFileName[] = "KELTEMP.DAT";

// Exit codes of the tool.
constexpr int kExitDone = 0;           // the list was written or not needed
constexpr int kExitNotRecordFile = 1;  // the port file fails the format test
constexpr int kExitCannotOpen = 2;     // the port file cannot be opened, or
                                       // KELTEMP.DAT cannot be written

// Clears every piece of the tool's state; each walk starts from here.
void ResetRunState();

// The whole run on the port file fnm, with KELTEMP.DAT in the current
// directory. Returns an exit code; the failure is reported by one line on
// the console.
int Do_File(const char* fnm);

// Do_File with the list written to list_path instead.
int DumpToList(const std::string& fnm, const std::string& list_path);

// The frame of the page walk: with at least one record and a record type
// other than "VAT", writes the complete list of the open port file to
// list_path. kExitDone, or kExitCannotOpen when the list cannot be written;
// then the old list is left as it was.
// REQUIRES: a successful GetFormat stored in CurFmt.
int DoItToIt(const std::string& list_path);

}  // namespace kelvexro
