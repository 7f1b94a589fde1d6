// The record location list, RecordLocationList, the whole content of
// KELTEMP.DAT. One line per listed record in walk order: the first line is
// the byte offset of the record's slot in the port file, every further line
// the distance from the previous listed slot. Each number is written as its
// value modulo 65,536, unsigned decimal, then CR LF; a single 0x1A follows the
// last line.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kelvexro {

constexpr char kEndOfText = 0x1A;

// The open work file. Only the previous listed offset is kept (loc), so any
// number of records can be listed; cur_loc counts them.
extern std::FILE* fpout;
extern std::int64_t cur_loc;
extern std::int64_t loc;

// Clears the list: nothing listed, no work file.
void ResetWorkList();

// The number written for a record at offset cpos: the offset itself for the
// first listed record, else the distance from previous, modulo 65,536.
std::uint16_t ListValue(bool first, std::int64_t cpos, std::int64_t previous);

// Lists the record whose slot starts at cpos: one line for fpout, gathered
// with the lines before it until EndList.
// REQUIRES: fpout open.
void ListRecord(std::int64_t cpos);

// Writes the lines gathered so far and the end byte 0x1A to fpout.
void EndList();

}  // namespace kelvexro
