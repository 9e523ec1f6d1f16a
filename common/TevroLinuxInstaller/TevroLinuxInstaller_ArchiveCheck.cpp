// Checking a downloaded cpio archive before anything of it is extracted.
//
// cpio --no-absolute-filenames strips "/" and "../" from member names, but
// it writes a member through a symbolic link that an earlier member of the
// same archive created. So an archive is refused as a whole when one of its
// members is anything but a regular file or a directory, or has a name that
// leaves the directory. The headers are read here rather than from the
// listing of cpio -tv, whose ls-like lines depend on the locale and cannot
// show names holding blanks, " -> " or line breaks unambiguously.
#include "TevroLinuxInstaller_ArchiveCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view Trailer = "TRAILER!!!";

/// The archive, read in order from a file or from memory; offsets only grow.
class TArchiveReader {
public:
  explicit TArchiveReader(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      error_ = "not a regular file";
      close(fd_);
      fd_ = -1;
      return;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    usable_ = true;
  }
  explicit TArchiveReader(std::string_view bytes) : bytes_(bytes), size_(bytes.size()), usable_(true) {}
  ~TArchiveReader() {
    if (fd_ >= 0) close(fd_);
  }
  TArchiveReader(const TArchiveReader&) = delete;
  TArchiveReader& operator=(const TArchiveReader&) = delete;

  bool Usable() const { return usable_; }
  const std::string& Error() const { return error_; }

