// The dump tool's run and the frame that writes KELTEMP.DAT.
#include "dofile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "extract.h"
#include "filenames.h"
#include "rmfile.h"
#include "worklist.h"

namespace kelvexro {

namespace {

void ReportListFailure(const std::string& list_path, const char* what,
                       const char* reason) {
  std::fprintf(Console.err, "%s: %s: %s\n", UpperFileName(list_path).c_str(),
               what, reason);
}

const char* ErrnoText(int err) { return std::strerror(err != 0 ? err : EIO); }

}  // namespace

void ResetRunState() {
  ResetFileModel();
  ResetExtraction();
  ResetWorkList();
}

int Do_File(const char* fnm) { return DumpToList(fnm, kWorkFileName); }

int DumpToList(const std::string& fnm, const std::string& list_path) {
  ResetRunState();
  const std::string name = UpperFileName(fnm);
  fp = std::fopen(MatchFileName(name).c_str(), "rb");
  ForgetPosition();
  if (fp != nullptr) {
    // The walk reads runs of pages into a page cache of its own (rmfile.h),
    // the page allocation tables included; a stream buffer would only read
    // some pages twice, ahead of the format test's few bytes and of each
    // read that does not go on where the last one ended.
    std::setvbuf(fp, nullptr, _IONBF, 0);
  }
  if (fp == nullptr) {
    std::fprintf(Console.err, "%s: %s\n", name.c_str(), std::strerror(errno));
    return kExitCannotOpen;
  }
  CurFmt = GetFormat();
  int result;
  if (CurFmt == 0) {
    std::fprintf(Console.out, "%s is not a record-manager file.\n",
                 name.c_str());
    result = kExitNotRecordFile;
  } else {
    result = DoItToIt(list_path);
  }
  std::fclose(fp);
  fp = nullptr;
  return result;
}

int DoItToIt(const std::string& list_path) {
  RecLen = Fcr.RecLen();
  PhyLen = Fcr.PhyLen();
  if (swap(Fcr.Nrecs()) < 1 || rectype == kVAT) return kExitDone;

  const std::string temp = TempFileName(UpperFileName(list_path));
  fpout = std::fopen(temp.c_str(), "wb");
  if (fpout == nullptr) {
    ReportListFailure(list_path, "cannot create", ErrnoText(errno));
    return kExitCannotOpen;
  }
  errno = 0;
  WalkPages();
  EndList();
  // A work file made anew every night and checked before use: handed whole
  // to the system, not put on the disk.
  bool written = std::ferror(fpout) == 0 && std::fflush(fpout) == 0;
  int err = errno;
  if (std::fclose(fpout) != 0 && written) {
    written = false;
    err = errno;
  }
  fpout = nullptr;
  if (!written) {
    std::remove(temp.c_str());
    ReportListFailure(list_path, "cannot write", ErrnoText(err));
    return kExitCannotOpen;
  }

  // An existing list under another case is the one to replace.
  std::string reason;
  if (!ReplaceByRename(temp, MatchFileName(UpperFileName(list_path)),
                       &reason)) {
    std::remove(temp.c_str());
    ReportListFailure(list_path, "cannot replace", reason.c_str());
    return kExitCannotOpen;
  }
  return kExitDone;
}

}  // namespace kelvexro
