// Set-up shared by the tests of a whole installation run through the pages:
// the package server on loopback and the password page's Finish.
#pragma once

#include <QString>

#include <memory>

#include "support/LoopbackServer.h"
#include "support/PageTestSupport.h"

/// The package server of a whole run, in env.Dir(): under serve/<servedUnder>/
/// ("v43" or "v42") the newer demo package `version` as an archive, whose
/// setup script writes `verdict`; under serve/interp/ the demo interpreter,
/// which logs into env.Dir()/scriptlog/ instead of /var/log; every file
/// signed (NAME.sig) with the secret key in `signingKey`. Started, with
/// WGETRC naming its certificate authority and env.Settings pointing at it
/// (4.3 at v43/, 4.2 at v42/). Null, with a warning, when any of it failed.
/// A non-empty `say` is a line the setup script prints; without
/// `withInterpreter` serve/interp/ stays empty; `throttle` spreads each file
/// the server sends over that many seconds.
std::unique_ptr<TLoopbackServer> ServeNewerPackage(TPageTestEnvironment& env, const QString& servedUnder,
                                                   const QString& version, const QString& verdict,
                                                   const QString& signingKey, const QString& say = QString(),
                                                   bool withInterpreter = true, double throttle = 0);

/// Signs every file below `directory` with the secret key in `signingKey`,
/// as the demo server's files are: NAME.sig beside each NAME.
bool SignServedFiles(const QString& directory, const QString& signingKey);

/// The directory ServeNewerPackage's interpreter logs into.
QString ScriptLogDirectory(const TPageTestEnvironment& env);

/// Shows the password page, waits until it is active, chooses sudo or root,
/// types `password` and clicks Finish. False when the page did not become
/// active.
bool FinishOnThePasswordPage(bool useSudo, const QString& password);

/// Waits until the installation has started and ended (at most 180 s),
/// presses Close on the result page and waits until the close chain has
/// closed every page (at most 5 s more).
bool WaitForTheRunToEnd();
