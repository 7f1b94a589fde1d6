// The record-manager file model: format test, control copy choice, record
// type and page translation.
#include "rmfile.h"

#include <algorithm>
#include <climits>
#include <cstring>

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
std::int64_t bytes_read = 0;

// The page cache. Page n lives in slot n % slots, the slots side by side in
// Cbfr: a run of consecutive pages is read with one call, two where it
// wraps around the end of the slots. Runs begin at the frontier, the first
// page no run has read, so each page is read once; only a data page behind
// the frontier that the cache no longer holds is read alone.
// Invariant: no page at or after the frontier is cached.

// A run reads at least this much, so that the walk's reads are few and
// large.
constexpr int kRunBytes = 64 * 1024;
// Very small pages fill no more slots than this.
constexpr int kMaxSlots = 4096;

struct PageCache {
  std::FILE* file = nullptr;  // the file and page size the cache was made for
  int page_size = 0;
  int slots = 0;  // a power of two, so that a page's slot is quick to find
  int run = 0;    // pages a run reads at least
  std::int64_t file_size = 0;
  std::int64_t file_pages = 0;  // the last perhaps cut short
  std::int64_t frontier = 0;
  std::int64_t kept = -1;  // the kept data page, -1 none
};
PageCache cache;
// Runs read into the cache since the tool started; the bytes of Cbfr
// change only by them.
std::int64_t cache_runs = 0;
// Page number + 1 of the page in each slot, 0 for none.
std::int64_t slot_page[kMaxSlots];
std::uint8_t Cbfr[kPageCacheBytes];

void SetFileSize(std::int64_t size) {
  cache.file_size = size;
  cache.file_pages = (size + PageSize - 1) / PageSize;
}

// Makes the cache for fp and PageSize, empty, when it was made for another.
void PrepareCache() {
  if (cache.slots > 0 && cache.file == fp && cache.page_size == PageSize) {
    return;
  }
  cache = PageCache{};
  cache.file = fp;
  cache.page_size = PageSize;
  const int fit = std::min(kMaxSlots, kPageCacheBytes / PageSize);
  cache.slots = 1;
  while (cache.slots * 2 <= fit) cache.slots *= 2;
  cache.run = std::max(1, std::min(kRunBytes / PageSize, cache.slots / 2));
  SetFileSize(std::max<std::int64_t>(PortFileSize(), 0));
  std::fill_n(slot_page, cache.slots, 0);
}

int SlotOf(std::int64_t page) { return int(page & (cache.slots - 1)); }

bool Cached(std::int64_t page) { return slot_page[SlotOf(page)] == page + 1; }

const std::uint8_t* PageBytes(std::int64_t page, int* length) {
  *length = int(std::min<std::int64_t>(
      PageSize, cache.file_size - page * std::int64_t(PageSize)));
  return &Cbfr[std::size_t(SlotOf(page)) * std::size_t(PageSize)];
}

// Reads pages first to end - 1 into their slots; the file's size is what
// the reads found. A page cut short keeps the bytes the file holds.
// REQUIRES: end - first <= cache.slots, first < end <= cache.file_pages.
void ReadRun(std::int64_t first, std::int64_t end) {
  ++cache_runs;
  for (std::int64_t page = first; page < end; ++page) {
    slot_page[SlotOf(page)] = 0;
  }
  const std::int64_t from = first * PageSize;
  const std::int64_t to = std::min(end * PageSize, cache.file_size);
  std::int64_t got_to = from;
  // Two parts where the run wraps around the end of the slots.
  while (got_to < to) {
    const std::int64_t page = got_to / PageSize;
    const std::int64_t slots_left = cache.slots - SlotOf(page);
    const std::int64_t part =
        std::min(to - got_to, slots_left * std::int64_t(PageSize));
    std::size_t got = 0;
    if (!ReadSomeAt(got_to, &Cbfr[std::size_t(SlotOf(page)) * PageSize],
                    std::size_t(part), &got)) {
      break;
    }
    got_to += std::int64_t(got);
    if (std::int64_t(got) < part) break;
  }
  // A file that turned out shorter ends where the reads ended.
  if (got_to < to) SetFileSize(got_to);
  for (std::int64_t page = first; page < end && page * PageSize < got_to;
       ++page) {
    slot_page[SlotOf(page)] = page + 1;
  }
}

// Reads n bytes at offset, all on one page, from the page cache where it
// holds or can read the page, else from the file. False when the file does
// not hold them all.
bool ReadInPage(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
  const std::int64_t page = offset / PageSize;
  int length = 0;
  const std::uint8_t* bytes = NearPage(page, &length);
  if (bytes == nullptr) return ReadAt(offset, buf, n);
  const std::int64_t at = offset - page * PageSize;
  if (at + std::int64_t(n) > length) return false;
  std::memcpy(buf, bytes + at, n);
  return true;
}

