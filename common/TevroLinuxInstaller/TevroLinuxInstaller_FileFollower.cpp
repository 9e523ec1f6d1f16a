/*
 * Hands over newly written lines by keeping one descriptor and a byte offset: Open sets both, and
 * NewLines reads on from the offset with pread and feeds the splitter, which fills lines_.
 */
#include "TevroLinuxInstaller_FileFollower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {
constexpr size_t kReadBytes = 1 << 16;
constexpr size_t kMostPerCall = 1 << 20;  // the rest comes with the next call
}  // namespace

TFileFollower::TFileFollower(std::string path, bool fromStart)
    : path_(std::move(path)), fromStart_(fromStart), splitter_(lines_) {
  // A file that appears only later is new: it is read from its start.
  if (!Open()) fromStart_ = true;
}

TFileFollower::~TFileFollower() {
  if (fd_ >= 0) close(fd_);
}

bool TFileFollower::Open() {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  offset_ = fromStart_ ? 0 : info.st_size;
  return true;
}

std::vector<std::string> TFileFollower::NewLines() {
  if (fd_ < 0 && !Open()) return {};
  struct stat info {};
  if (fstat(fd_, &info) == 0 && info.st_size < offset_) offset_ = 0;
  char buffer[kReadBytes];
  size_t read = 0;
  while (read < kMostPerCall) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, offset_);
    if (n <= 0) break;
    offset_ += n;
    read += static_cast<size_t>(n);
    splitter_.Append(buffer, static_cast<size_t>(n));
  }
  std::vector<std::string> lines;
  // The splitter was bound to lines_ in the constructor, so the vector is emptied by the swap and
  // stays in use for later calls.
  lines.swap(lines_);
  return lines;
}
