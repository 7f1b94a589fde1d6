// Record extraction: pages, slots, fragment chains and compressed runs. The
// pages come from the page cache (rmfile.h), which reads each page of the
// file once. Each data page's slots, and the fragments of variable-length
// records, are read where the cache keeps their page; the fragment page of
// a compressed record is copied into Vbfr, which its decoder writes to,
// unless Vbfr holds it already, as it does for the fragments of
// consecutive records that lie on one page.
#include "extract.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "console.h"
#include "dumpdata.h"
#include "worklist.h"

namespace kelvexro {

std::uint8_t wrkbuf[kBufferSize];
std::uint8_t Vbfr[kBufferSize];
int RecLen = 0;
int PhyLen = 0;

namespace {

constexpr std::uint16_t kUnusedEntry = 0xFFFF;
constexpr std::uint16_t kOffsetMask = 0x7FFF;
constexpr std::uint16_t kHasNextFlag = 0x8000;
// Offset table entries live after the page header.
constexpr int kFirstEntryWord = kPageHeaderSize / 2;
constexpr int kBlankCountSize = 2;
constexpr int kCmpalgOffset = 4;

// The fragment chain of one record's variable part, followed from Vrec. Its
// state lives only while one slot is read.
struct FragmentChain {
  VRECPTR Vrec;  // the next fragment to read
  int fragno = 0;
  std::uint32_t fragpg = 0;
  std::int64_t fragfo = 0;
  int fragi = 0;
  int frago = 0;  // the fragment's data in fragment_bytes
  int fragl = 0;
  // Loop detection: a chain that meets a pointer again loops, since the next
  // pointer depends on nothing else. The pointer seen at each power-of-two
  // step is kept and compared with the ones after it.
  int followed = 0;
  VRECPTR saved;
};

enum class ChainStep { kFragment, kEnd, kCorrupt };

// Fragments read in this walk, against the most the file can hold: every
// fragment belongs to one record, so a real file never reads one twice.
// Records that share chains would otherwise cost slots times chain length.
struct FragmentBudget {
  std::int64_t limit = -1;  // -1: not yet known
  std::int64_t used = 0;
};
FragmentBudget fragment_budget;

constexpr int kFragmentsPerPage = VRECPTR::kEndFragment;

// The data page whose slots are being read, kept in the page cache: its
// offset in the file (-1 for none), the count of its bytes that the file
// holds, PageSize unless the file ends within the page, and where they are.
struct DataPage {
  std::int64_t offset = -1;
  int length = 0;
  const std::uint8_t* bytes = nullptr;
};
DataPage data_page;

// The page that Vbfr holds as it is in the file, -1 for none: a carried
// count byte written into Vbfr (DecodeFragment) makes it differ.
std::int64_t fragment_page = -1;
// The page of the current fragment: where the page cache keeps it, or Vbfr.
// Valid until the next fragment page is asked for.
const std::uint8_t* fragment_bytes = Vbfr;
// The fragment page last found in the page cache, at offset (-1 for none),
// and where: there while the cache has read no run since.
struct FragmentView {
  std::int64_t offset = -1;
  std::int64_t runs = 0;
  const std::uint8_t* bytes = nullptr;
};
FragmentView fragment_view;

// The bytes of the data page.
const std::uint8_t* DataPageBytes() { return data_page.bytes; }

// Makes the page at offset the data page whose slots are read next, with as
// much of it as the file holds.
void LoadDataPage(std::int64_t offset) {
  data_page = DataPage{};
  // Slots of a page that does not start where a page does are read one by
  // one (SlotBytes).
  if (offset % PageSize != 0) return;
  int length = 0;
  const std::uint8_t* bytes = KeepDataPage(offset / PageSize, &length);
  if (bytes == nullptr) return;  // the read failed: nothing of the page
  data_page.offset = offset;
  data_page.length = length;
  data_page.bytes = bytes;
}

// Finds n bytes of a slot at cpos: in the data page when the slot lies in
// it, else read from the file into buf. *bytes points at them. False when
// they are not all in the file.
bool SlotBytes(std::int64_t cpos, int n, std::uint8_t* buf,
               const std::uint8_t** bytes) {
  const DataPage& page = data_page;
  if (page.offset >= 0 && cpos >= page.offset &&
      cpos + n <= page.offset + PageSize) {
    const std::int64_t at = cpos - page.offset;
    if (at + n > page.length) return false;
    *bytes = DataPageBytes() + at;
    return true;
  }
  *bytes = buf;
  return ReadAt(cpos, buf, std::size_t(n));
}

// True when the n bytes at p are all zero: the first is, and each equals
// the one after it.
bool AllZero(const std::uint8_t* p, int n) {
  return n <= 0 ||
         (p[0] == 0 && std::memcmp(p, p + 1, std::size_t(n - 1)) == 0);
}

// The image of the slot at cpos, where SlotBytes finds it, and its length;
// kComplete when the slot holds one, else what the slot holds.
SlotOutcome FindImage(std::int64_t cpos, const std::uint8_t** image,
                      int* image_len) {
  if (CurFmt == 1 || rectype == kCp) {
    *image_len = PhyLen;
    if (!SlotBytes(cpos, PhyLen, wrkbuf, image)) {
      return SlotOutcome::kEndOfFile;
    }
    if (AllZero(*image + 4, PhyLen - 4)) return SlotOutcome::kEmpty;
    return SlotOutcome::kComplete;
  }
  std::uint8_t usage_word[2];
  const std::uint8_t* usage;
  if (PhyLen < 2) return SlotOutcome::kEmpty;
  if (!SlotBytes(cpos, 2, usage_word, &usage)) return SlotOutcome::kEndOfFile;
  if (GetU16(usage) == 0) return SlotOutcome::kEmpty;
  *image_len = PhyLen - 2;
  if (!SlotBytes(cpos + 2, *image_len, wrkbuf, image)) {
    return SlotOutcome::kEndOfFile;
  }
  return SlotOutcome::kComplete;
}

bool TakeFragment() {
  FragmentBudget& budget = fragment_budget;
  if (budget.limit < 0) {
    const std::int64_t size = PortFileSize();
    const std::int64_t pages =
        size <= 0 ? 0 : (size + PageSize - 1) / PageSize;
    budget.limit = pages * kFragmentsPerPage;
  }
  return ++budget.used <= budget.limit;
}

// The last fragment page number translated and lp_pp's answer for it:
// consecutive records mostly have their fragments on one page, and in
// format 2 each translation reads the page allocation tables.
struct Translation {
  bool known = false;
  std::uint32_t page = 0;
  std::int64_t offset = kNullPage;
};
Translation fragment_translation;

std::int64_t FragmentPageOffset(std::uint32_t page) {
  Translation& t = fragment_translation;
  if (!t.known || t.page != page) {
    t.known = true;
    t.page = page;
    t.offset = lp_pp(std::int32_t(page));
  }
  return t.offset;
}

std::uint16_t FragEntry(int word_index) {
  return GetU16(&fragment_bytes[2 * word_index]);
}

// Points fragment_bytes at the fragment page at offset. Where the page cache
// holds the page, the fragment is read where it lies, unless writable asks
// for it in Vbfr, which the decoder of compressed records writes to; other
// pages are read into Vbfr unless it holds them already.
bool ReadFragmentPage(std::int64_t offset, bool writable) {
  // Consecutive fragments mostly lie on one page.
  FragmentView& view = fragment_view;
  if (!writable && offset == view.offset && CacheRuns() == view.runs) {
    fragment_bytes = view.bytes;
    return true;
  }
  fragment_bytes = Vbfr;
  int length = 0;
  const std::uint8_t* bytes = NearPage(offset / PageSize, &length);
  if (bytes != nullptr) {
    if (length < PageSize) return false;
    if (!writable) {
      view = FragmentView{offset, CacheRuns(), bytes};
      fragment_bytes = bytes;
      return true;
    }
    if (offset != fragment_page) {
      std::memcpy(Vbfr, bytes, std::size_t(PageSize));
      fragment_page = offset;
    }
    return true;
  }
  if (offset == fragment_page) return true;
  fragment_page = -1;
  // Out of the cache's reach: a read of its own.
  if (!ReadAt(offset, Vbfr, std::size_t(PageSize))) return false;
  fragment_page = offset;
  return true;
}

// Finds the next fragment of the chain, its page in fragment_bytes (in Vbfr
// when writable), and points frago and fragl at its data. kEnd when the
// chain has ended; kCorrupt when the chain loops, grows too long or the page
// does not hold the fragment it names.
ChainStep NextFragment(FragmentChain& c, bool writable) {
  const VRECPTR p = c.Vrec;
  if (p.Frag() == VRECPTR::kEndFragment || p.Page() == kNullPageNumber) {
    return ChainStep::kEnd;
  }
  if (c.followed > 0 && p == c.saved) return ChainStep::kCorrupt;
  if ((c.followed & (c.followed - 1)) == 0) c.saved = p;
  if (++c.followed > kMaxFragments || !TakeFragment()) {
    return ChainStep::kCorrupt;
  }

  c.fragno = p.Frag();
  c.fragpg = p.Page();
  c.fragfo = FragmentPageOffset(c.fragpg);
  if (c.fragfo == kNullPage) return ChainStep::kEnd;
  if (c.fragfo < 0 || !ReadFragmentPage(c.fragfo, writable)) {
    return ChainStep::kCorrupt;
  }

  c.fragi = ((PageSize - 1) >> 1) - c.fragno;
  if (c.fragi < kFirstEntryWord) return ChainStep::kCorrupt;
  const std::uint16_t entry = FragEntry(c.fragi);
  if (entry == kUnusedEntry) return ChainStep::kCorrupt;
  int next = c.fragi - 1;
  while (next >= kFirstEntryWord && FragEntry(next) == kUnusedEntry) --next;
  if (next < kFirstEntryWord) return ChainStep::kCorrupt;
  c.frago = entry & kOffsetMask;
  const int end = FragEntry(next) & kOffsetMask;
  if (c.frago < kPageHeaderSize || end < c.frago || end > PageSize) {
    return ChainStep::kCorrupt;
  }
  c.fragl = end - c.frago;

  if (CurFmt == 2 || (entry & kHasNextFlag) != 0) {
    if (c.fragl < int(VRECPTR::kSize)) return ChainStep::kCorrupt;
    std::memcpy(c.Vrec.bytes.data(), &fragment_bytes[c.frago], VRECPTR::kSize);
    c.frago += int(VRECPTR::kSize);
    c.fragl -= int(VRECPTR::kSize);
  } else {
    c.Vrec.bytes.fill(0xFF);
  }
  return ChainStep::kFragment;
}

// The chain that starts at the fragment pointer at p.
FragmentChain ChainFrom(const std::uint8_t* p) {
  FragmentChain c;
  std::memcpy(c.Vrec.bytes.data(), p, VRECPTR::kSize);
  return c;
}

// Types 1 and 2 from their image: follows the fragment chain and, when
// assemble is set, puts the record together in wrkbuf, the fixed part at the
// front and the fragments after it in chain order. kOverflow when the
// record is longer than wrkbuf, which then holds its first kBufferSize bytes.
// REQUIRES: with assemble set, the image in wrkbuf.
SlotOutcome FollowVariable(const std::uint8_t* image, int image_len,
                           bool assemble, int* length) {
  const bool truncated = rectype == kVt;
  const int tail = int(VRECPTR::kSize) + (truncated ? kBlankCountSize : 0);
  if (RecLen < 0 || RecLen + tail > image_len) return SlotOutcome::kCorrupt;
  FragmentChain chain = ChainFrom(&image[RecLen]);
  const std::int32_t blanks =
      truncated ? GetI16(&image[RecLen + VRECPTR::kSize]) : 0;
  int r = RecLen;
  for (;;) {
    const ChainStep step = NextFragment(chain, false);
    if (step == ChainStep::kEnd) break;
    if (step == ChainStep::kCorrupt) return SlotOutcome::kCorrupt;
    if (chain.fragl > kBufferSize - r) {
      if (assemble) {
        std::memcpy(&wrkbuf[r], &fragment_bytes[chain.frago],
                    std::size_t(kBufferSize - r));
      }
      *length = kBufferSize;
      return SlotOutcome::kOverflow;
    }
    if (assemble) {
      std::memcpy(&wrkbuf[r], &fragment_bytes[chain.frago],
                  std::size_t(chain.fragl));
    }
    r += chain.fragl;
  }
  // A negative count pads up to the limit.
  int pad = 0;
  if (blanks != 0 && r < kBlankLimit) {
    pad = blanks > 0 ? std::min(int(blanks), kBlankLimit - r) : kBlankLimit - r;
  }
  if (assemble) std::memset(&wrkbuf[r], ' ', std::size_t(pad));
  *length = r + pad;
  return SlotOutcome::kComplete;
}

// Types 1 and 2 from the image of the slot at cpos. A record in the data
// page is only followed: the walk needs to know no more than whether it is
// whole. One longer than wrkbuf is reported, put together in wrkbuf; one
// that was only followed is followed once more for that, and its
// fragments count once against the walk's budget.
SlotOutcome ReadVariable(const std::uint8_t* image, int image_len,
                         int* length) {
  const std::int64_t budget_used = fragment_budget.used;
  SlotOutcome outcome =
      FollowVariable(image, image_len, image == wrkbuf, length);
  if (outcome == SlotOutcome::kOverflow && image != wrkbuf) {
    fragment_budget.used = budget_used;
    // The data page stays in the page cache while its slots are read: the
    // image is where it was.
    std::memcpy(wrkbuf, image, std::size_t(image_len));
    outcome = FollowVariable(wrkbuf, image_len, true, length);
  }
  if (outcome == SlotOutcome::kOverflow) {
    // Reported like a compressed overflow, but the run does not stop for
    // it.
    WriteDump(Console.out, wrkbuf, kBufferSize);
    std::fflush(Console.out);
  }
  return outcome;
}

// The decoder of a compressed stream: 16-bit counts, copy runs (count
// literal bytes) alternating with repeat runs (one byte count times),
// starting with a copy run. Runs and counts may cross fragment boundaries.
struct RunDecoder {
  int r = 0;           // bytes decoded into wrkbuf
  int count = 0;       // bytes of the current run still owed
  bool copy = true;    // state: copy run or repeat run
  bool carry = false;  // countflag: a count's low byte ended the last fragment
  std::uint8_t savect = 0;
};

enum class DecodeStep { kMore, kOverflow, kCorrupt };

DecodeStep Put(RunDecoder& d, std::uint8_t byte) {
  wrkbuf[d.r++] = byte;
  return d.r > kDecodeLimit ? DecodeStep::kOverflow : DecodeStep::kMore;
}

// Decodes one fragment's data at Vbfr[frago], fragl bytes.
DecodeStep DecodeFragment(RunDecoder& d, int frago, int fragl) {
  if (d.carry) {
    // The carried low byte goes in front of this fragment's data, so the
    // count reads as one contiguous word; a byte is carried only between
    // runs, with count 0. frago is past the page header.
    --frago;
    ++fragl;
    Vbfr[frago] = d.savect;
    fragment_page = -1;  // Vbfr no longer holds the page as it is
    d.carry = false;
  }
  const std::uint8_t* data = &Vbfr[frago];
  int i = 0;
  while (i < fragl) {
    if (d.count < 1) {
      if (fragl - i < 2) {
        // Only a count's low byte is left here (savect); its high byte
        // starts the next fragment.
        d.savect = data[i];
        d.carry = true;
        return DecodeStep::kMore;
      }
      d.count = GetI16(&data[i]);
      i += 2;
      if (d.count < 0) return DecodeStep::kCorrupt;
      if (i >= fragl) return DecodeStep::kMore;
    }
    if (d.copy) {
      while (d.count > 0 && i < fragl) {
        --d.count;
        if (Put(d, data[i++]) == DecodeStep::kOverflow) {
          return DecodeStep::kOverflow;
        }
      }
      // The rest of an unfinished copy run starts the next fragment.
      if (d.count > 0) return DecodeStep::kMore;
      d.copy = false;
    } else {
      const std::uint8_t byte = data[i++];
      while (d.count > 0) {
        --d.count;
        if (Put(d, byte) == DecodeStep::kOverflow) {
          return DecodeStep::kOverflow;
        }
      }
      d.copy = true;
    }
  }
  return DecodeStep::kMore;
}

// Types 3 and 5: the decoded record replaces the image in wrkbuf.
SlotOutcome ReadCompressed(std::int64_t cpos, int image_len, int* length) {
  if (image_len <= kCmpalgOffset) return SlotOutcome::kCorrupt;
  if (wrkbuf[kCmpalgOffset] == 0) return SlotOutcome::kSkipped;
  if (RecLen < 0 || RecLen + int(VRECPTR::kSize) > image_len) {
    return SlotOutcome::kCorrupt;
  }
  FragmentChain chain = ChainFrom(&wrkbuf[RecLen]);
  RunDecoder decoder;
  for (;;) {
    const ChainStep step = NextFragment(chain, true);
    if (step == ChainStep::kEnd) break;
    if (step == ChainStep::kCorrupt) return SlotOutcome::kCorrupt;
    const DecodeStep decoded =
        DecodeFragment(decoder, chain.frago, chain.fragl);
    if (decoded == DecodeStep::kCorrupt) return SlotOutcome::kCorrupt;
    if (decoded == DecodeStep::kOverflow) {
      *length = decoder.r;
      oflomsg(decoder.r, cpos);
      return SlotOutcome::kOverflow;
    }
  }
  *length = decoder.r;
  return SlotOutcome::kComplete;
}

// The record of the slot at cpos, into wrkbuf; ReadRecord without its start.
// The records of the data page are read where they lie, fixed-length and
// variable-length ones without being put into wrkbuf: the walk lists them
// without their bytes.
SlotOutcome ReadSlot(std::int64_t cpos, int* r) {
  *r = 0;
  // Slots and fragment pages must fit the buffers.
  if (!PageSizeValid() || PhyLen <= 0 || PhyLen > kBufferSize) {
    return SlotOutcome::kCorrupt;
  }
  const std::uint8_t* image = nullptr;
  int image_len = 0;
  const SlotOutcome found = FindImage(cpos, &image, &image_len);
  if (found != SlotOutcome::kComplete) return found;

  switch (rectype) {
    case kFL:
      *r = RecLen < 0 ? 0 : RecLen > image_len ? image_len : RecLen;
      return SlotOutcome::kComplete;
    case kVL:
    case kVt:
      return ReadVariable(image, image_len, r);
    case kCp:
    case kCpvl:
      if (image != wrkbuf) {
        std::memcpy(wrkbuf, image, std::size_t(image_len));
      }
      return ReadCompressed(cpos, image_len, r);
    default:
      // "VAT" files are never walked.
      return SlotOutcome::kCorrupt;
  }
}

// The slot at cpos, read and listed if complete.
SlotOutcome DumpSlot(std::int64_t cpos) {
  int r = 0;
  const SlotOutcome outcome = ReadSlot(cpos, &r);
  if (outcome == SlotOutcome::kComplete) ListRecord(cpos);
  return outcome;
}

// The slots of the data page at page_offset, each taken from the page read
// once.
bool DumpPage(std::int64_t page_offset) {
  const int recpg = PhyLen > 0 && PageSize > kPageHeaderSize
                        ? (PageSize - kPageHeaderSize) / PhyLen
                        : 0;
  for (int slot = 0; slot < recpg; ++slot) {
    const std::int64_t cpos =
        page_offset + kPageHeaderSize + std::int64_t(slot) * PhyLen;
    if (data_page.offset != page_offset) LoadDataPage(page_offset);
    if (DumpSlot(cpos) == SlotOutcome::kEndOfFile) return false;
  }
  return true;
}

// The public entries may follow any other reading of fp and leave no page
// behind for the next one.
void StartReading() {
  ForgetPosition();
  ForgetPages();
  data_page = DataPage{};
  fragment_page = -1;
  fragment_bytes = Vbfr;
  fragment_view = FragmentView{};
  fragment_translation = Translation{};
}

}  // namespace

void ResetExtraction() {
  std::memset(wrkbuf, 0, sizeof wrkbuf);
  std::memset(Vbfr, 0, sizeof Vbfr);
  RecLen = 0;
  PhyLen = 0;
  fragment_budget = FragmentBudget{};
  StartReading();
}

void WalkPages() {
  // Pages larger than the buffers, or of no size, hold no records the tool
  // can read.
  if (!PageSizeValid()) return;
  StartReading();
  const std::uint32_t page_count = std::uint32_t(swap(Fcr.Npages())) & 0xFFFF;
  for (std::uint32_t page = CurFmt == 1 ? 0 : 1; page < page_count; ++page) {
    const std::int64_t offset = lp_pp(std::int32_t(page));
    if (offset < 0) break;
    // Each page is read once, whole, header and slots together.
    LoadDataPage(offset);
    if (data_page.length < kPageHeaderSize) break;
    if ((GetU16(DataPageBytes() + kPageFlagOffset) & kDataPageFlag) != 0 &&
        !DumpPage(offset)) {
      break;
    }
  }
  StartReading();
}

bool DumpRecs(std::int64_t page_offset) {
  StartReading();
  const bool more = DumpPage(page_offset);
  StartReading();
  return more;
}

SlotOutcome DmpRec(std::int64_t cpos) {
  StartReading();
  return DumpSlot(cpos);
}

SlotOutcome ReadRecord(std::int64_t cpos, int* r) {
  // Without a data page every record is read into wrkbuf.
  StartReading();
  return ReadSlot(cpos, r);
}

void oflomsg(int r, std::int64_t cpos) {
  dumpdata(wrkbuf, r);
  // Leave the port file at the next slot, as every slot's reading ends.
  SeekPortFile(cpos + PhyLen);
}

}  // namespace kelvexro
