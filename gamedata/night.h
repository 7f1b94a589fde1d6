// The night's commit and what every start does before anything else.
//
// A night changes nothing on disk until its end: every step stages what it
// makes in its night's StagedNight, one entry per row of the night's files.
// CommitNight walks the rows and hands each staged file to one commit (see
// platform/commit.h): the new files under temporary names, the game files
// they replace kept as the undo set, the record, the changes. A kill or a
// power loss before the commit is made leaves the game as it was; after it,
// the next start finishes the night; a change that fails in the run is
// taken back in the run.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/commit.h"
#include "platform/files.h"
#include "run/night_files.h"
#include "run/night_stage.h"

struct Night;

// How long a rename of the commit's own folders (the commit, the undo set)
// refused because another program holds a file in them open (a viewer, a
// virus scanner, on Windows) is tried again before the commit gives up and
// takes the night back. A game file's rename is never tried again.
constexpr std::chrono::milliseconds kRenameRetry{5000};

// The files this night may replace or append to, given the switches of
// UtilityConfig, with the log directory in front where it belongs.
std::vector<std::string> NightTargets();

// A file of the night of which the system cannot tell whether another
// program holds it open, and why (see CheckNotHeld).
struct UnseenHolders {
  std::string file;
  std::string why;
};

// Checks, before any work, that every file the night may write can be
// written (see CheckReplaceable; a log that is there must open for
// appending), that no other program holds one open (see CheckNotHeld), and
// that the undo set the night replaces can be removed. Fails naming the
// first that cannot. The files whose holders the system cannot see stop
// nothing; they are added to `unseen` when it is given.
IoStatus CheckNightTargets(std::vector<UnseenHolders>* unseen = nullptr);

// Checks that the file system of each folder the night writes to has room
// for every new file of the night beside the old one (and for a copy of each
// game file the undo set keeps, where the file system gives no second
// names), in whole pages. Before the night's steps (the start's check and
// --check's), the room of what any night of this configuration may write;
// given the night's stage `at_commit`, of what it staged, which is never
// more. Fails with error 101 naming the need and the room.
IoStatus CheckRoomForNight(const NightStage* at_commit = nullptr);

// Commits what the night staged, then forgets it. First fails with error
// 32, changing nothing, when another program holds open a file that the
// commit changes (see CheckNotHeld): the game, started while the night ran.
// Sets the night's RunState.phase to what a failure left (see RunPhase).
IoStatus CommitNight(Night& night);

// What a start found of an earlier run.
enum class Recovery {
  kNothing,    // nothing: the last night ended or never began
  kFinished,   // a commit was finished: the game has all of its changes
  kTakenBack,  // a commit that could not finish was taken back
  kDropped,    // a commit whose new files were lost was dropped
  kCleared,    // the leftovers of a night stopped before its commit: removed
  kStuck,      // a commit that the start may not finish nor drop
};

struct RecoveryResult {
  Recovery what = Recovery::kNothing;
  // kStuck, kDropped: the files at fault.
  std::vector<std::string> files;
};

// Finishes, takes back or drops a commit that an earlier run left, or
// removes the leftovers of a night stopped before its commit, and says
// which on the console and in the sysop log. Reads KELVEXOR.CFG for the log
// directory, without stopping when it is missing. A damaged commit fails
// with error 106; one whose files the game changed since, or whose new
// files are lost after part of it was made, fails with error 23 and is left
// as it is (the files in `result`): the sysop chooses UndoLastNight or
// DiscardUnfinishedNight.
IoStatus RecoverUnfinishedNight(RecoveryResult* result);

// The lines that tell the sysop how to go on from a commit left as it is.
std::vector<std::string> StuckCommitAdvice(const RecoveryResult& result);

// True when a start has something to recover: a commit, or the leftovers of
// a stopped night. Reads, never writes.
bool SomethingToRecover();

// Puts the records of the game data that outlive a night (the settings,
// the sector map and the candidates) back to their state before a run.
void ResetGameData();

// Puts back the game files as they were before the last night, as one
// commit of its own, and removes the undo set, so that a second undo finds
// none. A commit that a start could not finish is taken back instead: the
// game as before that night. A file that the game changed since the night
// is not put back unless `force`: the undo fails with error 23 naming it
// and changes nothing. With no set fails with error 18 (nothing to undo);
// with a set that is not whole, with error 23 or 106, changing nothing.
IoStatus UndoLastNight(bool force);

// Removes a commit that a start could not finish, keeping the game's files
// as they are. Fails with error 18 when there is none.
IoStatus DiscardUnfinishedNight();

// The log directory that KELVEXOR.CFG names, read without stopping: empty
// when there is no configuration, or its line 3 names no folder.
std::string ConfiguredLogFolder();

// Every file a commit of this game may name: each row of the night's files
// with `log_directory` in front where it belongs, its temporary name, and
// the temporary names of the commits of earlier versions. A commit record
// or an undo set that names any other file (see platform/commit_names.h) is
// refused whole.
std::vector<std::string> FilesOfTheGame(const std::string& log_directory);

// What the start would do with a commit that an earlier run left, changing
// nothing (see ExamineCommit), with the log directory that KELVEXOR.CFG
// names.
IoStatus ExamineUnfinishedNight(CommitRecoveryReport* report);
