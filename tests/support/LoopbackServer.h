// A package server on loopback for tests: tools/demo/serve.py serving one
// directory over HTTPS and plain HTTP on 127.0.0.1, with a throw-away
// certificate authority (one per test program) handed to wget through a
// WGETRC file.
#pragma once

#include <sys/types.h>

#include <string>

class TLoopbackServer {
public:
  /// Writes workDir/wgetrc naming the certificate authority, which every
  /// server of the test program shares (made at the first server, removed at
  /// the program's end); the server is not started yet.
  TLoopbackServer(const std::string& root, const std::string& workDir);
  /// Stops the server; no process is left behind.
  ~TLoopbackServer();
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  /// Starts serve.py and waits (at most 20 s) for its port line. True when
  /// both listeners are up. Ports of 0 pick free ones.
  bool Start(int httpsPort = 0, int httpPort = 0);
  /// Sends SIGTERM and waits for the end (SIGKILL after 10 s).
  void Stop();
  bool Running() const { return pid_ > 0; }

  /// "127.0.0.1:PORT/" + path on the HTTPS listener (no scheme).
  std::string HttpsHostPath(const std::string& path = "") const;
  /// "http://127.0.0.1:PORT/" + path on the plain listener.
  std::string HttpUrl(const std::string& path = "") const;

  std::string Root;
  std::string CaFile;      ///< the shared certificate authority
  std::string WgetrcFile;  ///< workDir/wgetrc: ca_certificate=CaFile
  std::string ServerLog;   ///< workDir/serve.log: the server's request lines
  int HttpsPort = 0;
  int HttpPort = 0;
  bool CertificatesMade = false;
  /// Seconds over which the server spreads each file it serves (serve.py
  /// --throttle), set before Start; 0 serves at full speed.
  double ThrottleSeconds = 0;

private:
  pid_t pid_ = -1;
};
