#include "dirlock.h"

#include "../../start/machine.h"
#include "fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace host_lock {
namespace {

using Key = std::pair<dev_t, ino_t>;

// A run holds a directory's lock for a few milliseconds at a time: the
// waiting run says so only when a wait lasts longer than that.
constexpr int kQuietMs = 1000;

struct State {
    UniqueFd fd;           // the locked directory, opened for the lock alone
    std::shared_ptr<const UniqueFd> shared;  // or a search's descriptor the lock was taken on
    Key key{};
    uint64_t hold = 0;     // 0 while nothing is held
    uint64_t holds = 0;    // holds taken so far
    std::set<Key> given_up;  // held by another program past the wait
    bool hooked = false;
};

State &state()
{
    static State s;
    return s;
}

// 0 when taken; EWOULDBLOCK when another holder kept it; any other errno
// when the filesystem has no such locks.
int try_lock(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::string host_path(int fd)
{
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return "?";
    return std::string(path, static_cast<size_t>(n));
}

// The first naps are short (another run holds a lock for a few milliseconds),
// then up to 50 ms at a time.
int wait_for(const std::function<int()> &attempt, int named_fd)
{
    static std::set<std::string> told;
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::seconds(kWaitSeconds);
    auto nap = std::chrono::microseconds(200);
    bool said = false;
    for (;;) {
        machine::check_break();
        std::this_thread::sleep_for(nap);
        if (nap < std::chrono::milliseconds(50)) nap *= 2;
        int err = attempt();
        if (err != EWOULDBLOCK && err != EAGAIN && err != EACCES) return err;
        auto now = std::chrono::steady_clock::now();
        if (!said && now - start >= std::chrono::milliseconds(kQuietMs)) {
            said = true;
            std::string path = host_path(named_fd);
            if (told.insert(path).second)
                std::fprintf(stderr, "qtools: %s is locked by another program; waiting for it (up to %d s)\n",
                             path.c_str(), kWaitSeconds);
        }
        if (now >= until) return EWOULDBLOCK;
    }
}

uint64_t held(dev_t dev, ino_t ino)
{
    const State &s = state();
    return s.hold != 0 && s.key == Key{dev, ino} ? s.hold : 0;
}

namespace {

// Whether the lock is held for the directory already; when not, what was
// held on another is given up.
bool holding(State &s, const Key &key, uint64_t *hold)
{
    if (s.hold != 0 && s.key == key) {
        *hold = s.hold;
        return true;
    }
    release();
    if (!s.hooked) {
        s.hooked = true;
        machine::at_wait(release);
    }
    *hold = 0;
    return false;
}

// Takes the lock on `fd`, waiting for another holder as take() says; `err`
// is what the first try answered. OK with nothing held where the
// filesystem has no such locks.
dos_codes::Status lock_on(int fd, const Key &key, int err, bool *locked)
{
    State &s = state();
    *locked = false;
    if (err == EWOULDBLOCK) {
        if (s.given_up.count(key)) return dos_codes::SHARING_VIOLATION;
        err = wait_for([fd] { return try_lock(fd); }, fd);
        if (err == EWOULDBLOCK) {
            s.given_up.insert(key);
            std::fprintf(stderr,
                         "qtools: %s is still locked by another program after %d s; "
                         "its files are not changed while it is\n",
                         host_path(fd).c_str(), kWaitSeconds);
            return dos_codes::SHARING_VIOLATION;
        }
    }
    *locked = err == 0;
    return dos_codes::OK;  // when not locked: no locks on this filesystem, nothing to share them with
}

void now_held(State &s, const Key &key, uint64_t *hold)
{
    s.key = key;
    s.hold = ++s.holds;
    *hold = s.hold;
}

}  // namespace

dos_codes::Status take(int dirfd, dev_t dev, ino_t ino, uint64_t *hold)
{
    State &s = state();
    Key key{dev, ino};
    if (holding(s, key, hold)) return dos_codes::OK;
    // flock wants a descriptor opened for reading; a directory that cannot
    // be read has no lock to take, and is changed as it always was.
    UniqueFd fd(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return dos_codes::OK;
    bool locked = false;
    dos_codes::Status st = lock_on(fd.get(), key, try_lock(fd.get()), &locked);
    if (st != dos_codes::OK || !locked) return st;
    s.fd = std::move(fd);
    now_held(s, key, hold);
    return dos_codes::OK;
}

dos_codes::Status take(const std::shared_ptr<const UniqueFd> &dir, dev_t dev, ino_t ino,
                       uint64_t *hold)
{
    State &s = state();
    Key key{dev, ino};
    if (holding(s, key, hold)) return dos_codes::OK;
    // A descriptor that only names the directory (O_PATH) carries no flock:
    // the directory is opened for the lock as take() above opens it.
    int err = try_lock(dir->get());
    if (err == EBADF) return take(dir->get(), dev, ino, hold);
    bool locked = false;
    dos_codes::Status st = lock_on(dir->get(), key, err, &locked);
    if (st != dos_codes::OK || !locked) return st;
    s.shared = dir;
    now_held(s, key, hold);
    return dos_codes::OK;
}

bool held_through(const std::shared_ptr<const UniqueFd> &dir)
{
    const State &s = state();
    return s.hold != 0 && s.shared == dir;
}

void release()
{
    State &s = state();
    if (s.hold == 0) return;
    // Closing the only descriptor of the open file gives the lock up; a
    // search's descriptor, which other holders may keep open, is unlocked.
    if (s.shared) {
        flock(s.shared->get(), LOCK_UN);
        s.shared.reset();
    }
    s.fd.reset();
    s.hold = 0;
}

}  // namespace host_lock
