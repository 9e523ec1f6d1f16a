// What a run leaves when it cannot clean up (a crash, SIGKILL, a power cut),
// and its removal by a later run. Every directory a run makes for itself
// holds an owner file naming the process that made it; a later run removes
// the directories whose process is gone:
// - root's interpreter directories (InterpreterParentDirectory/tevro-script.*),
//   through the elevated runner, before each run;
// - the private download directories beside the run directory
//   (../downloading_NAME.*), at start and before each run.
#pragma once

#include <string>
#include <vector>

#include "tvRunCommandElevated.h"

/// The owner file inside a run's directories: one line "PID START".
inline constexpr const char* OwnerFileName = "owner";

/// "PID START" of this process: its id and its start time (field 22 of
/// /proc/PID/stat), so that a later process with the same id is not taken
/// for it.
std::string OwnerOfThisProcess();
/// The start time of process `pid` (field 22 of /proc/PID/stat); empty when
/// there is no such process.
std::string ProcessStartTime(long pid);
/// Whether the process an owner line names still runs.
bool OwnerAlive(const std::string& ownerLine);

/// Writes the owner file (mode 0600) into `directory`, a directory of this
/// process's user; false with `error` when it cannot.
bool MarkOwner(const std::string& directory, std::string& error);

/// Removes the directories matching `pattern` (a shell pattern, no slash)
/// in `directory` whose owner file names a process that is gone, or that
/// have none; a link or anything but a directory is left alone. Logs each
/// at level 5 and returns their paths.
std::vector<std::string> RemoveDeadDirectories(const std::string& directory, const std::string& pattern);

/// The leftover download directories of `packageName` beside `runDirectory`
/// (RemoveDeadDirectories of "downloading_NAME.*" in its "../").
std::vector<std::string> RemoveDeadDownloads(const std::string& runDirectory, const std::string& packageName);

/// The shell text root runs to remove the interpreter directories
/// ("tevro-script.*") in `parent` whose owner is gone: a directory without
/// an owner file only once it is a minute old (the owner file is written
/// right after the directory is made). Prints "removed: PATH" for each.
std::string DeadInterpreterRemoval(const std::string& parent);
/// Root removes them through `runner`; each is logged at level 5. Returns
/// their paths.
std::vector<std::string> RemoveDeadInterpreters(TRunCommandElevated& runner, const std::string& parent);
