#include "batch/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include "imaging/files/save_registry.h"

namespace vorrelind::batch {
namespace {

extern "C" void onInterrupt(int signal) {
  removeTemporariesInFlight();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // The signal is blocked while this handler runs: raised and let through here, it ends the
  // process at once by its default action.
  raise(signal);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  // Still here: the process is the first of its PID namespace (a container's command), whose
  // signals with the default action the kernel drops. It ends with the status a shell would show.
  _exit(128 + signal);
}

}  // namespace

void removeTemporariesOnInterrupt() {
  struct sigaction handler {};
  handler.sa_handler = onInterrupt;
  // One interrupt at a time on a thread; one on another thread returns from the removal only
  // once every temporary is gone.
  sigemptyset(&handler.sa_mask);
  for (const int interrupt : kInterruptSignals) sigaddset(&handler.sa_mask, interrupt);
  for (const int interrupt : kInterruptSignals) {
    struct sigaction previous {};
    if (sigaction(interrupt, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(interrupt, &handler, nullptr);
  }
}

}  // namespace vorrelind::batch
