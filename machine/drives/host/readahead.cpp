#include "readahead.h"

#include "../../start/machine.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace dos_readahead {
namespace {

// As long as a find record is trusted: long enough for the program to reach
// what was read for it, far too short for a person to act in between.
constexpr long kFreshNs = 50'000'000;
// Sixteen directories ahead gave a walk all it gains; a few large ones stop
// at the memory bound first.
constexpr size_t kMaxAhead = 16;
constexpr size_t kMaxBytes = 16u << 20;
// The directories still to come are names only; past this many a walk's
// further directories are read by the program itself.
constexpr size_t kMaxQueued = 1u << 16;
// What one entry read ahead holds, besides its names.
constexpr size_t kEntryBytes = sizeof(dos_listing::Entry) + sizeof(EntryRead);

enum class State : uint8_t { QUEUED, READING, READY, CANCELLED };

struct Job {
    char letter = 0;
    std::vector<std::string> names;  // DOS names of the directory
    std::shared_ptr<const UniqueFd> parent;
    std::string host_name;
    State state = State::QUEUED;
    std::shared_ptr<Ahead> ahead;
};

// What start-up read from the environment. The pool itself, and the count
// of the cores that sizes it, wait for the first directory a walk would
// read ahead: most runs search one directory and never need them.
struct Settings {
    int threads = 0;  // as QTOOLS_THREADS counts them; 0: as the cores allow
    const char *pause = nullptr;  // the test pause command
    bool pause_counts = false;  // the pause's time counts against what was read ahead
};
Settings settings;

// Once the run changes attributes it reads for itself: a change must
// re-read the stored word under the directory's lock anyway, and the
// threads then only compete with the changes (a change walk measured
// slower with them than without).
bool changing = false;

struct Pool {
    int threads = 1;  // the program's own included

    // Shared with the threads, under `lock`.
    std::mutex lock;
    std::condition_variable work;  // a job may be taken, or stop
    std::condition_variable done;  // a job has been read
    std::deque<std::shared_ptr<Job>> jobs;  // in the order the walk reaches them
    struct RunJob {
        std::shared_ptr<Ahead> ahead;
        size_t from = 0, to = 0;
    };
    std::deque<RunJob> runs;  // entries of the directory the program is in: first
    size_t runs_reading = 0;  // runs taken and not yet done
    size_t run_entries = 0;   // entries read in runs since the start
    size_t next = 0;       // jobs[next] is the first not yet taken
    size_t taken = 0;      // jobs being read or ready
    size_t bytes = 0;      // held by ready jobs
    bool active = false;   // the program has come to a directory read for it
    bool stopping = false;
    bool waiting = false;  // the program waits for a read to end
    std::vector<std::thread> workers;
    bool started = false;  // the threads were asked for (the program's)

    // What the program is done with, for a thread to free: a thread's reads
    // live in its own malloc arena, and the program freeing them itself
    // took that arena's lock from under the thread again and again.
    std::mutex dead_lock;
    std::vector<std::shared_ptr<Ahead>> dead;

    // The program's alone.
    uint64_t generation = 0;
    std::string last_listed;
    Mark last;
};

int default_threads();

// Made by the program's thread alone, before any other thread starts, and
// never destroyed: threads may still hold it while the process exits.
Pool *made = nullptr;

Pool &pool()
{
    if (made == nullptr) {
        made = new Pool;
        made->threads = settings.threads > 0 ? settings.threads : default_threads();
    }
    return *made;
}

long since_ns(const timespec &t)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return (now.tv_sec - t.tv_sec) * 1'000'000'000L + (now.tv_nsec - t.tv_nsec);
}

int default_threads()
{
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return cores < 1 ? 1 : cores > 8 ? 8 : cores;
}

bool startable(const Pool &p)
{
    return p.active && p.next < p.jobs.size() && p.taken < kMaxAhead && p.bytes < kMaxBytes;
}

