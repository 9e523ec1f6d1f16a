// Whether the program can reach a graphical desktop, asked before the
// toolkit starts: without one the toolkit would abort the program with advice
// that does not help (reinstalling it).
#pragma once

#include <string>

/// What decides where the windows go, as the environment and the command line
/// give it. Empty texts stand for unset variables.
struct TDisplayEnvironment {
  std::string Display;            ///< DISPLAY (X11)
  std::string WaylandDisplay;     ///< WAYLAND_DISPLAY
  std::string XdgRuntimeDir;      ///< XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY lies
  std::string QtPlatform;         ///< QT_QPA_PLATFORM
  bool PlatformArgument = false;  ///< the command line names a platform (-platform)
  /// Directory of the local X servers' sockets (X0, X1, ...).
  std::string X11SocketDirectory = "/tmp/.X11-unix";
};

/// The environment of this process; `argv` is searched for "-platform" (or "--platform").
TDisplayEnvironment DisplayEnvironmentOfProcess(int argc, char** argv);

/// True when a display can be reached: a platform chosen explicitly (the
/// toolkit's own choice, offscreen in the tests), an X server that accepts a
/// connection on the socket DISPLAY names (local socket, or TCP port 6000 + N
/// as X forwarding uses), or a Wayland compositor's socket.
bool GraphicalDisplayReachable(const TDisplayEnvironment& environment);

/// The sentence printed when no display can be reached.
inline constexpr const char* NoDisplayMessage =
    "tevro-corvane needs a graphical desktop, but neither DISPLAY nor WAYLAND_DISPLAY names one it can reach: "
    "start it in a terminal of a desktop session, or log in with X forwarding (ssh -X user@host) and start it "
    "there.";

/// The sentence printed when the toolkit could not open the display it was
/// given (for example because the X server refused the connection).
inline constexpr const char* DisplayRefusedMessage =
    "tevro-corvane needs a graphical desktop, but it could not open a window on the display it was given: start "
    "it as the desktop's own user in a terminal of that session, or log in with X forwarding (ssh -X user@host) "
    "and start it there.";
