// The sector file and the sector map.
#include "gamedata/sector_file.h"

#include "driver/run_state.h"

SectorMapTable SectorMap;
CandidateSectorsRecord CandidateSectors;

void SectorMapTable::Allocate(int sector_count) {
  rows_.assign(static_cast<std::size_t>(sector_count) + 1, {});
  loaded_ = true;
}

void SectorMapTable::Release() {
  rows_.clear();
  rows_.shrink_to_fit();
  loaded_ = false;
}

std::string SectorCopyName() { return std::string() + kSectorFileName; }
bool SectorCopyIsSectorFile() { return false; }
IoStatus LoadSectorMap() { return OkStatus(); }
IoStatus SaveSectorMap() { return OkStatus(); }
IoStatus SectorSignature(std::uint16_t* signature) {
  *signature = 0;
  return OkStatus();
}
IoStatus RewriteSectorFile(
    const std::function<void(int sector, SectorRecord& record)>& change) {
  // SECTTEMP.D8A is the sysop's backup of the sector file as it was before
  // this pass; it is made whole before the sector file is touched.
  IoStatus status = CopyFileWhole(kSectorFileName, kSectorTempName);
  if (!status.ok()) return status;
  File old_file;
  status = old_file.Open(kSectorTempName, OpenMode::kRead);
  if (!status.ok()) return status;
  ReplacementFile new_file;
  status = new_file.Create(kSectorFileName);
  if (!status.ok()) return status;
  const int sector_count = RunState.sector_count;
  SectorRecord record;
  for (int s = 1; s <= sector_count; ++s) {
    status = old_file.Read(record.bytes.data(), record.bytes.size());
    if (!status.ok()) return status;
    change(s, record);
    status = new_file.Write(record.bytes.data(), record.bytes.size());
    if (!status.ok()) return status;
  }
  status = old_file.Close();
  if (!status.ok()) return status;
  return new_file.Commit();
}
