// The wandering worm hole. The slots that the move gives the old Wormy
// sector, the two joined sectors and the new Wormy sector are gathered
// first and then written to the staged sector file in one pass, so that the
// space lanes change and the next run see them.
#include "events/worm_hole.h"

#include <map>
#include <vector>

#include "gamedata/night_state.h"
#include "gamedata/sector_file.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/random.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/run_state.h"

WormHoleStateRecord WormHoleState;

namespace {

constexpr int kWords = 22;

// The 22 words of KELVEXOR.DAT in file order.
std::array<std::int16_t*, kWords> FileWords(std::int16_t& signature,
                                            WormHoleGroup& joined1,
                                            WormHoleGroup& wormy,
                                            WormHoleGroup& joined2) {
  std::array<std::int16_t*, kWords> words{};
  std::size_t i = 0;
  words[i++] = &signature;
  for (WormHoleGroup* group : {&joined1, &wormy, &joined2}) {
    words[i++] = &group->sector;
    for (std::int16_t& word : group->words) words[i++] = &word;
  }
  return words;
}

// Slot values for a few sectors, assigned in order: a later assignment to
// the same slot replaces an earlier one. Slots never assigned keep what
// the sector file holds.
class SlotAssignments {
 public:
  void Set(int sector, int slot, std::int16_t value) {
    Row& row = rows_[sector];
    row.value[static_cast<std::size_t>(slot - 1)] = value;
    row.set[static_cast<std::size_t>(slot - 1)] = true;
  }
  // The sectors given a slot, in increasing order.
  std::vector<int> Sectors() const {
    std::vector<int> sectors;
    for (const auto& [sector, row] : rows_) sectors.push_back(sector);
    return sectors;
  }
  void ApplyTo(int sector, SectorRecord& record) const {
    const auto it = rows_.find(sector);
    if (it == rows_.end()) return;
    for (int slot = 1; slot <= 6; ++slot) {
      const std::size_t i = static_cast<std::size_t>(slot - 1);
      if (it->second.set[i]) record.SetWarp(slot, it->second.value[i]);
    }
  }

 private:
  struct Row {
    std::array<std::int16_t, 6> value{};
    std::array<bool, 6> set{};
  };
  std::map<int, Row> rows_;
};

// Reads what there is of KELVEXOR.DAT over the old state. Reading errors
// and a short or missing file are no failure: unread words keep their
// values.
void ReadWormHoleFile(WormHoleStateRecord& state) {
  File file;
  if (!file.Open(kWormHoleFileName, OpenMode::kRead).ok()) return;
  std::uint8_t bytes[2 * kWords] = {};
  std::size_t got = 0;
  if (!file.ReadSome(bytes, sizeof bytes, &got).ok()) got = 0;
  IgnoreError(file.Close());
  const auto words = FileWords(state.stored_signature, state.old_joined1,
                               state.old_wormy, state.old_joined2);
  for (std::size_t i = 0; i < got / 2; ++i) *words[i] = GetI16(&bytes[2 * i]);
}

}  // namespace

IoStatus MoveWormHole(Night& night) {
  const int n = night.RunState.sector_count;
  IoStatus status = CheckSectorCount(n);
  if (!status.ok()) return status;
  std::uint16_t signature = 0;
  status = SectorSignature(night, &signature);
  if (!status.ok()) return status;

  WormHoleStateRecord& state = WormHoleState;
  state.stored_signature = 0;
  for (WormHoleGroup* group :
       {&state.old_joined1, &state.old_wormy, &state.old_joined2,
        &state.joined1, &state.wormy, &state.joined2}) {
    group->words.fill(1);
  }
  state.old_joined1.sector = -5;
  state.old_wormy.sector = -5;
  state.old_joined2.sector = -5;
  ReadWormHoleFile(state);

  if (static_cast<std::uint16_t>(state.stored_signature) != signature) {
    state.old_wormy.sector = 0;
    night.SysopLog.WriteLine("New Game Noticed, resetting Wormy stuff!");
    RunConsole().Write(" New Wormy stuff ");
  }

  const auto draw_sector = [n]() {
    return static_cast<std::int16_t>(
        11 + RunDraw(static_cast<std::uint16_t>(n - 10)));
  };
  state.joined1.sector = draw_sector();
  state.wormy.sector = draw_sector();
  state.joined2.sector = draw_sector();

  SlotAssignments slots;
  const int old_wormy = state.old_wormy.sector;
  if (old_wormy >= 1 && old_wormy <= n) {
    for (int i = 1; i <= 6; ++i) {
      // A stored word outside 0 to N (a damaged file, or one written for a
      // larger universe) would be a broken warp; that slot stays as it is.
      const std::int16_t word =
          state.old_wormy.words[static_cast<std::size_t>(i - 1)];
      if (word >= 0 && word <= n) slots.Set(old_wormy, i, word);
      ProgressDot();
    }
  }
  slots.Set(state.joined2.sector, 1, state.joined1.sector);
  slots.Set(state.joined1.sector, 1, state.joined2.sector);
  for (int i = 1; i <= 6; ++i) {
    const std::int16_t exit =
        static_cast<std::int16_t>(RunDraw(static_cast<std::uint16_t>(n)));
    state.wormy.words[static_cast<std::size_t>(i - 1)] = exit;
    slots.Set(state.wormy.sector, i, exit);
  }

  std::string exits;
  for (const std::int16_t exit : state.wormy.words) {
    exits += " " + std::to_string(exit);
  }
  night.History.Add("worm hole",
                    (old_wormy >= 1 && old_wormy <= n
                         ? "from sector " + std::to_string(old_wormy) + " to "
                         : std::string("to sector ")) +
                        std::to_string(state.wormy.sector) + ", exits" + exits);
  return RewriteSectorRecords(night, slots.Sectors(),
                              [&slots](int sector, SectorRecord& record) {
                                slots.ApplyTo(sector, record);
                              });
}

IoStatus SaveWormHole(Night& night) {
  std::uint16_t signature = 0;
  IoStatus status = SectorSignature(night, &signature);
  if (!status.ok()) return status;

  WormHoleStateRecord state = WormHoleState;
  std::int16_t stored = static_cast<std::int16_t>(signature);
  const auto words =
      FileWords(stored, state.joined1, state.wormy, state.joined2);
  std::uint8_t bytes[2 * kWords] = {};
  for (std::size_t i = 0; i < kWords; ++i) PutI16(&bytes[2 * i], *words[i]);

  night.SysopLog.WriteLine("Wormy Is At : " +
                           std::to_string(state.wormy.sector));
  for (std::int16_t exit : state.wormy.words) {
    night.SysopLog.WriteLine("Wormy Warps To : " + std::to_string(exit));
  }
  night.StagedNight.SetBytes(
      NightFileId::kWormHole,
      std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
  return OkStatus();
}
