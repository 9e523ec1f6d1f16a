// Follows a text file as another writer makes it grow (the wizard's log,
// the setup script's log): each call hands over the lines completed since
// the last one.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"  // TOutputLineSplitter

class TFileFollower {
public:
  /// Follows `path` from its present end (`fromStart` false) or from its
  /// beginning. A file that is not there yet, or not readable, is tried again
  /// at each call; only a regular file is read, never through a FIFO.
  TFileFollower(std::string path, bool fromStart);
  ~TFileFollower();
  TFileFollower(const TFileFollower&) = delete;
  TFileFollower& operator=(const TFileFollower&) = delete;

  /// The lines completed since the last call (LF, CR LF or CR). A file that
  /// became shorter (rotated or emptied) is read again from its beginning.
  std::vector<std::string> NewLines();
  /// True once the file could be opened.
  bool Readable() const { return fd_ >= 0; }

private:
  bool Open();
  std::string path_;
  bool fromStart_;
  int fd_ = -1;
  off_t offset_ = 0;
  std::vector<std::string> lines_;
  TOutputLineSplitter splitter_;
};
