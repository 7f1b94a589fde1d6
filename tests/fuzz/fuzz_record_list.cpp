// Fuzzes the record location list and the port move. The whole input is
// read as KELTEMP.DAT. Then its first half is the list and its second half
// the port file: the list is located in the port file, and MovePort runs on
// the two in a game directory of its own with a small sector file. The port
// file may change in nothing but the Sector word of one port record, and
// only when the move says it moved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "driver/run.h"
#include "fuzz_util.h"
#include "gamedata/night.h"
#include "gamedata/night_state.h"
#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "gamedata/settings.h"
#include "platform/bytes.h"
#include "platform/commit_files.h"
#include "platform/dos_text.h"
#include "run/logs.h"
#include "run/run_state.h"
#include "support/sector_builder.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSectors = 4;
constexpr std::int16_t kPortLimit = 200;

fs::path& GameDirectory() {
  static fs::path dir;
  return dir;
}

bool ParseList(const std::string& text, std::vector<std::uint16_t>* numbers) {
  DosTextReader reader;
  reader.OpenText(text);
  std::string why;
  const bool ok = ParseRecordList(reader, numbers, &why);
  if (!ok && why.empty()) fuzz::Fail("a refused list gives no reason");
  return ok;
}

void CheckWholeInputList(const std::string& text) {
  std::vector<std::uint16_t> numbers;
  if (!ParseList(text, &numbers)) return;
  // The list as the dump tool would write it reads back the same.
  std::string written;
  for (const std::uint16_t n : numbers) written += std::to_string(n) + "\r\n";
  std::vector<std::uint16_t> again;
  if (!ParseList(written + "\x1a", &again) || again != numbers) {
    fuzz::Fail("a list does not read back as written");
  }
}

// The records that the list names in the port file, checked; empty when
// the list or the file is refused.
std::vector<std::uint64_t> CheckLocatedRecords(
    const FileBytes& port_file, const std::vector<std::uint16_t>& numbers,
    PortFileLayout* layout) {
  std::string why;
  std::vector<std::uint64_t> positions;
  if (!ReadPortFileLayout(port_file, layout, &why)) return positions;
  if (!LocatePortRecords(port_file, *layout, numbers, &positions, &why)) {
    if (why.empty()) fuzz::Fail("a refused list gives no reason");
    if (!positions.empty() && positions.size() >= numbers.size()) {
      fuzz::Fail("a refused list located every record");
    }
    positions.clear();
    return positions;
  }
  if (positions.size() != numbers.size()) fuzz::Fail("a record per number");
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0 && positions[i] <= positions[i - 1]) {
      fuzz::Fail("records out of order");
    }
    if (positions[i] + PortRecord::kSize > port_file.size() ||
        !IsPortRecordSlot(port_file, *layout, positions[i])) {
      fuzz::Fail("a located record is no record slot");
    }
    const std::uint64_t previous = i == 0 ? 0 : positions[i - 1];
    if ((positions[i] - previous) % 65536 != numbers[i]) {
      fuzz::Fail("a located record is not at its listed distance");
    }
  }
  return positions;
}

void CheckFindPort(const FileBytes& port_file,
                   const std::vector<std::uint64_t>& positions,
                   std::int16_t sector) {
  const std::size_t found = FindPortInSector(port_file, positions, sector);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const bool match =
        sector >= 0 && GetU16(&port_file[std::size_t(positions[i]) + 2]) ==
                           std::uint16_t(sector);
    if (match) {
      if (found != i) fuzz::Fail("not the first port in the sector");
      return;
    }
  }
  if (found != positions.size()) fuzz::Fail("a port found in another sector");
}

