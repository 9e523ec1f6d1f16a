// Checking a downloaded cpio archive before anything of it is extracted.
#pragma once

#include <string>

/// Reads the member headers of the cpio archive at `path` without
/// extracting anything. Known are the formats cpio writes: "newc", "crc",
/// "odc" and the old binary format (either byte order). True when every
/// member is a regular file or a directory whose name stays inside the
/// directory it is extracted into (not absolute, no ".." part). Otherwise
/// false, and `problem` names the member and what is wrong with it: a
/// symbolic link (a later member could be written through it to anywhere),
/// a device, FIFO or socket, a name that leaves the directory; or the
/// archive is unreadable, truncated or of another format.
bool CheckCpioMembers(const std::string& path, std::string& problem);