std::shared_ptr<Ahead> read_job(const Job &job, size_t room)
{
    auto a = std::make_shared<Ahead>();
    clock_gettime(CLOCK_MONOTONIC_COARSE, &a->when);
    a->generation = __atomic_load_n(&pool().generation, __ATOMIC_ACQUIRE);
    UniqueFd fd(openat(job.parent->get(), job.host_name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return nullptr;
    a->listing = dos_listing::read_quietly(fd.get(), st, room / kEntryBytes);
    if (!a->listing) return nullptr;
    const auto &entries = a->listing->entries;
    a->reads.resize(entries.size());
    a->changed.assign(entries.size(), 0);
    a->bytes = sizeof(Ahead);
    for (size_t i = 0; i < entries.size(); i++) {
        const dos_listing::Entry &e = entries[i];
        const char *host_name = e.host_name();
        a->bytes += kEntryBytes + std::strlen(host_name) + 1;
        EntryRead &r = a->reads[i];
        if (fstatat(fd.get(), host_name, &r.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(r.st.st_mode) && !S_ISDIR(r.st.st_mode)) continue;
        r.stored = dos_attrib::read_stored(fd.get(), host_name, r.st);
        r.ok = true;
        // A run that ends does not wait for the rest of a directory.
        if ((i & 63) == 63 && __atomic_load_n(&pool().stopping, __ATOMIC_RELAXED)) return nullptr;
    }
    if (a->bytes > room) return nullptr;
    return a;
}

// Reads the entries of a run: the count read, fewer when the run ends.
size_t read_run(const Pool::RunJob &job)
{
    Runs &runs = *job.ahead->runs;
    const auto &entries = job.ahead->listing->entries;
    Runs::RunSlot &run = runs.runs[(job.from / Runs::kRun) % Runs::kSlots];
    clock_gettime(CLOCK_MONOTONIC_COARSE, &run.when);
    run.generation = __atomic_load_n(&pool().generation, __ATOMIC_ACQUIRE);
    int dirfd = job.ahead->dir->get();
    size_t i = job.from;
    for (; i < job.to; i++) {
        if (__atomic_load_n(&pool().stopping, __ATOMIC_RELAXED)) break;
        Runs::Slot &slot = runs.slots[i % Runs::kWindow];
        EntryRead &r = slot.read;
        r.ok = false;
        const char *host_name = entries[i].host_name();
        if (fstatat(dirfd, host_name, &r.st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(r.st.st_mode) || S_ISDIR(r.st.st_mode))) {
            r.stored = dos_attrib::read_stored(dirfd, host_name, r.st);
            r.ok = true;
        }
        slot.index_plus_one.store(i + 1, std::memory_order_release);
    }
    run.busy.store(false, std::memory_order_release);
    return i - job.from;
}

void work(Pool &p)
{
    std::unique_lock<std::mutex> held(p.lock);
    for (;;) {
        p.work.wait(held, [&] { return p.stopping || !p.runs.empty() || startable(p); });
        if (p.stopping) return;
        // The program is in the directory now: its entries come first.
        if (!p.runs.empty()) {
            Pool::RunJob run = std::move(p.runs.front());
            p.runs.pop_front();
            if (!p.runs.empty() || startable(p)) p.work.notify_one();
            p.runs_reading++;
            held.unlock();
            size_t read = read_run(run);
            run.ahead.reset();
            held.lock();
            p.runs_reading--;
            p.run_entries += read;
            if (p.waiting) p.done.notify_one();
            continue;
        }
        std::shared_ptr<Job> job = p.jobs[p.next++];
        job->state = State::READING;
        p.taken++;
        // The program wakes one thread; each wakes the next while there is
        // work, so that the waking is paid off the program's path.
        if (startable(p)) p.work.notify_one();
        size_t room = kMaxBytes - p.bytes;
        held.unlock();
        {
            std::vector<std::shared_ptr<Ahead>> dead;
            {
                std::lock_guard<std::mutex> held_dead(p.dead_lock);
                dead.swap(p.dead);
            }
        }
        std::shared_ptr<Ahead> a = read_job(*job, room);
        held.lock();
        if (job->state == State::CANCELLED || !a || p.bytes + a->bytes > kMaxBytes) {
            job->state = State::CANCELLED;
            job->ahead.reset();
            p.taken--;
        } else {
            job->state = State::READY;
            job->ahead = std::move(a);
            p.bytes += job->ahead->bytes;
        }
        // Waking costs more than a read of a small directory: only the
        // program is told, and only when it waits.
        if (p.waiting) p.done.notify_one();
    }
}

// Threads start on the first directory a walk comes to, or at the second
// find in a large directory, not before: a run that never walks starts
// none. They take no signal, which stays the program's to handle. They are
// asked for once: true when there are any.
bool start_threads(Pool &p, int dirfd)
{
    if (p.started) return !p.workers.empty();
    p.started = true;
    // The first read of a stored attribute settles which system call this
    // host answers; made here, before any thread, it is made by one thread.
    dos_attrib::read_stored(dirfd, ".");
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    // A machine out of threads or memory walks with the threads it could
    // make, or reads for itself. The way out that stops them is in place
    // before the first.
    try {
        machine::at_exit(stop);
        p.workers.reserve(static_cast<size_t>(p.threads - 1));
        for (int i = 1; i < p.threads; i++) p.workers.emplace_back(work, std::ref(p));
    } catch (const std::exception &) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (p.workers.empty()) p.threads = 1;
    return !p.workers.empty();
}

// Wakes a thread once the reads ahead have fallen to half the bound: a
// wake-up costs the waker more than a thread's read of a small directory,
// and waking one for every directory the program leaves made the waking a
// third of the program's own time. The caller holds the lock.
void wake(Pool &p)
{
    if (!p.active || p.taken > kMaxAhead / 2 || !startable(p)) return;
    p.work.notify_one();
}

// Drops the job at the front, whatever its state; the caller holds the lock.
void drop_front(Pool &p)
{
    std::shared_ptr<Job> job = p.jobs.front();
    p.jobs.pop_front();
    if (p.next > 0) {
        p.next--;
    }
    if (job->state == State::READY) {
        p.bytes -= job->ahead->bytes;
        p.taken--;
    } else if (job->state == State::READING) {
        // Its thread drops what it read when it is done.
        job->state = State::CANCELLED;
    }
    job->ahead.reset();
}

std::string key_of(char letter, const std::vector<std::string> &names)
{
    std::string key(1, letter);
    key += ":\\";
    for (size_t i = 0; i < names.size(); i++) key += (i ? "\\" : "") + names[i];
    return key;
}

// Waits until no thread reads and none could start, so that a test's pause
// comes after every read that would have been made before it: the
// directories ahead and the runs of the one the program is in.
void wait_idle(Pool &p, std::unique_lock<std::mutex> &held)
{
    if (p.workers.empty()) return;  // no thread reads, nor ever will
    // Threads left asleep above half the bound are woken to fill it.
    p.work.notify_all();
    p.waiting = true;
    p.done.wait(held, [&] {
        if (p.stopping) return true;  // no thread is left to read
        if (startable(p) || !p.runs.empty() || p.runs_reading > 0) return false;
        for (size_t i = 0; i < p.next && i < p.jobs.size(); i++)
            if (p.jobs[i]->state == State::READING) return false;
        return true;
    });
    p.waiting = false;
}

// The test pause: a command run where the program is about to list a
// directory, after the threads have read what they would have read by
// then, with the directory's DOS path in QTOOLS_TEST_DIR. The time it takes
// is not counted against what was read ahead, so a test can change the tree
// there and see the change found by its inode and change time alone; with
// QTOOLS_TEST_PAUSE_COUNTS it is, as any other wait would be.
void run_pause(Pool &p, const std::string &key)
{
    timespec before;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &before);
    {
        std::unique_lock<std::mutex> held(p.lock);
        wait_idle(p, held);
    }
    setenv("QTOOLS_TEST_DIR", key.c_str(), 1);
    int status = std::system(settings.pause);
    (void)status;
    if (settings.pause_counts) return;
    long spent = since_ns(before);
    std::unique_lock<std::mutex> held(p.lock);
    for (const auto &job : p.jobs) {
        if (job->state != State::READY) continue;
        timespec &w = job->ahead->when;
        long ns = w.tv_nsec + spent % 1'000'000'000L;
        w.tv_sec += spent / 1'000'000'000L + ns / 1'000'000'000L;
        w.tv_nsec = ns % 1'000'000'000L;
    }
}

}  // namespace

bool configure(std::string *why)
{
    const char *text = std::getenv("QTOOLS_THREADS");
    if (text != nullptr) {
        char *end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (*text < '0' || *text > '9' || *end != '\0' || n < 1 || n > 64) {
            *why = std::string("QTOOLS_THREADS: \"") + text + "\" is not a number from 1 to 64";
            return false;
        }
        settings.threads = static_cast<int>(n);
    }
    // The environment's own text: nothing the program sets later replaces it.
    settings.pause = std::getenv("QTOOLS_TEST_PAUSE");
    settings.pause_counts = std::getenv("QTOOLS_TEST_PAUSE_COUNTS") != nullptr;
    return true;
}

std::shared_ptr<Ahead> arrive(char letter, const std::vector<std::string> &names, int fd)
{
    if (settings.pause != nullptr) run_pause(pool(), key_of(letter, names));
    // Before the first directory with subdirectories nothing was queued.
    if (made == nullptr || changing) return nullptr;
    Pool &p = *made;
    if (p.threads <= 1) return nullptr;
    std::unique_lock<std::mutex> held(p.lock);
    // A walk comes to the directories in the order they were queued; one
    // it passes over is not coming.
    size_t at = 0;
    while (at < p.jobs.size() && at < 2 * kMaxAhead &&
           !(p.jobs[at]->letter == letter && p.jobs[at]->names == names))
        at++;
    if (at == p.jobs.size() || at == 2 * kMaxAhead) return nullptr;
    for (size_t i = 0; i < at; i++) drop_front(p);
    std::shared_ptr<Job> job = p.jobs.front();
    if (!p.active) {
        p.active = true;
        if (!p.started) {
            int dirfd = p.jobs.front()->parent->get();
            held.unlock();
            start_threads(p, dirfd);
            held.lock();
        }
    }
    // A read under way is waited for rather than made twice.
    p.waiting = true;
    p.done.wait(held, [&] { return job->state != State::READING; });
    p.waiting = false;
    std::shared_ptr<Ahead> a = job->state == State::READY ? job->ahead : nullptr;
    drop_front(p);
    wake(p);
    held.unlock();
    if (!a || since_ns(a->when) > kFreshNs) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) return nullptr;
    const dos_listing::Listing &l = *a->listing;
    if (st.st_dev != l.dev || st.st_ino != l.ino || st.st_ctim.tv_sec != l.ctime.tv_sec ||
        st.st_ctim.tv_nsec != l.ctime.tv_nsec)
        return nullptr;
    dos_listing::adopt(a->listing);
    return a;
}