// Runs MovePort on the list and the port file. `expected_word` is the offset
// of the Sector word that the move must change, or kNoMove.
constexpr std::size_t kNoMove = SIZE_MAX;
void CheckMove(const std::string& list_text, const FileBytes& port_file,
               std::int16_t old_sector, std::int16_t new_sector,
               std::size_t expected_word) {
  const fs::path& dir = GameDirectory();
  const std::vector<std::uint8_t> sectors = SectorFileBuilder(kSectors).Bytes();
  std::error_code ec;
  for (const char* name :
       {kNewPortFileName, kSectorTempName, kSysopLogName, kUndoFolderName}) {
    fs::remove_all(dir / name, ec);
  }
  WriteFileBytes(dir / kRecordListName,
             std::vector<std::uint8_t>(list_text.begin(), list_text.end()));
  WriteFileBytes(dir / kPortFileName,
                 std::vector<std::uint8_t>(port_file.begin(), port_file.end()));
  WriteFileBytes(dir / kSectorFileName, sectors);

  ResetRunState();
  Night night;
  night.RunState.sector_count = kSectors;
  GameSettings.SetSectorCount(kSectors);
  GameSettings.SetPortLimit(kPortLimit);
  const fs::path start = fs::current_path();
  fs::current_path(dir);
  IoStatus status = night.SysopLog.OpenAppend(kSysopLogName);
  std::int16_t reported = new_sector;
  if (status.ok()) status = MovePort(night, old_sector, reported);
  // The move's files reach the disk as at the end of a night.
  if (status.ok()) status = CommitNight(night);
  ResetRunState();
  fs::current_path(start);
  if (!status.ok()) {
    fuzz::Fail(std::string("MovePort failed: ") + status.operation + " " +
               status.file + " error " + std::to_string(status.number));
  }

  const std::vector<std::uint8_t> after = ReadFileBytes(dir / kPortFileName);
  if (after.size() != port_file.size()) {
    fuzz::Fail("HVSTWPOR.DAT changed its length");
  }
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != port_file[i]) changed.push_back(i);
  }
  const bool moved = reported == new_sector && new_sector != old_sector;
  if (reported != new_sector && reported != old_sector) {
    fuzz::Fail("MovePort reports a third sector");
  }
  if (moved != (expected_word != kNoMove)) {
    fuzz::Fail(moved ? "a port moved that should stay"
                     : "a port stayed that should move");
  }
  if (!moved) {
    if (!changed.empty()) fuzz::Fail("HVSTWPOR.DAT changed without a move");
    if (ReadFileBytes(dir / kSectorFileName) != sectors) {
      fuzz::Fail("the sector file changed without a move");
    }
    if (!fs::exists(dir / kNewPortFileName) ||
        fs::file_size(dir / kNewPortFileName) != 0) {
      fuzz::Fail("no empty KELPOR.DAT after a call that moved nothing");
    }
    return;
  }

  // One Sector word of a used record slot, now the new sector.
  if (changed.empty()) fuzz::Fail("a move that changed no byte");
  if (changed.back() - changed.front() > 1) {
    fuzz::Fail("HVSTWPOR.DAT changed in more than one word");
  }
  const auto is_sector_word = [&](std::size_t at) {
    PortFileLayout layout;
    std::string why;
    return at >= 2 && at + 2 <= after.size() && at <= changed.front() &&
           at + 1 >= changed.back() &&
           GetU16(&port_file[at]) == std::uint16_t(old_sector) &&
           GetU16(&after[at]) == std::uint16_t(new_sector) &&
           ReadPortFileLayout(port_file, &layout, &why) &&
           IsPortRecordSlot(port_file, layout, at - 2);
  };
  std::size_t sector_word = changed.front();
  if (!is_sector_word(sector_word)) {
    sector_word = changed.front() - 1;
    if (changed.front() == 0 || !is_sector_word(sector_word)) {
      fuzz::Fail("the changed bytes are no Sector word of a record");
    }
  }
  if (sector_word != expected_word) {
    fuzz::Fail("the move changed another port than the first in the sector");
  }
  const std::uint16_t port_number = GetU16(&port_file[sector_word - 2]);

  // The sector file: the old sector loses its port, the new one gets it,
  // nothing else changes; SECTTEMP.D8A holds the file as it was.
  if (ReadFileBytes(dir / kSectorTempName) != sectors) {
    fuzz::Fail("SECTTEMP.D8A is not the previous sector file");
  }
  std::vector<std::uint8_t> expected = sectors;
  for (std::size_t r = 0; r < std::size_t(kSectors); ++r) {
    std::uint8_t* record = &expected[r * SectorRecord::kSize];
    const std::int32_t number = GetU16(record);
    if (number == old_sector) PutU16(record + 57, 0);
    if (number == new_sector) PutU16(record + 57, port_number);
  }
  if (ReadFileBytes(dir / kSectorFileName) != expected) {
    fuzz::Fail("the sector file does not name the moved port right");
  }
  if (fs::exists(dir / kNewPortFileName)) {
    fuzz::Fail("KELPOR.DAT left after a move");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::KeepArtifactsInStartDirectory(argc, argv);
  static QuietConsole console;
  SetRunConsole(&console);
  // One game directory for the whole process, removed at its orderly end;
  // after a crash it stays for a look at the files.
  // Every input rewrites the files and flushes them to disk; a folder in
  // memory, where there is one, runs about three times as many inputs.
  std::error_code ec;
  const fs::path base =
      std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", ec)
          ? fs::path("/dev/shm")
          : fs::temp_directory_path();
  std::string pattern = (base / "fuzz_record_list.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fuzz::Fail("no temporary folder");
  GameDirectory() = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(GameDirectory(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckWholeInputList(input);

  const std::size_t half = size / 2;
  const std::string list_text = input.substr(0, half);
  const FileBytes port_file(data + half, data + size);
  std::vector<std::uint16_t> numbers;
  // MovePort refuses a list with any bad line as a whole.
  if (!ParseList(list_text, &numbers)) numbers.clear();
  PortFileLayout layout;
  const std::vector<std::uint64_t> positions =
      CheckLocatedRecords(port_file, numbers, &layout);

  // The move's sectors come from the last byte: the old sector is that of
  // one of the located ports (so that moves happen), the new one a sector
  // of the small universe or just outside it.
  const std::uint8_t pick = size == 0 ? 0 : data[size - 1];
  std::int16_t new_sector = std::int16_t(1 + pick % (kSectors + 1));
  std::int16_t old_sector = std::int16_t(pick);
  if (!positions.empty()) {
    const std::size_t i = std::size_t(pick / (kSectors + 1)) % positions.size();
    old_sector = GetI16(&port_file[std::size_t(positions[i]) + 2]);
  }
  // A move to the sector the port is in is no move the relocation asks for.
  if (new_sector == old_sector) {
    new_sector = std::int16_t(new_sector % (kSectors + 1) + 1);
  }
  CheckFindPort(port_file, positions, old_sector);
  CheckFindPort(port_file, positions, std::int16_t(pick));

  // The port moves when it is found, its number is from 1 to PortLimit - 1
  // and the new sector lies in the universe.
  std::size_t expected_word = kNoMove;
  const std::size_t found = FindPortInSector(port_file, positions, old_sector);
  if (found < positions.size() && new_sector >= 1 && new_sector <= kSectors) {
    const std::size_t at = std::size_t(positions[found]);
    const std::int16_t port_number = GetI16(&port_file[at]);
    if (port_number > 0 && port_number < kPortLimit) expected_word = at + 2;
  }
  CheckMove(list_text, port_file, old_sector, new_sector, expected_word);
  return 0;
}
