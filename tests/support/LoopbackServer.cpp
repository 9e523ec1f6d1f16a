/*
 * Runs tools/demo/serve.py as a child process and tells the tests where it listens. The
 * constructor prepares the certificates and the wgetrc file, Start forks the server and reads its
 * port numbers from a pipe, and Stop ends and reaps it. The process id links these steps: a
 * positive value means that a child has been started and not yet reaped. The certificates are made
 * once and shared by the servers of the process.
 */
#include "LoopbackServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef TEVRO_SOURCE_DIR
#error "TEVRO_SOURCE_DIR must name the source tree"
#endif

namespace {

/// Runs a program and waits for it; true on exit status 0.
bool RunAndWait(const char* program, const std::string& argument) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    // Standard error is left alone, so messages of the program still reach the test's output.
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
    }
    execl(program, program, argument.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit keeps the child from running the exit handlers it
    // inherited from the test program.
    _exit(127);
  }
  int status = 0;
  // waitpid also returns -1 when a signal interrupts it, so the wait is repeated.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The bare name is the fallback; execlp then looks it up in PATH.
const char* Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

/// One certificate authority and server certificate for every server of this
/// test program, made at the first use in a directory of its own and removed
/// when the program ends. Empty when they could not be made.
const std::string& SharedCertificates() {
  // The directory's name outlives every static string: the removal at exit
  // runs after the statics of this file are gone.
  static char made[] = "/tmp/tevro-certs-XXXXXX";
  // The initialiser of a static runs once, so a failure is remembered as well: later servers get
  // the empty name without a new attempt.
  static const std::string directory = [] {
    if (mkdtemp(made) == nullptr) return std::string();
    if (!RunAndWait(TEVRO_SOURCE_DIR "/tools/demo/make-certs.sh", std::string(made) + "/certs")) {
      std::filesystem::remove_all(made);
      return std::string();
    }
    // Registered only after success; the failure paths above clean up on their own.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return std::string(made);
  }();
  return directory;
}

}  // namespace

TLoopbackServer::TLoopbackServer(const std::string& root, const std::string& workDir) : Root(root) {
  std::error_code ignored;
  std::filesystem::create_directories(workDir, ignored);
  CaFile = SharedCertificates().empty() ? std::string() : SharedCertificates() + "/certs/ca.pem";
  WgetrcFile = workDir + "/wgetrc";
  ServerLog = workDir + "/serve.log";
  CertificatesMade = !CaFile.empty();
  std::ofstream(WgetrcFile) << "ca_certificate=" << CaFile << "\n";
}

TLoopbackServer::~TLoopbackServer() { Stop(); }

bool TLoopbackServer::Start(int httpsPort, int httpPort) {
  if (Running() || !CertificatesMade) return false;
  int pipeFds[2];
  // Both ends close on exec, while the copy that dup2 makes as standard output stays open in the
  // server.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // The certificate and key lie beside ca.pem: "/tmp/x/certs/ca.pem" gives "/tmp/x/certs".
  const std::string certDir = CaFile.substr(0, CaFile.rfind('/'));
  const std::string cert = certDir + "/server.pem";
  const std::string key = certDir + "/server.key";
  const std::string https = std::to_string(httpsPort);
  const std::string http = std::to_string(httpPort);
  const std::string throttle = std::to_string(ThrottleSeconds);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    const int log = open(ServerLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) dup2(log, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    const char* python = Python();
    execlp(python, python, TEVRO_SOURCE_DIR "/tools/demo/serve.py", "--root", Root.c_str(), "--cert", cert.c_str(),
           "--key", key.c_str(), "--https-port", https.c_str(), "--http-port", http.c_str(), "--throttle",
           throttle.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must give up its write end, or read would not report end of file when the server
  // dies before printing its ports.
  close(pipeFds[1]);
  pid_ = pid;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipeFds[0], POLLIN, 0};
    // The short poll timeout brings the loop back to its deadline check even if the server stays
    // silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  // An early exit, a timeout and a malformed line all end here, because both numbers must be read.
  if (std::sscanf(line.c_str(), "https=%d http=%d", &HttpsPort, &HttpPort) != 2) {
    Stop();
    return false;
  }
  return true;
}

// Does nothing without a child, so it can be called repeatedly and by the destructor after an
// explicit stop.
void TLoopbackServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // With WNOHANG the result is 0 only while the child still runs; its process id means it has been
  // reaped.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Marks the server as stopped, which allows another Start. The port fields keep their last
  // values.
  pid_ = -1;
}

std::string TLoopbackServer::HttpsHostPath(const std::string& path) const {
  return "127.0.0.1:" + std::to_string(HttpsPort) + "/" + path;
}

std::string TLoopbackServer::HttpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(HttpPort) + "/" + path;
}
