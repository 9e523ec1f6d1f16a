// Whether a graphical desktop can be reached, asked before the toolkit
// starts: the display sockets of X11 (local and TCP, as X forwarding uses)
// and Wayland, the explicit platform of the tests, and the program itself
// started without a display.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_Display.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

/// A listening socket that stands in for a display server.
class TListener {
public:
  // Creates the socket file at the given path. Whether this worked is kept in a flag, since a
  // constructor cannot return it; tests must ask Ok() before relying on the listener.
  explicit TListener(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed above and one byte is left out of the copy, so the path is
    // terminated even when it fills the field.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Nothing ever calls accept: the kernel completes up to a few waiting connections by itself,
    // which is enough for a caller that merely tries to connect.
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 4) == 0;
  }
  /// On 127.0.0.1, a free port.
  TListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port field is still 0, which asks the kernel to choose a free port. getsockname then
    // reads the choice back into the same structure.
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 4) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  // Closing ends the listening but leaves a Unix socket's file behind; the fixture removes it with
  // its directory.
  ~TListener() { close(fd_); }
  // A copy would close the same descriptor a second time.
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;
  bool Ok() const { return ok_; }
  int Port() const { return port_; }

private:
  int fd_ = -1;
  bool ok_ = false;
  int port_ = 0;
};

class DisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tevro-display-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Tmp = pattern;
    // X sockets and the Wayland runtime directory are kept apart, so a row can supply one without
    // the other being found by accident.
    fs::create_directories(Tmp + "/x11");
    fs::create_directories(Tmp + "/run");
  }
  void TearDown() override { fs::remove_all(Tmp); }
  std::string Tmp;
};

TEST_F(DisplayTest, ReachableOnlyWhereAServerListens) {
  TListener x5(Tmp + "/x11/X5");
  TListener wayland(Tmp + "/run/wayland-1");
  TListener tcp;
  // The table's expectations hold only while the three listeners run, so the test stops here if
  // one of them could not be set up.
  ASSERT_TRUE(x5.Ok() && wayland.Ok() && tcp.Ok());
  ASSERT_GT(tcp.Port(), 6000);
  // A display number whose TCP port is the listener's (X forwarding: 6000 + N).
  const std::string forwarded = "127.0.0.1:" + std::to_string(tcp.Port() - 6000) + ".0";
  struct Case {
    const char* name;
    std::string display, wayland, runtime, platform;
    bool reachable;
  };
  const std::vector<Case> cases = {
      {"nothing set", "", "", "", "", false},
      {"local X server", ":5", "", "", "", true},
      {"local X server, screen", ":5.0", "", "", "", true},
      {"unix host", "unix:5", "", "", "", true},
      {"no X server behind the number", ":6", "", "", "", false},
      {"malformed", "five", "", "", "", false},
      {"X forwarding over TCP", forwarded, "", "", "", true},
      {"TCP port nobody listens on", "127.0.0.1:1.0", "", "", "", false},
      {"Wayland in the runtime directory", "", "wayland-1", Tmp + "/run", "", true},
      {"Wayland by path", "", Tmp + "/run/wayland-1", "", "", true},
      {"Wayland without its runtime directory", "", "wayland-1", "", "", false},
      {"Wayland gone, X there", ":5", "wayland-9", Tmp + "/run", "", true},
      {"platform chosen explicitly", "", "", "", "offscreen", true},
  };
  for (const auto& c : cases) {
    TDisplayEnvironment environment;
    environment.Display = c.display;
    environment.WaylandDisplay = c.wayland;
    environment.XdgRuntimeDir = c.runtime;
    environment.QtPlatform = c.platform;
    // Points the lookup at the test's own directory, so an X server running on the machine cannot
    // influence the rows.
    environment.X11SocketDirectory = Tmp + "/x11";
    EXPECT_EQ(GraphicalDisplayReachable(environment), c.reachable) << c.name;
  }
  TDisplayEnvironment withArgument;
  // The argument alone is enough; no display variable is set in this environment.
  withArgument.PlatformArgument = true;
  EXPECT_TRUE(GraphicalDisplayReachable(withArgument));
}

TEST_F(DisplayTest, PlatformArgumentIsFound) {
  // Writable arrays are used because argv has the type char**, which string literals do not fit.
  char program[] = "tevro-corvane", flag[] = "-platform", value[] = "offscreen", other[] = "-reverse";
  // Two dashes with "=" must be recognised, three dashes must not.
  char twoDashes[] = "--platform=offscreen", lookalike[] = "---platform";
  char* withPlatform[] = {program, flag, value, nullptr};
  char* withTwoDashes[] = {program, twoDashes, nullptr};
  char* without[] = {program, other, lookalike, nullptr};
  // The count leaves out the closing null pointer, as argc does.
  EXPECT_TRUE(DisplayEnvironmentOfProcess(3, withPlatform).PlatformArgument);
  EXPECT_TRUE(DisplayEnvironmentOfProcess(2, withTwoDashes).PlatformArgument);
  EXPECT_FALSE(DisplayEnvironmentOfProcess(3, without).PlatformArgument);
}

/// Runs the staged program with `environment`; returns its wait status and
/// what it wrote to standard error.
int RunProgram(const std::vector<std::string>& environment, const std::string& errFile) {
  const std::string program = TEVRO_STAGE_DIR "/bin/tevro-corvane";
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> env;
    // The pointers refer to the caller's strings, which outlive the call. The cast is there for
    // the signature of execve, which does not modify them.
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    // Redirected before execve, because the started program inherits the open descriptor. The
    // statuses 126 and 127 differ from the expected 1, so a failed start is not taken for the
    // program's own answer.
    if (freopen(errFile.c_str(), "w", stderr) == nullptr) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, env.data());
    // Reached only when execve failed. _exit ends the child without running the exit handlers and
    // flushing the buffers it inherited from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(DisplayTest, ProgramWithoutADisplaySaysSoAndExitsOne) {
  const std::string path = std::string("PATH=") + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
  // The first environment has no display variables at all. The second names displays without a
  // server behind them, so both an unset and a dead display must end the same way.
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{path, "LANG=C"},
        std::vector<std::string>{path, "LANG=C", "DISPLAY=:65000", "WAYLAND_DISPLAY=wayland-65000",
                                 "XDG_RUNTIME_DIR=" + Tmp + "/run"}}) {
    SCOPED_TRACE(environment.back());
    const std::string errFile = Tmp + "/stderr.txt";
    const int status = RunProgram(environment, errFile);
    // The exit status has a meaning only after a normal end; a crash is reported with its signal
    // number instead.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // One sentence, before the toolkit could add its own advice.
    EXPECT_EQ(ReadFile(errFile), std::string(NoDisplayMessage) + "\n");
  }
}

}  // namespace
