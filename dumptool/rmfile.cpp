// The record-manager file model: format test, control copy choice, record
// type and page translation.
#include "rmfile.h"

#include <climits>

namespace kelvexro {

std::FILE* fp = nullptr;
FCRTOP Fcr;
int PageSize = 0;
int CurFmt = 0;
int rectype = kFL;

namespace {

// The word 0x4346, the letters F and C, that starts a format 2 file.
constexpr std::uint16_t kV6Signature = 0x4346;
constexpr std::size_t kTestBytes = 10;

// Table 0 of the page allocation tables; entry j (1 to P) of a table is the
// PGPTR at byte 4 + 4 * j of its page.
constexpr int kFirstTablePage = 2;

// Where the last read left fp's position; -1 when it is not known (after a
// short read, a failed seek, or anything else that moved fp).
std::int64_t file_position = -1;

}  // namespace

void ResetFileModel() {
  fp = nullptr;
  Fcr = FCRTOP{};
  PageSize = 0;
  CurFmt = 0;
  rectype = kFL;
  ForgetPosition();
}

void ForgetPosition() { file_position = -1; }

bool ReadSomeAt(std::int64_t offset, std::uint8_t* buf, std::size_t n,
                std::size_t* got) {
  *got = 0;
  if (offset != file_position) {
    ForgetPosition();
    if (offset < 0 || offset > LONG_MAX) return false;
    if (std::fseek(fp, long(offset), SEEK_SET) != 0) return false;
  }
  *got = std::fread(buf, 1, n, fp);
  // After a short read the end-of-file mark is set: the next read seeks.
  file_position = *got == n ? offset + std::int64_t(n) : -1;
  return true;
}

bool ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  return ReadSomeAt(offset, buf, n, &got) && got == n;
}

std::int64_t PortFileSize() {
  ForgetPosition();
  if (std::fseek(fp, 0, SEEK_END) != 0) return -1;
  return std::int64_t(std::ftell(fp));
}

void SeekPortFile(std::int64_t offset) {
  ForgetPosition();
  if (offset >= 0 && offset <= LONG_MAX &&
      std::fseek(fp, long(offset), SEEK_SET) == 0) {
    file_position = offset;
  }
}

int RecTypeFor(int format, std::uint16_t usr_flgs, std::uint8_t vrecs_okay) {
  const bool variable = vrecs_okay != 0 || (usr_flgs & kUsrVariable) != 0;
  if ((usr_flgs & kUsrCompressed) && variable) return kCpvl;
  if (format == 2 && (usr_flgs & kUsrVat)) return kVAT;
  if (usr_flgs & kUsrCompressed) return kCp;
  if (variable &&
      (vrecs_okay == kVRecsTruncated || (usr_flgs & kUsrTruncated) != 0)) {
    return kVt;
  }
  if (variable) return kVL;
  return kFL;
}

int GetFormat() {
  PageSize = 0;
  std::uint8_t testbuf[kTestBytes];
  if (!ReadAt(0, testbuf, kTestBytes)) return 0;
  const std::uint16_t w0 = GetU16(&testbuf[0]);
  const std::uint16_t w1 = GetU16(&testbuf[2]);
  if (w1 != 0) return 0;

  int format = 0;
  std::int64_t control_offset = 0;
  if (w0 == 0) {
    format = 1;
  } else if (w0 == kV6Signature) {
    format = 2;
    // The second copy starts one page in, at the first copy's PagSize. Its
    // usage count wins only if strictly greater, as signed words; a second
    // copy that cannot be read loses.
    const std::int16_t first_page_size = GetI16(&testbuf[8]);
    const std::int16_t first_usage = GetI16(&testbuf[4]);
    std::uint8_t usage[2];
    if (ReadAt(std::int64_t(first_page_size) + kPageFlagOffset, usage, 2) &&
        GetI16(usage) > first_usage) {
      control_offset = first_page_size;
    }
  } else {
    return 0;
  }

  if (!ReadAt(control_offset, Fcr.bytes.data(), FCRTOP::kSize)) return 0;
  PageSize = Fcr.PagSize();
  rectype = RecTypeFor(format, Fcr.UsrFlgs(), Fcr.VRecsOkay());
  return format;
}

bool PageSizeValid() { return PageSize > 0 && PageSize <= kBufferSize; }

std::int64_t lp_pp(std::int32_t lp) {
  if (lp < 0 || std::uint32_t(lp) == kNullPageNumber) return kNullPage;
  std::uint32_t page = std::uint32_t(lp);
  if (CurFmt == 2) {
    const std::int32_t per_table = (PageSize >> 2) - 2;
    // A page too small for one table entry maps nothing.
    if (per_table < 1) return kNullPage;
    std::int64_t table = kFirstTablePage;
    if (lp > per_table) {
      const std::int32_t skip = (lp - 1) / per_table;
      lp -= skip * per_table;
      table += std::int64_t(skip) * (PageSize >> 2);
    }
    // Of the two copies the first wins only with a strictly greater usage
    // count, compared unsigned.
    std::uint8_t u1[2];
    std::uint8_t u2[2];
    if (!ReadAt(table * PageSize + kPageFlagOffset, u1, 2) ||
        !ReadAt((table + 1) * PageSize + kPageFlagOffset, u2, 2)) {
      return kUnreadablePage;
    }
    if (!(GetU16(u1) > GetU16(u2))) ++table;
    PGPTR entry;
    if (!ReadAt(table * PageSize + kPageFlagOffset + 4 * std::int64_t(lp),
                entry.bytes.data(), PGPTR::kSize)) {
      return kUnreadablePage;
    }
    page = entry.V6Page();
    if (page == kNullPageNumber) return kNullPage;
  }
  return std::int64_t(page) * PageSize;
}

std::int32_t swap(std::int32_t n) {
  const std::uint32_t u = std::uint32_t(n);
  return std::int32_t(u << 16 | u >> 16);
}

}  // namespace kelvexro
