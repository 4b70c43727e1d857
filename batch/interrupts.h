#pragma once

namespace vorrelind::batch {

// Makes SIGINT, SIGTERM and SIGHUP remove the temporaries of every result in flight, then end
// the tool by the same signal, so that its parent sees how it ended (a shell: status 128 + the
// signal; as the first process of a PID namespace, which the signal's default action does not
// end, it exits with that status itself). A signal the tool was started with ignored (nohup, a
// background job) stays ignored.
// Call once, before any thread starts.
void removeTemporariesOnInterrupt();

}  // namespace vorrelind::batch