  /// Reads exactly `count` bytes at the current offset.
  bool Read(void* data, size_t count) {
    if (size_ - offset_ < count) return false;
    auto* bytes = static_cast<char*>(data);
    if (fd_ < 0) {
      std::memcpy(bytes, bytes_.data() + offset_, count);
      offset_ += count;
      return true;
    }
    size_t done = 0;
    while (done < count) {
      const ssize_t n = pread(fd_, bytes + done, count - done, static_cast<off_t>(offset_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    offset_ += count;
    return true;
  }
  /// Moves over `count` bytes that must lie inside the archive.
  bool Skip(uint64_t count) {
    if (size_ - offset_ < count) return false;
    offset_ += count;
    return true;
  }
  uint64_t Offset() const { return offset_; }
  /// Moves to the next multiple of `alignment`.
  bool Align(uint64_t alignment) { return Skip((alignment - offset_ % alignment) % alignment); }

private:
  int fd_ = -1;
  std::string_view bytes_;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
  bool usable_ = false;
  std::string error_;
};

bool ParseNumber(std::string_view digits, int base, uint64_t& value) {
  value = 0;
  if (digits.empty()) return false;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    if (digit >= base) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return true;
}

/// One member's header, whatever the format.
struct TMember {
  uint64_t mode = 0;
  uint64_t nameSize = 0;
  uint64_t fileSize = 0;
};

enum class TFormat { Newc, Crc, Odc, Binary, BinarySwapped };

const char* FormatName(TFormat format) {
  switch (format) {
    case TFormat::Newc:
      return "newc (070701)";
    case TFormat::Crc:
      return "crc (070702)";
    case TFormat::Odc:
      return "odc (070707)";
    case TFormat::Binary:
      return "binary";
    case TFormat::BinarySwapped:
      return "binary of the other byte order";
  }
  return "?";
}

/// What is wrong with a member of this type; empty for a regular file or a
/// directory.
std::string TypeProblem(uint64_t mode) {
  switch (mode & 0170000) {
    case 0100000:
    case 0040000:
      return {};
    case 0120000:
      return "is a symbolic link";
    case 0020000:
      return "is a character device";
    case 0060000:
      return "is a block device";
    case 0010000:
      return "is a FIFO";
    case 0140000:
      return "is a socket";
    default:
      return "has an unknown file type";
  }
}

bool NameLeavesDirectory(const std::string& name) {
  if (name.empty() || name.front() == '/') return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
    start = slash + 1;
  }
  return false;
}

bool ReadHeader(TArchiveReader& reader, TFormat format, TMember& member) {
  switch (format) {
    case TFormat::Newc:
    case TFormat::Crc: {
      // Magic read already; 13 fields of 8 hex digits follow.
      char fields[104];
      if (!reader.Read(fields, sizeof fields)) return false;
      const std::string_view view(fields, sizeof fields);
      uint64_t values[13];
      for (int i = 0; i < 13; ++i)
        if (!ParseNumber(view.substr(static_cast<size_t>(i) * 8, 8), 16, values[i])) return false;
      member.mode = values[1];
      member.fileSize = values[6];
      member.nameSize = values[11];
      return true;
    }
    case TFormat::Odc: {
      // dev ino mode uid gid nlink rdev (6 digits each), mtime (11),
      // namesize (6), filesize (11), all octal.
      char fields[70];
      if (!reader.Read(fields, sizeof fields)) return false;
      const std::string_view view(fields, sizeof fields);
      uint64_t dummy = 0;
      for (int i = 0; i < 7; ++i)
        if (!ParseNumber(view.substr(static_cast<size_t>(i) * 6, 6), 8, i == 2 ? member.mode : dummy)) return false;
      return ParseNumber(view.substr(42, 11), 8, dummy) && ParseNumber(view.substr(53, 6), 8, member.nameSize) &&
             ParseNumber(view.substr(59, 11), 8, member.fileSize);
    }
    case TFormat::Binary:
    case TFormat::BinarySwapped: {
      // dev ino mode uid gid nlink rdev mtime[2] namesize filesize[2], as
      // 16-bit words after the magic word.
      unsigned char bytes[24];
      if (!reader.Read(bytes, sizeof bytes)) return false;
      auto word = [&](int i) -> uint64_t {
        const unsigned lo = bytes[2 * i], hi = bytes[2 * i + 1];
        return format == TFormat::Binary ? (hi << 8 | lo) : (lo << 8 | hi);
      };
      member.mode = word(2);
      member.nameSize = word(9);
      member.fileSize = word(10) << 16 | word(11);
      return true;
    }
  }
  return false;
}

}  // namespace

bool CheckCpioMembers(const std::string& path, std::string& problem) {
  std::vector<TCpioEntry> entries;
  return CheckCpioMembers(path, problem, entries);
}

namespace {

bool CheckMembers(TArchiveReader& reader, std::string& problem, std::vector<TCpioEntry>& entries) {
  entries.clear();
  if (!reader.Usable()) {
    problem = "cannot be read: " + reader.Error();
    return false;
  }
  // cpio takes the format of the first member for the whole archive and
  // skips whatever does not begin with that format's magic as junk, looking
  // for the next header of that format, which may lie inside the data of a
  // member read in another format. So one format for all, or none.
  bool first = true;
  TFormat archiveFormat = TFormat::Newc;
  for (size_t index = 1;; ++index) {
    const uint64_t offset = reader.Offset();
    unsigned char magic[6] = {};
    if (!reader.Read(magic, 2)) {
      problem = "ends without its trailer";
      return false;
    }
    TFormat format;
    if (magic[0] == 0xc7 && magic[1] == 0x71) {
      format = TFormat::Binary;
    } else if (magic[0] == 0x71 && magic[1] == 0xc7) {
      format = TFormat::BinarySwapped;
    } else {
      if (!reader.Read(magic + 2, 4)) {
        problem = "ends without its trailer";
        return false;
      }
      const std::string_view text(reinterpret_cast<const char*>(magic), 6);
      if (text == "070701") {
        format = TFormat::Newc;
      } else if (text == "070702") {
        format = TFormat::Crc;
      } else if (text == "070707") {
        format = TFormat::Odc;
      } else {
        problem = "is not a cpio archive in a format that can be checked";
        return false;
      }
    }
    if (first) {
      archiveFormat = format;
      first = false;
    } else if (format != archiveFormat) {
      problem = std::string("switches from the format of its first member, ") + FormatName(archiveFormat) + ", to " +
                FormatName(format) + " at member " + std::to_string(index);
      return false;
    }
    TMember member;
    if (!ReadHeader(reader, format, member)) {
      problem = "has a damaged or truncated member header";
      return false;
    }
    if (member.nameSize == 0 || member.nameSize > 65536) {
      problem = "has a member with an invalid name length";
      return false;
    }
    std::string raw(member.nameSize, '\0');
    if (!reader.Read(raw.data(), raw.size())) {
      problem = "ends inside a member name";
      return false;
    }
    // cpio takes the name up to its first NUL, and a name whose field does
    // not end with one goes on with what its buffer held before (the end of
    // an earlier member's name).
    if (raw.back() != '\0') {
      problem = "has a member whose name does not end with a NUL byte";
      return false;
    }
    const std::string name(raw.c_str());
    const bool binary = format == TFormat::Binary || format == TFormat::BinarySwapped;
    const uint64_t alignment = format == TFormat::Newc || format == TFormat::Crc ? 4 : binary ? 2 : 1;
    if (!reader.Align(alignment)) {
      problem = "ends inside a member name";
      return false;
    }
    entries.push_back({name, member.mode, offset, reader.Offset(), member.fileSize});
    if (name == Trailer) return true;
    if (const std::string type = TypeProblem(member.mode); !type.empty()) {
      problem = "member \"" + name + "\" " + type;
      return false;
    }
    if (NameLeavesDirectory(name)) {
      problem = "member \"" + name + "\" leaves the directory it is extracted into";
      return false;
    }
    if (!reader.Skip(member.fileSize) || !reader.Align(alignment)) {
      problem = "ends inside member \"" + name + "\"";
      return false;
    }
  }
}

}  // namespace

bool CheckCpioMembers(const std::string& path, std::string& problem, std::vector<TCpioEntry>& entries) {
  TArchiveReader reader(path);
  return CheckMembers(reader, problem, entries);
}

bool CheckCpioBytes(std::string_view bytes, std::string& problem, std::vector<TCpioEntry>& entries) {
  TArchiveReader reader(bytes);
  return CheckMembers(reader, problem, entries);
}