void listed(char letter, const std::vector<std::string> &names,
            const std::shared_ptr<const UniqueFd> &fd, const dos_listing::Listing &listing)
{
    if (changing) return;
    if (made == nullptr) {
        bool any_dir = false;
        for (const dos_listing::Entry &e : listing.entries) any_dir = any_dir || e.is_dir;
        if (!any_dir) return;
    }
    Pool &p = pool();
    if (p.threads <= 1) return;
    // A directory searched twice running is walked once.
    std::string key = key_of(letter, names);
    if (key == p.last_listed) return;
    p.last_listed = key;
    std::lock_guard<std::mutex> held(p.lock);
    for (const dos_listing::Entry &e : listing.entries) {
        if (!e.is_dir || p.jobs.size() >= kMaxQueued) continue;
        auto job = std::make_shared<Job>();
        job->letter = letter;
        job->names = names;
        job->names.push_back(e.dos_name());
        job->parent = fd;
        job->host_name = e.host_name();
        p.jobs.push_back(std::move(job));
    }
    wake(p);
}

// The program asks for entry `index` of `a`: from its second find on, hands
// the threads the runs from the one it is in (those it has passed over, a
// pattern skipping what it does not match, are not read) up to a few ahead,
// each to a slot of the window that its last run has left. False while `a`
// has no runs: before the second find, or with no threads or memory.
bool post_runs(Pool &p, const std::shared_ptr<Ahead> &a, size_t index)
{
    // A search for one name describes one entry: only a second one says the
    // program goes through the directory.
    if (++a->asked < 2) return false;
    if (!a->runs) {
        if (a->asked > 2 || p.stopping || !start_threads(p, a->dir->get())) return false;
        // Read for itself, as before, when the window cannot be had.
        a->runs.reset(new (std::nothrow) Runs);
        if (!a->runs) return false;
    }
    Runs &runs = *a->runs;
    size_t here = index / Runs::kRun * Runs::kRun;
    if (runs.posted < here) runs.posted = here;
    size_t count = a->listing->entries.size();
    size_t until = (index / Runs::kRun + Runs::kAhead) * Runs::kRun;
    if (runs.posted >= count || runs.posted >= until) return true;
    std::lock_guard<std::mutex> held(p.lock);
    if (p.stopping) return true;
    while (runs.posted < count && runs.posted < until) {
        Runs::RunSlot &slot = runs.runs[(runs.posted / Runs::kRun) % Runs::kSlots];
        if (slot.busy.load(std::memory_order_acquire)) break;
        size_t to = runs.posted + Runs::kRun < count ? runs.posted + Runs::kRun : count;
        // With no memory for the queue the program reads these itself.
        try {
            p.runs.push_back(Pool::RunJob{a, runs.posted, to});
        } catch (const std::bad_alloc &) {
            break;
        }
        slot.busy.store(true, std::memory_order_relaxed);
        runs.posted = to;
    }
    p.work.notify_one();
    return true;
}

