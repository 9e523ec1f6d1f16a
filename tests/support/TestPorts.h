// A loopback port for tests that need a server that is down.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/// A port on 127.0.0.1 where nothing listens: bound once to a free port and
/// released, so a connection there is refused.
inline int ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    address.sin_port = htons(1);  // nothing of ours listens there either
  if (fd >= 0) close(fd);
  return ntohs(address.sin_port);
}
