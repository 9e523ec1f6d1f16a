#include "TevroLinuxInstaller_Stop.h"

#include <signal.h>

#include <csignal>

namespace {

// -1: no request; 0: the user's Stop; otherwise the signal. Set from signal
// handlers, so of the one type such a handler may write.
volatile std::sig_atomic_t requested = -1;
volatile std::sig_atomic_t taken = 0;

constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) { RequestStop(signal); }

// The handlers in place before TStopOnSignals, to put back; scopes do not
// nest (one run at a time), a nested one changes nothing.
struct sigaction earlier[3];
int scopes = 0;

}  // namespace

void RequestStop(int signal) {
  if (taken != 0) return;
  requested = signal;
}

bool StopPending() { return requested >= 0 && taken == 0; }

int StopSignal() { return requested; }

void TakeStop() { taken = 1; }

void ClearStop() {
  requested = -1;
  taken = 0;
}

void ThrowIfStopPending() {
  if (StopPending()) throw TRunInterrupted{static_cast<int>(requested)};
}

std::string StopName(int signal) {
  switch (signal) {
    case 0:
      return "Stop";
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

TStopOnSignals::TStopOnSignals() {
  if (scopes++ > 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a child returns at once and sees the request.
  action.sa_flags = 0;
  for (size_t i = 0; i < 3; ++i) sigaction(CaughtSignals[i], &action, &earlier[i]);
}

TStopOnSignals::~TStopOnSignals() {
  if (--scopes > 0) return;
  for (size_t i = 0; i < 3; ++i) sigaction(CaughtSignals[i], &earlier[i], nullptr);
}
