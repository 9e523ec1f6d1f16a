// The per-user working tree of an installed copy.
//
// A run writes beside the program: the download and its unpacked package
// ("../downloaded_NAME_VERSION/"), and properties.conf and result.conf into
// the CLIENT_DATA directory of the package that runs. An installed tree (from
// the Debian package or the release tarball) is never changed: the run works
// in a tree of the user's own, laid out like the delivered one,
//
//   ROOT/bin/             the run's working directory; a link to each file of
//                         the program's directory (program and pictures)
//   ROOT/version.txt      link to the installed tree's version file
//   ROOT/locale           link to the installed tree's locale directory
//   ROOT/NAME_VERSION/    a fresh copy of each delivered setup package
//   ROOT/downloaded_...   what the runs downloaded, kept as in a build tree
//
// so that every "../" path of the run resolves as in the delivered tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_FileDescriptor.h"

/// The file that marks a delivered tree as installed (beside bin/).
inline constexpr const char* InstalledTreeMarker = "installed-tree";

/// True when `tree` (the directory above the program's directory) holds the
/// installed-tree marker.
bool IsInstalledTree(const std::string& tree);

/// The working tree's root for this user: "$XDG_CACHE_HOME/tevro-corvane",
/// or "$HOME/.cache/tevro-corvane" when XDG_CACHE_HOME is unset or not an
/// absolute path. The home comes from the password database when HOME is
/// unset or not absolute. Empty when there is no home at all.
std::string WorkingTreeRoot();

/// Makes `root` the working tree of the installed tree `tree` for packages
/// named `packageName` + "_VERSION": creates it (mode 0700, with missing
/// parents 0700), refreshes the links, replaces every earlier package copy by
/// a fresh copy of the delivered packages, and keeps the earlier downloads.
/// Every part of the path to `root` must be one that nobody but root and this
/// user can change (CheckTrustedPath), checked before anything is made there;
/// `root` and everything in it must belong to this process's user and must
/// not be reached through a link of its own; a delivered package may hold
/// only directories and plain files. True with `runDirectory` = root + "/bin"
/// and, given `heldRunDirectory`, that directory held open in it; false with
/// the reason in `error` (nothing of `tree` is changed either way).
bool PrepareWorkingTree(const std::string& tree, const std::string& root, const std::string& packageName,
                        std::string& runDirectory, std::string& error, TFd* heldRunDirectory = nullptr);

/// At start, before the log exists: for an installed copy (the parent of the
/// program's directory holds the marker) prepares the working tree at
/// WorkingTreeRoot(), or, when that cannot be used, in a new private
/// directory in the temporary directory (removed when the process ends), and
/// makes its bin/ the run directory (HostPaths). The run directory is held
/// open until the process ends: HostPaths().RunDirectoryFd is its descriptor
/// (its ".." is the tree's root), and the run reaches the tree through it
/// alone, whatever becomes of the path. For any other tree the run directory
/// is the program's own, by its path, as before. Returns the lines (level,
/// text) to log once the log is open; none for a tree that is not installed.
std::vector<std::pair<int, std::string>> UseWorkingTreeIfInstalled(const std::string& packageName);
