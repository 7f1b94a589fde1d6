// The search for programs that hold a file open, on Windows: there the
// file's sharing modes answer the question whoever holds it (see
// CheckNotHeld), and no table of the programs' open files is asked.
#include "platform/files.h"
#include "platform/files_os.h"

IoStatus LookForHolders(const std::string&, std::string* cannot_tell) {
  *cannot_tell = "this system shows no program's open files";
  return OkStatus();
}
