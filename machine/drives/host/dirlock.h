// The lock a run holds on a host directory while it changes attributes of
// files in it. A change reads the stored value again and applies to it only
// the bits the program changed; the lock makes that read and the write one
// step that no other run can split, so two runs at once keep each other's
// changes.
//
// It is an exclusive flock of the directory, which every qtools run takes
// for that step. Programs that take no such lock (smbd, setfattr, chmod) are
// not held off by it. A file's record lock (5Ch) waits for another holder
// the same way.
#pragma once

#include "../codes.h"
#include "fd.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host_lock {

// The run's hold of a directory's lock; 0 when it holds none for this
// directory. A value read while the same hold lasts is what is stored now,
// as far as other runs go.
uint64_t held(dev_t dev, ino_t ino);

// Takes the lock of the directory open at `dirfd` (and identified by dev and
// ino), giving up the one held on any other, and says which hold it is.
// A directory whose filesystem keeps no such locks is changed without one
// (hold 0). Held by another program, the lock is waited for up to a minute;
// then the answer is SHARING_VIOLATION, and at once from then on while that
// program holds it.
dos_codes::Status take(int dirfd, dev_t dev, ino_t ino, uint64_t *hold);

// The same through a search's own descriptor of the directory, kept open
// while the lock is held: the lock is taken on it, with no descriptor opened
// for the lock alone. One that cannot carry the lock (opened only to name
// the directory) is answered as above.
dos_codes::Status take(const std::shared_ptr<const UniqueFd> &dir, dev_t dev, ino_t ino,
                       uint64_t *hold);

// Whether the lock held is the one taken through this very descriptor. A
// search that opens the directory again by another descriptor is told no,
// and gives the lock up as for another directory: the next change takes it
// again and reads the stored word again under it.
bool held_through(const std::shared_ptr<const UniqueFd> &dir);

// Gives the lock up: before the run waits for a key, a tick or its output,
// and when its searches move to another directory.
void release();

// Tries `attempt` again until no other program holds what it asks for:
// `attempt` answers 0 when it took the lock, EWOULDBLOCK, EAGAIN or EACCES
// while another holds it, any other errno when there are no such locks. A
// wait past a second is said on stderr, naming the file open at `named_fd`;
// after a minute EWOULDBLOCK is answered. A break ends the wait.
int wait_for(const std::function<int()> &attempt, int named_fd);

// The host path of an open descriptor, for messages.
std::string host_path(int fd);

constexpr int kWaitSeconds = 60;

}  // namespace host_lock
