// Keeping the typed passwords out of core dumps.
#include "tvcoredump.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void ForbidCoreDumps() {
  const struct rlimit none { 0, 0 };
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
