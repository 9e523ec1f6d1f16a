/*
 * Finds out whether a display is there by connecting to its socket, so a variable left over from a
 * dead session does not count. DisplayEnvironmentOfProcess collects the variables and the platform
 * option in a struct, and GraphicalDisplayReachable judges from that struct alone: an explicit
 * platform first, then Wayland, then X11. The probes close their connection at once and send
 * nothing, so a server that would later refuse the program's credentials still counts as
 * reachable.
 */
#include "TevroLinuxInstaller_Display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

/// How long a TCP display may take to answer (X forwarding over a slow link).
constexpr int ConnectTimeoutMs = 3000;
constexpr int X11BasePort = 6000;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

/// Waits for a non-blocking connect to finish; true when it succeeded.
bool FinishConnect(int fd, int result) {
  if (result == 0) return true;
  // errno must still be the one connect left, so no other call may come between the two.
  if (errno != EINPROGRESS) return false;
  pollfd waiting{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&waiting, 1, ConnectTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  // poll also reports a refused connection as writable; only SO_ERROR tells it from an established
  // one.
  int error = 0;
  socklen_t length = sizeof(error);
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

/// Connects to a local socket; `abstract` uses Linux's abstract name space.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, which the zeroed address already holds.
  const size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Each byte within the length belongs to an abstract name, so it must end exactly there, while a
  // path counts its final zero. For the 17 characters of "/tmp/.X11-unix/X0" both forms add 18 to
  // the offset.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return answered;
}

bool TcpPortAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  // Each address gets its own wait: two silent ones take about 6 seconds.
  for (const addrinfo* candidate = found; candidate != nullptr && !answered; candidate = candidate->ai_next) {
    const int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, candidate->ai_protocol);
    if (fd < 0) continue;
    answered = FinishConnect(fd, connect(fd, candidate->ai_addr, candidate->ai_addrlen));
    close(fd);
  }
  freeaddrinfo(found);
  return answered;
}

/// DISPLAY is [protocol/][host]:number[.screen].
bool X11DisplayAnswers(const std::string& display, const std::string& socketDirectory) {
  if (!display.empty() && display.front() == '/') {
    // A socket path of its own (as some launchers set it).
    return UnixSocketAnswers(display, false) || UnixSocketAnswers(display.substr(0, display.rfind(':')), false);
  }
  std::string rest = display;
  std::string protocol;
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    protocol = rest.substr(0, slash);
    rest.erase(0, slash + 1);
  }
  // The last colon separates the number, so a host may contain colons itself.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = rest.substr(0, colon);
  // "localhost:10.0" gives "10", hence port 6010. Without a dot the count becomes huge and substr
  // stops at the end of the text.
  const std::string number = rest.substr(colon + 1, rest.find('.', colon) - colon - 1);
  // At most five digits, so atoi cannot overflow.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) return false;
  const int displayNumber = std::atoi(number.c_str());
  // ":0", "unix:0" and "unix/name:0" are local; "tcp/:0" goes to localhost over TCP.
  const bool local = protocol == "unix" || ((host.empty() || host == "unix") && protocol != "tcp");
  if (local) {
    const std::string path = socketDirectory + "/X" + number;
    return UnixSocketAnswers(path, true) || UnixSocketAnswers(path, false);
  }
  return TcpPortAnswers(host.empty() ? std::string("localhost") : host, X11BasePort + displayNumber);
}

bool WaylandDisplayAnswers(const std::string& name, const std::string& runtimeDirectory) {
  if (!name.empty() && name.front() == '/') return UnixSocketAnswers(name, false);
  if (runtimeDirectory.empty()) return false;
  return UnixSocketAnswers(runtimeDirectory + "/" + name, false);
}

}  // namespace

TDisplayEnvironment DisplayEnvironmentOfProcess(int argc, char** argv) {
  TDisplayEnvironment environment;
  environment.Display = Environment("DISPLAY");
  environment.WaylandDisplay = Environment("WAYLAND_DISPLAY");
  environment.XdgRuntimeDir = Environment("XDG_RUNTIME_DIR");
  environment.QtPlatform = Environment("QT_QPA_PLATFORM");
  // The toolkit reads its options with one dash or two.
  for (int i = 1; i < argc; ++i) {
    // Skips the first of two dashes, so both spellings compare equal.
    const char* option = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
    if (std::strcmp(option, "-platform") == 0 || std::strncmp(option, "-platform=", 10) == 0)
      environment.PlatformArgument = true;
  }
  return environment;
}

bool GraphicalDisplayReachable(const TDisplayEnvironment& environment) {
  // An explicit platform is not probed, as it may need no display server at all.
  if (!environment.QtPlatform.empty() || environment.PlatformArgument) return true;
  // A Wayland socket that does not answer is no failure yet: DISPLAY is tried next.
  if (!environment.WaylandDisplay.empty() &&
      WaylandDisplayAnswers(environment.WaylandDisplay, environment.XdgRuntimeDir))
    return true;
  return !environment.Display.empty() && X11DisplayAnswers(environment.Display, environment.X11SocketDirectory);
}
