// The night's commit and what every start does before anything else.
//
// A night changes nothing on disk until its end: every step works on staged
// copies (the sector file, the port file, HVSTW.CFG, KELVEXOR.DAT, the work
// files and the lines for both logs). CommitNight then writes each new file
// under a temporary name and flushes it, keeps the game files it is about
// to replace as the undo set (folder VEXUNDO), puts the commit record
// VEXORED.CMT on the disk and makes the changes it names. A kill or a power
// loss before the record leaves the game as it was; after it, the next
// start finishes the night.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"

constexpr const char* kCommitRecordName = "VEXORED.CMT";
constexpr const char* kLockFileName = "VEXORED.LCK";
constexpr const char* kUndoFolderName = "VEXUNDO";
constexpr const char* kNewUndoFolderName = "VEXUNDO.NEW";
constexpr const char* kUndoListName = "UNDO.LST";

// How long a rename refused because another program holds a file open is
// tried again before the commit gives up and leaves its record for the next
// start.
constexpr std::chrono::milliseconds kRenameRetry{5000};

// The files the night will replace, given the switches of UtilityConfig:
// the game files, KELVEXOR.DAT and the work files.
std::vector<std::string> NightTargets();

// Checks that every file the night will replace can be replaced (see
// CheckReplaceable), before any work. Fails naming the first that cannot.
IoStatus CheckNightTargets();

// Writes the staged files and the logs' lines through one commit record,
// then forgets what was staged. Before the record is on the disk a failure
// leaves every game file as it was; after it, the record stays for the
// next start and the failure says so.
IoStatus CommitNight();

// What a start found of an earlier night.
enum class Recovery {
  kNothing,   // nothing: the last night ended or never began
  kFinished,  // a complete commit record: its changes are made now
  kCleared,   // the leftovers of a night stopped before its commit: removed
};

// Finishes a night whose commit record is complete, or removes the
// temporary files of one stopped before it, and says which on the console
// and in the sysop log. Reads KELVEXOR.CFG for the log directory, without
// stopping when it is missing. A damaged commit record fails with error
// 106 and is left for the sysop.
IoStatus RecoverUnfinishedNight(Recovery* recovery);

// True when a start has something to recover: a commit record, or the
// leftovers of a stopped night. Reads, never writes.
bool SomethingToRecover();

// Puts the records of the game data (the settings, the sector map and the
// candidates, every staged file) back to their state before a run.
void ResetGameData();

// Puts back the game files that the last night's commit replaced, as one
// commit of its own, and removes the undo set, so that a second undo finds
// none. With no set fails with error 18 (nothing to undo).
IoStatus UndoLastNight();