const EntryRead *entry(const std::shared_ptr<Ahead> &a, size_t index)
{
    Pool &p = pool();
    const EntryRead *read;
    uint64_t generation;
    const timespec *when;
    if (a->in_runs) {
        if (!post_runs(p, a, index)) return nullptr;
        Runs &runs = *a->runs;
        const Runs::Slot &slot = runs.slots[index % Runs::kWindow];
        if (slot.index_plus_one.load(std::memory_order_acquire) != index + 1) return nullptr;
        const Runs::RunSlot &run = runs.runs[(index / Runs::kRun) % Runs::kSlots];
        read = &slot.read;
        generation = run.generation;
        when = &run.when;
    } else {
        read = &a->reads[index];
        generation = a->generation;
        when = &a->when;
    }
    if (generation != __atomic_load_n(&p.generation, __ATOMIC_RELAXED) || a->changed[index] ||
        !read->ok || since_ns(*when) > kFreshNs)
        return nullptr;
    p.last.ahead = a;
    p.last.index = index;
    return read;
}

std::shared_ptr<Ahead> within(const std::shared_ptr<const dos_listing::Listing> &listing,
                              const std::shared_ptr<const UniqueFd> &fd)
{
    // A small directory is read faster than a thread is told about it.
    if (changing || !listing || listing->entries.size() < 2 * Runs::kRun) return nullptr;
    Pool &p = pool();
    if (p.threads <= 1 || p.stopping) return nullptr;
    // Nothing is read, nor any thread started, until the program's second
    // find there.
    auto a = std::make_shared<Ahead>();
    a->listing = listing;
    a->changed.assign(listing->entries.size(), 0);
    a->in_runs = true;
    a->dir = fd;
    return a;
}

