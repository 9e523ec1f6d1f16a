/*
 * Reads a regular file or a pipe into memory up to a byte limit and notes its owner, its mode and
 * whether others may read or change it. ReadInputFile does not refuse a file for its owner or
 * mode; it only reports them, measured against an owner list such as TrustedFileOwners returns.
 */
#include "TevroLinuxInstaller_InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::vector<uid_t> TrustedFileOwners() {
  std::vector<uid_t> owners = {0};
  if (geteuid() != 0) owners.push_back(geteuid());
  // Only root can have been started by sudo with this variable set for it.
  const char* sudoUid = geteuid() == 0 ? std::getenv("SUDO_UID") : nullptr;
  if (sudoUid != nullptr && *sudoUid != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(sudoUid, &end, 10);
    // Refuses trailing text, 0 (already listed) and the highest value, which is reserved as "no
    // user".
    if (errno == 0 && *end == '\0' && id != 0 && id < static_cast<unsigned long>(static_cast<uid_t>(-1)))
      owners.push_back(static_cast<uid_t>(id));
  }
  return owners;
}

std::string ModeText(mode_t mode) {
  char text[8];
  // Four octal digits: 0640 gives "0640", 04755 gives "4755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool ReadInputFile(const std::string& path, size_t limit, const std::vector<uid_t>& trustedOwners, TInputFile& file,
                   std::string& error) {
  file = TInputFile{};
  // No O_NONBLOCK: a pipe is read until its writer is done.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& text) {
    close(fd);
    file.Content.clear();
    error = text;
    return false;
  };
  struct stat info {};
  // Asks the open descriptor, so the answers concern the very file being read even if the path is
  // replaced meanwhile.
  if (fstat(fd, &info) != 0) return fail("cannot check " + path + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fail(path + " is a directory, not a file");
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) return fail(path + " is not a regular file");
  file.Owner = info.st_uid;
  file.Mode = info.st_mode & 07777;
  file.OthersMayRead = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  // An owner can always change the mode, so 0644 under an unlisted owner counts as changeable too.
  file.OthersMayChange = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                         std::find(trustedOwners.begin(), trustedOwners.end(), info.st_uid) == trustedOwners.end();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    // Tested before appending: with a limit of 5000, reads of 4096 and 904 bytes pass, 4096 and
    // 905 fail.
    if (file.Content.size() + static_cast<size_t>(n) > limit)
      return fail(path + " is larger than " + std::to_string(limit) + " bytes");
    file.Content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}
