// Checking a downloaded cpio archive before anything of it is extracted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Reads the member headers of the cpio archive at `path` without
/// extracting anything. Known are the formats cpio writes: "newc", "crc",
/// "odc" and the old binary format (either byte order); the first member's
/// format is the whole archive's, as cpio reads it. True when every member
/// is a regular file or a directory whose name stays inside the directory it
/// is extracted into (not absolute, no ".." part). Otherwise false, and
/// `problem` names the member and what is wrong with it: a symbolic link (a
/// later member could be written through it to anywhere), a device, FIFO or
/// socket, a name that leaves the directory; or the archive is unreadable,
/// truncated, of another format, or changes its format after the first
/// member (cpio would skip such a member as junk and find the headers it
/// reads elsewhere).
bool CheckCpioMembers(const std::string& path, std::string& problem);

/// One member as the check read it.
struct TCpioEntry {
  std::string Name;     ///< up to its first NUL, as cpio takes it
  uint64_t Mode = 0;    ///< file type and permission bits
  uint64_t Offset = 0;  ///< of its header in the archive
  uint64_t DataOffset = 0;
  uint64_t DataSize = 0;
};
/// The same, and `entries` gets every member read, in order, the trailer
/// last (as far as the archive could be read).
bool CheckCpioMembers(const std::string& path, std::string& problem, std::vector<TCpioEntry>& entries);
/// The same check of an archive's bytes in memory.
bool CheckCpioBytes(std::string_view bytes, std::string& problem, std::vector<TCpioEntry>& entries);