size_t settle_runs()
{
    if (made == nullptr) return 0;
    Pool &p = *made;
    std::unique_lock<std::mutex> held(p.lock);
    wait_idle(p, held);
    return p.run_entries;
}

Mark last_mark()
{
    return made != nullptr ? made->last : Mark{};
}

// The first change of an attribute ends the reading ahead, and the threads
// with it: a process of one thread again pays less for each call it makes
// (its descriptors and memory are no longer shared), which a change walk,
// all system calls, measured.
void attributes_changing()
{
    if (changing) return;
    changing = true;
    stop();
}

void changed(const Mark &m, const struct stat &st)
{
    // A file of several names may have been read ahead under another.
    if (st.st_nlink > 1 && !S_ISDIR(st.st_mode)) {
        changed_any();
        return;
    }
    if (std::shared_ptr<Ahead> a = m.ahead.lock()) a->changed[m.index] = 1;
}

void changed_last(const struct stat &st)
{
    changed(last_mark(), st);
}

void changed_any()
{
    // With no pool nothing was read ahead that the change could make stale.
    if (made != nullptr) __atomic_fetch_add(&made->generation, 1, __ATOMIC_RELEASE);
}

void retire(std::shared_ptr<Ahead> a)
{
    if (!a || made == nullptr) return;
    Pool &p = *made;
    if (a.use_count() > 1 || p.workers.empty()) return;
    // Past a few directories' worth, with every thread idle, the program
    // frees them itself.
    std::lock_guard<std::mutex> held(p.dead_lock);
    if (p.dead.size() < 4 * kMaxAhead) p.dead.push_back(std::move(a));
}

// Runs on the program's thread alone, from the way-out hooks and the first
// change of an attribute, always between two of its calls, never inside
// one: a signal's handler only marks the break (the program leaves at its
// next call, which runs the hooks), and the handler that leaves at once
// runs only the hooks safe in a handler, of which this is none. So the
// program never holds the lock here, and a thread stuck in a read holds up
// a break no longer than the half second after which the handler leaves.
void stop()
{
    if (made == nullptr) return;  // no thread was started
    Pool &p = *made;
    {
        std::lock_guard<std::mutex> held(p.lock);
        if (p.stopping) return;
        __atomic_store_n(&p.stopping, true, __ATOMIC_RELAXED);
    }
    p.work.notify_all();
    for (std::thread &t : p.workers) t.join();
    p.workers.clear();
}

}  // namespace dos_readahead
