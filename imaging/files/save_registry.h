#pragma once

#include <signal.h>

#include <string>

namespace vorrelind {

// The names of the temporary files that saves in flight have in the file system, kept where a
// signal handler can remove them: a fixed table of slots whose states change atomically, so that
// reading it takes neither a lock nor memory.
//
// A slot changes (is claimed, named, reclaimed, freed) only while the owning thread holds the
// interrupt signals (InterruptsHeld), and its file is created, renamed or removed only then: no
// handler can run on that thread in the middle, and a handler on another thread waits until the
// change is over, so the file system and the table agree whenever the handler looks.

// The signals on which a program may remove its temporaries before it ends.
inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the interrupt signals in the calling thread while it lives; one that arrives meanwhile
// is delivered afterwards (or at once to another thread).
class InterruptsHeld {
 public:
  InterruptsHeld() noexcept;
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

// One slot of the table, claimed by this object. Every call, construction and destruction
// included, needs the interrupts held (the parameter says so). When every slot is taken, or the
// name is too long for one, the entry records nothing: the save still works, but an interrupt
// leaves its temporary behind.
class TemporaryEntry {
 public:
  explicit TemporaryEntry(const InterruptsHeld& held) noexcept;
  ~TemporaryEntry();  // frees the slot (the interrupts held, when it names a file)
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;

  // The name the file has or is about to have. Until shown, a handler waits for the slot.
  void name(const std::string& path, const InterruptsHeld& held) noexcept;
  // The named file exists and stays until reclaimed: a handler may remove it from now on.
  void show(const InterruptsHeld& held) noexcept;
  // Takes a shown file back before renaming or removing it. False when a handler has removed it
  // already: the process is ending.
  bool reclaim(const InterruptsHeld& held) noexcept;

 private:
  int slot_;
};

// Removes every shown temporary, after waiting for the slots that are changing, and returns once
// all are gone, whichever handler (two signals may arrive at once on two threads) removed each.
// A save that tries to claim a slot from then on waits for the process to end instead.
// Async-signal-safe; for a handler that then ends the process (a slot it takes is never given
// back).
void removeTemporariesInFlight() noexcept;

// Temporaries of other processes, here or on other machines sharing the folder. A save holds a
// write lock (fcntl; the open file description's own where the kernel has them) on its temporary
// for as long as the temporary may have a name, and only a process that holds that lock removes
// the name. A killed process's locks go with it (on NFS, with its client's lease), so a
// temporary that can be locked was left by a save that has died.

enum class LiveMark {
  Held,         // the lock is this save's
  Taken,        // another holds it: a save that found it unlocked and is removing it
  Unsupported,  // the file system keeps no locks; the save goes on without
};

// Locks the temporary open (for writing) on fd, without waiting.
LiveMark markLive(int fd) noexcept;

// Removes, from folder ("" for the current one), what dead saves left under the names prefix
// followed by six letters or digits: each such name that is a regular file of this user, with no
// other link, and that can be locked without waiting. Anything else, a live save's temporary
// included, is left as it is; so is every name when the file system keeps no locks. The names
// are those the process last listed in the folder, when less than a minute ago. Errors only stop
// the removal: the save does not depend on it.
void removeDeadTemporaries(const std::string& folder, const std::string& prefix);

}  // namespace vorrelind
