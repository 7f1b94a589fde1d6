// One night: everything a night keeps from its start to its commit. The
// driver makes it and hands it down to every step; each stage and staged
// writer belongs to it, so that two nights (a test's, a preview's) never
// share a file's staged content.
#pragma once

#include <string>

#include "gamedata/port_file.h"
#include "gamedata/sector_file.h"
#include "run/history.h"
#include "run/logs.h"
#include "run/night_files.h"
#include "run/night_stage.h"
#include "run/run_state.h"

struct Night {
  Night() = default;
  // The stages point into the night: it stays where it was made.
  Night(const Night&) = delete;
  Night& operator=(const Night&) = delete;

  // Forgets everything: the night as it was made.
  void Reset() {
    StagedNight.Reset();
    SectorFileStage.Reset();
    PortFileStage.Reset();
    SysopLog.Reset();
    UserLog.Reset();
    HistoryLog.Reset();
    RunState = RunStateRecord{};
    History.Reset();
    record_list = kRecordListName;
  }

  // What the night will leave of each of its files, until the commit.
  NightStage StagedNight;
  // The sector file and the port file as the night has changed them.
  StagedSectorFile SectorFileStage{StagedNight};
  StagedPortFile PortFileStage;
  // The game's logs, open for appending from just after the settings load
  // to the end of the run, and VEXORED's own history of the nights.
  StagedLog SysopLog{StagedNight, NightFileId::kSysopLog};
  StagedLog UserLog{StagedNight, NightFileId::kUserLog};
  StagedLog HistoryLog{StagedNight, NightFileId::kHistory};
  RunStateRecord RunState;
  // What the night's steps did, for its entry in VEXORED.LOG.
  NightHistory History;
  // Where the dump tool's list lies: KELTEMP.DAT in the game's folder, or
  // the list of a run that must leave the folder as it is.
  std::string record_list = kRecordListName;
};