// The chosen copies of the two page allocation tables used last, kept for
// the translations after them: the file does not change while the tool
// reads it, the pages of one table are mostly translated one after another,
// and the fragment pages of a data page may lie under the table before.
struct TableCopy {
  std::int64_t table = -1;  // the page of the table's first copy, -1 none
  int length = 0;           // the bytes of the chosen copy the file holds
  std::uint8_t bytes[kBufferSize];
};
TableCopy table_copies[2];
int last_table = 0;  // the copy used last

// The chosen copy of the table whose first copy is physical page table,
// read unless it is kept already. nullptr when a copy's usage count is not
// in the file.
const TableCopy* LoadTable(std::int64_t table) {
  for (int i : {last_table, 1 - last_table}) {
    if (table_copies[i].table == table) {
      last_table = i;
      return &table_copies[i];
    }
  }
  // Of the two copies the first wins only with a strictly greater usage
  // count, compared unsigned.
  std::uint8_t u1[2];
  std::uint8_t u2[2];
  if (!ReadInPage(table * PageSize + kPageFlagOffset, u1, 2) ||
      !ReadInPage((table + 1) * PageSize + kPageFlagOffset, u2, 2)) {
    return nullptr;
  }
  const std::int64_t chosen = GetU16(u1) > GetU16(u2) ? table : table + 1;
  last_table = 1 - last_table;
  TableCopy& copy = table_copies[last_table];
  int length = 0;
  if (const std::uint8_t* bytes = NearPage(chosen, &length)) {
    std::memcpy(copy.bytes, bytes, std::size_t(length));
  } else {
    std::size_t got = 0;
    if (!ReadSomeAt(chosen * PageSize, copy.bytes, std::size_t(PageSize),
                    &got)) {
      got = 0;
    }
    length = int(got);
  }
  copy.table = table;
  copy.length = length;
  return &copy;
}

}  // namespace

void ResetFileModel() {
  fp = nullptr;
  Fcr = FCRTOP{};
  PageSize = 0;
  CurFmt = 0;
  rectype = kFL;
  ForgetPosition();
  bytes_read = 0;
  ForgetPages();
}

void ForgetPosition() { file_position = -1; }

std::int64_t BytesRead() { return bytes_read; }

bool ReadSomeAt(std::int64_t offset, std::uint8_t* buf, std::size_t n,
                std::size_t* got) {
  *got = 0;
  if (offset != file_position) {
    ForgetPosition();
    if (offset < 0 || offset > LONG_MAX) return false;
    if (std::fseek(fp, long(offset), SEEK_SET) != 0) return false;
  }
  *got = std::fread(buf, 1, n, fp);
  bytes_read += std::int64_t(*got);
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

void ForgetPages() {
  cache = PageCache{};
  for (TableCopy& copy : table_copies) copy.table = -1;
}

const std::uint8_t* KeepDataPage(std::int64_t page, int* length) {
  PrepareCache();
  cache.kept = -1;
  *length = 0;
  if (page < 0 || page >= cache.file_pages) return nullptr;
  if (!Cached(page)) {
    if (page < cache.frontier) {
      ReadRun(page, page + 1);
    } else {
      // A page a little ahead is read with the pages before it, which the
      // walk reaches next; one far ahead starts the runs anew there.
      const std::int64_t first =
          page - cache.frontier < cache.run ? cache.frontier : page;
      const std::int64_t end =
          std::min(cache.file_pages, std::max(page + 1, first + cache.run));
      ReadRun(first, end);
      cache.frontier = end;
    }
    if (!Cached(page)) return nullptr;
  }
  cache.kept = page;
  return PageBytes(page, length);
}

std::int64_t CacheRuns() { return cache_runs; }

const std::uint8_t* NearPage(std::int64_t page, int* length) {
  PrepareCache();
  *length = 0;
  if (page < 0 || page >= cache.file_pages) return nullptr;
  if (Cached(page)) return PageBytes(page, length);
  if (page < cache.frontier) return nullptr;
  // The run may take the slot of no page after the kept one: the first
  // page from the frontier on that shares the kept page's slot ends it.
  std::int64_t reach = cache.frontier + cache.slots;
  if (cache.kept >= 0) {
    const std::int64_t behind = cache.frontier - cache.kept;
    reach = cache.kept + (behind + cache.slots - 1) / cache.slots * cache.slots;
  }
  if (page >= reach) return nullptr;
  const std::int64_t end =
      std::min({cache.file_pages, reach,
                std::max(page + 1, cache.frontier + cache.run)});
  ReadRun(cache.frontier, end);
  cache.frontier = end;
  if (!Cached(page)) return nullptr;
  return PageBytes(page, length);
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
    const TableCopy* copy = LoadTable(table);
    const std::int64_t at = kPageFlagOffset + 4 * std::int64_t(lp);
    if (copy == nullptr || at + std::int64_t(PGPTR::kSize) > copy->length) {
      return kUnreadablePage;
    }
    PGPTR entry;
    std::memcpy(entry.bytes.data(), &copy->bytes[at], PGPTR::kSize);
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
