// Stopping a running installation before its end: SIGINT, SIGTERM or SIGHUP
// while a run catches them, or the progress page's Stop. A request is a flag;
// the command runners act on it: the running child (its process group, and
// through sudo or su root's command) gets SIGTERM, SIGKILL after a grace
// time, and the runner that ran it throws TRunInterrupted, which the
// installation run catches to clean up and report where it stopped.
#pragma once

#include <string>

/// What the runners throw once a stop was requested (and RequestStop's
/// caller has not taken it yet, see TakeStop). Not a std::exception, so that
/// no handler of ordinary errors on the way takes it.
struct TRunInterrupted {
  /// The signal that asked for the stop; 0: the user's Stop.
  int Signal = 0;
};

/// Asks the running installation to stop; `signal` 0 for the user's Stop.
/// Async-signal-safe. A request made after the run took one (TakeStop) is
/// ignored until ClearStop.
void RequestStop(int signal);
/// A stop was requested and not yet taken: the runners stop their children
/// and throw.
bool StopPending();
/// The signal of the last request (0: the user's Stop); -1 without one.
int StopSignal();
/// The run has taken the stop: the runners run their commands again (the
/// clean-up), and further requests are ignored.
void TakeStop();
/// No request: the next run starts afresh.
void ClearStop();

/// Throws TRunInterrupted when a stop is pending.
void ThrowIfStopPending();

/// "SIGINT", "SIGTERM", "SIGHUP" or "signal N"; "Stop" for 0.
std::string StopName(int signal);

/// From construction to destruction SIGINT, SIGTERM and SIGHUP ask the run
/// to stop (RequestStop) instead of ending the process at once; the earlier
/// handlers are back afterwards. SIGPIPE is left as it is.
class TStopOnSignals {
public:
  TStopOnSignals();
  ~TStopOnSignals();
  TStopOnSignals(const TStopOnSignals&) = delete;
  TStopOnSignals& operator=(const TStopOnSignals&) = delete;
};

/// How long a child may take to end after SIGTERM before it gets SIGKILL.
inline constexpr int StopGraceMs = 5000;
