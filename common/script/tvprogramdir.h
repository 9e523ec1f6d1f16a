// Where the program finds its host's files: its own directory, the log
// directory, the release file.
#pragma once

#include <string>

/// One value for the places the program reads and writes on its host; the
/// real places by default (DefaultHostPaths). A test, or a copy of the
/// program installed elsewhere, replaces it as a whole with SetHostPaths.
struct THostPaths {
  /// The program's own directory; empty: the directory of the running
  /// executable as the operating system reports it (/proc/self/exe).
  std::string ProgramDirectory;
  /// Directory of the program's log files: the build's DefaultLogDir.
  std::string LogDirectory;
  /// The release file read when lsb_release fails.
  std::string OsReleasePath = "/etc/os-release";
  /// The directory a run works in: the working directory from the log's
  /// creation on, whose "../" holds the version file, the locale directory and
  /// the setup packages and takes the downloads. Empty: the program's own
  /// directory. An installed copy works in its per-user working tree.
  std::string RunDirectory;
  /// The run directory held open (an installed copy's working tree, whose
  /// preparation holds it for the whole process; not owned here), -1: none.
  /// While it is held the run reaches its directory through this
  /// descriptor alone (RunDirectoryAccessOf); RunDirectory then only names
  /// it in the log.
  int RunDirectoryFd = -1;
  /// The user's own directory of the program's state: the lock that keeps
  /// two runs of the user apart and the record of the last run. Empty:
  /// $XDG_STATE_HOME/tevro-corvane, else ~/.local/state/tevro-corvane.
  std::string StateDirectory;
};

/// The real places.
THostPaths DefaultHostPaths();
/// The places in use.
const THostPaths& HostPaths();
void SetHostPaths(const THostPaths& paths);

/// paths.ProgramDirectory, or the directory of the running executable
/// (/proc/self/exe) without a trailing slash.
std::string ProgramDirectoryOf(const THostPaths& paths);
/// paths.RunDirectory, or ProgramDirectoryOf(paths) when that is empty.
std::string RunDirectoryOf(const THostPaths& paths);
/// paths.StateDirectory, or the user's default one (see there).
std::string StateDirectoryOf(const THostPaths& paths);

/// The same of the places in use (HostPaths()).
std::string ProgramDirectory();
std::string RunDirectory();

/// How the wizard itself reaches the run directory: "/proc/self/fd/N" for a
/// held one (its descriptor, whatever has become of its path since), else
/// RunDirectoryOf(paths). A path below it is reached through the descriptor
/// too.
std::string RunDirectoryAccessOf(const THostPaths& paths);
/// `path` as a child started in `workingDirectory` reaches it: a path below
/// a held directory ("/proc/self/fd/N/REST", which only the wizard itself
/// can resolve) that is the child's working directory becomes REST, relative
/// to that working directory; any other path is returned as it is.
std::string PathForChild(const std::string& path, const std::string& workingDirectory);
