// Archives for the attack tests: cpio archives written member by member,
// and gzip compression through the real gzip.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"

/// One member of a cpio archive written by NewcArchive.
struct TCpioMember {
  std::string Name;
  unsigned Mode;        ///< file type and permission bits, e.g. 0100644
  std::string Content;  ///< the data; a symbolic link's target
  /// "070701" (newc) or "070702" (crc, the same header with a checksum
  /// field, here 0): an archive may be made to switch formats.
  const char* Magic = "070701";
};

/// The bytes of `members` in order as "newc" (or "crc") cpio headers and
/// data, without a trailer.
inline std::string NewcMembers(const std::vector<TCpioMember>& members) {
  std::string out;
  unsigned long inode = 1;
  const auto pad = [&out] {
    while (out.size() % 4 != 0) out += '\0';
  };
  const auto add = [&](const std::string& name, unsigned mode, const std::string& content, const char* magic) {
    out += magic;
    for (unsigned long field :
         {inode++, static_cast<unsigned long>(mode), 0ul, 0ul, 1ul, 0ul, static_cast<unsigned long>(content.size()),
          0ul, 0ul, 0ul, 0ul, static_cast<unsigned long>(name.size() + 1), 0ul}) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08lX", field);
      out += hex;
    }
    out += name;
    out += '\0';
    pad();
    out += content;
    pad();
  };
  for (const auto& member : members) add(member.Name, member.Mode, member.Content, member.Magic);
  return out;
}

/// The bytes of a cpio archive in the "newc" format holding `members` in
/// order, with its trailer. Lets a test write members that no file system
/// tree can hold at once (a link and a file below the same name).
inline std::string NewcArchive(const std::vector<TCpioMember>& members) {
  return NewcMembers(members) + NewcMembers({{"TRAILER!!!", 0, ""}});
}

/// `bytes` compressed by gzip; empty when gzip fails.
inline std::string Gzip(const std::string& bytes) {
  std::string packed;
  return RunProgramCapture("gzip", {"-9n", "-c"}, packed, false, bytes) ? packed : std::string();
}
