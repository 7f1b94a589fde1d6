// The run's start-up: the configuration read with its orderly stop, the
// error log VEXOR.ERR, and the check that each file the run needs is there.
#pragma once

#include <string>

#include "platform/files.h"

struct Night;

// What the start-up says of two mistakes of KELVEXOR.CFG, which the check
// says alike: an empty line 3, and a log directory that is the game's own
// folder while the space lanes change is on (the sector copy would then be
// the sector file itself).
constexpr const char* kEmptyLine3Text =
    "line 3 of KELVEXOR.CFG is empty, so the log directory was read from line "
    "4 and every later line moves down one";
constexpr const char* kLogDirectoryIsGameFolderText =
    "LogDirectory (line 3 of KELVEXOR.CFG) must name a directory other than "
    "the game's, ending in a separator, for the space lanes change";
bool LogDirectoryIsGameFolder();

// Sets the eight news lines to a single blank and fills UtilityConfig from
// KELVEXOR.CFG. A missing file is an orderly stop: "Cannot find Config
// file!" and the path looked for on the console, the same in VEXOR.ERR, and
// exit status 0. The log directory is taken as ResolveLogDirectory makes it;
// one that names no folder stops the run with status 3. An empty line 3 and a
// mended log directory are warned about.
void ReadUtilityConfig(Night& night);

// Whether the current folder holds a game, or what VEXORED keeps of one:
// KELVEXOR.CFG, one of the game's files, a commit or an undo set.
bool FolderHoldsAGame();

// A run in a folder that holds no game stops as a missing KELVEXOR.CFG
// does, saying which folder it was, and makes no file there: not even
// VEXOR.ERR or the lock. An undo (`what` "undo") or a discard ("discard")
// says instead that there is nothing to undo or discard in that folder, and
// ends with status 18 as it does where there is nothing to undo.
void StopWhereNoGameIs(const std::string& what = "");

// Run by root, whether the game's folder and the log directory that
// KELVEXOR.CFG names are safe to work in (see CheckFolderSafeForRoot): the
// first that another user may write fails with error 12. Changes nothing,
// and needs no lock.
IoStatus CheckFoldersForRoot();

// Creates VEXOR.ERR anew and empty, with room set aside on the disk for a
// stop's lines (kErrorLogReserve); stops the run on failure.
void CreateErrorLog(Night& night);

// A digest of the game as it is now, for the night's seed: the bytes of
// HVSTW.CFG and KELVEXOR.DAT, and the lengths of HVSTWSEC.D8A, HVSTWPOR.DAT
// and, in the log directory, HVSTW.LOG, HVSTWUSR.LOG and VEXORED.LOG. A
// play of the game and every night change one of them at least; none is
// read beyond its first 64 KiB. A missing file counts apart from an empty
// one. Never fails: a file that cannot be read counts by its length, or as
// unreadable.
std::uint64_t GameDigest();

// Seeds the run's random generator from the date, the time of day to the
// clock's finest step and the game's digest (taken on the first call of
// the run), then tells whether the file can be opened for reading and
// writing at once. Never fails: errors make it false (a read-only file
// counts as missing).
bool FileExists(Night& night, const std::string& name);
// Whether the file can be opened for reading and writing at once, with no
// seeding: for the check, which draws nothing.
bool OpensForUse(const std::string& name);

// Seeds the run's random generator as FileExists does, then writes
// "FOUND : " and the name when the file exists ("CREATED : " for a
// file this run makes: one that is not there yet, whose folder is). Otherwise
// writes "DID NOT FIND :" and the name, appends "VEXORED.EXE DID NOT FIND :"
// and the name to VEXOR.ERR, says so too when the file is there but cannot be
// opened for reading and writing, and ends the run with exit status 0. A
// file that another program holds open (where open files are shared by
// mode, Windows) stops the run with error 32 instead.
void RequireFile(Night& night, const std::string& name, bool created = false);

// The port dump tool in the current directory: KELVEXRO.EXE matched without
// regard to case; where programs carry no suffix, a kelvexro serves too.
std::string DumpToolName();

// As RequireFile for a program that the run starts, which need only be
// there (a program may well be read-only) and be a program this system can
// start.
void RequireProgram(const std::string& name);

// The port dump: the dump tool makes this night's KELTEMP.DAT (the old list
// is deleted first). A tool that cannot be started (error 11) or does not
// end by itself (31) stops the run, as a missing list (2) does when the
// night moves ports. A run that writes nothing has the tool list a copy of
// the port file in a folder of its own (see DumpFolder), and points the
// night's record_list there.
void RunPortDump(Night& night);

// Writes "VEXORED WARNING :" followed by `text` on the console and to
// VEXOR.ERR, and keeps it for the sysop log (RunState.warnings); stops the
// run when that fails.
void LogWarning(Night& night, const std::string& text);

// Appends "VEXORED ERROR :" followed by `text` to VEXOR.ERR; stops the run
// when that fails.
void LogError(const std::string& text);
