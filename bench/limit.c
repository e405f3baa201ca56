/* The limit: what each job costs when a program makes only the system calls
 * the job needs and nothing else. The tools are measured against it.
 *
 *   limit list   DIR         openat + getdents64, then fstatat and getxattrat
 *                            per entry, one line per entry, recursive
 *   limit xattr  DIR VALUE   the same, plus setxattrat of user.DOSATTRIB
 *                            where the value differs
 *   limit set    DIR VALUE   fstatat and setxattrat of user.DOSATTRIB per entry,
 *                            read nothing first: the change alone, the least
 *                            a walk that makes its changes in order can cost
 *   limit chmod  DIR on|off  fstatat per entry, fchmodat of the owner's
 *                            write bit where it changes
 *   limit stamp  DIR SECONDS fstatat and utimensat per entry, one directory
 *   limit dosstamp DIR SECONDS the same with the getxattrat between them that
 *                            a DOS find needs to pass over hidden and system
 *                            files: the calls qstamp makes, and nothing else
 *   limit spawn  N PROG ARG...  starts PROG N times in a new session with
 *                            standard output on /dev/null and waits for each:
 *                            start-up cost, with no controlling terminal
 *   limit run SECONDS PROG ARG...  starts PROG once the same way and prints
 *                            its wall and CPU seconds, peak resident KiB and
 *                            exit status; killed after SECONDS. Measured
 *                            from here, a small process, the peak is the
 *                            program's own and not a large parent's.
 *
 * Lines go out in 64 KiB blocks, as a tool that gathers its output writes.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#endif

struct xattr_args {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

static char out[1 << 16];
static size_t out_len;

static void flush_out(void)
{
    size_t done = 0;
    while (done < out_len) {
        ssize_t n = write(1, out + done, out_len - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    out_len = 0;
}

static void put_line(const char *name, long size, int attr)
{
    if (out_len + 300 > sizeof out) flush_out();
    out_len += (size_t)snprintf(out + out_len, sizeof out - out_len, "%02x %10ld %s\r\n", attr,
                                size, name);
}

enum job { LIST, XATTR, SET, CHMOD, STAMP, DOSSTAMP };

static enum job job;
static const char *value;
static size_t value_len;
static int write_on;
static struct timespec stamp[2];
static long entries;

/* A directory's entries are taken whole before its subdirectories are
 * walked, so the one getdents buffer serves every level. */
static void walk_tree(int dirfd, int recurse)
{
    static char buf[1 << 16];
    char **subs = NULL;
    size_t nsubs = 0, cap = 0;
    for (;;) {
        long n = syscall(SYS_getdents64, dirfd, buf, sizeof buf);
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            struct dirent64 *d = (struct dirent64 *)(buf + pos);
            pos += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            struct stat st;
            if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            entries++;
            if (job == LIST || job == XATTR) {
                char v[256];
                struct xattr_args a = {(uintptr_t)v, sizeof v, 0};
                long got = syscall(SYS_getxattrat, dirfd, name, AT_SYMLINK_NOFOLLOW,
                                   "user.DOSATTRIB", &a, sizeof a);
                if (job == LIST) {
                    put_line(name, (long)st.st_size, got > 0 ? (unsigned char)v[got - 1] : 0);
                } else if (got != (long)value_len || memcmp(v, value, value_len) != 0) {
                    struct xattr_args s = {(uintptr_t)value, (uint32_t)value_len, 0};
                    syscall(SYS_setxattrat, dirfd, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB",
                            &s, sizeof s);
                }
            } else if (job == SET) {
                struct xattr_args s = {(uintptr_t)value, (uint32_t)value_len, 0};
                syscall(SYS_setxattrat, dirfd, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB", &s,
                        sizeof s);
            } else if (job == CHMOD && S_ISREG(st.st_mode)) {
                mode_t want = write_on ? (st.st_mode | S_IWUSR) : (st.st_mode & ~(mode_t)0222);
                if ((want & 07777) != (st.st_mode & 07777))
                    fchmodat(dirfd, name, want & 07777, 0);
            } else if (job == STAMP && S_ISREG(st.st_mode)) {
                utimensat(dirfd, name, stamp, AT_SYMLINK_NOFOLLOW);
            } else if (job == DOSSTAMP && S_ISREG(st.st_mode)) {
                char v[256];
                struct xattr_args a = {(uintptr_t)v, sizeof v, 0};
                long got = syscall(SYS_getxattrat, dirfd, name, AT_SYMLINK_NOFOLLOW,
                                   "user.DOSATTRIB", &a, sizeof a);
                /* A hidden or system file (0x2 or 0x4 in the hex text) is
                 * left as it is. */
                int attr = got > 2 ? (int)strtol(v, NULL, 16) : 0;
                if ((attr & 0x6) == 0) utimensat(dirfd, name, stamp, AT_SYMLINK_NOFOLLOW);
            }
            if (recurse && S_ISDIR(st.st_mode)) {
                if (nsubs == cap) {
                    cap = cap ? 2 * cap : 16;
                    subs = realloc(subs, cap * sizeof *subs);
                }
                subs[nsubs++] = strdup(name);
            }
        }
    }
    for (size_t i = 0; i < nsubs; i++) {
        int sub = openat(dirfd, subs[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            walk_tree(sub, recurse);
            close(sub);
        }
        free(subs[i]);
    }
    free(subs);
}

static pid_t start(char **argv)
{
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    extern char **environ;
    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        fprintf(stderr, "limit: %s: %s\n", argv[0], strerror(err));
        return -1;
    }
    return pid;
}

static int spawn(long times, char **argv)
{
    for (long i = 0; i < times; i++) {
        pid_t pid = start(argv);
        if (pid < 0) return 1;
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return 0;
}

static double seconds(struct timeval t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

static int run(double timeout, char **argv)
{
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = start(argv);
    if (pid < 0) return 1;
    int status = 0;
    struct rusage ru;
    for (;;) {
        pid_t got = wait4(pid, &status, WNOHANG, &ru);
        if (got == pid) break;
        clock_gettime(CLOCK_MONOTONIC, &t1);
        if ((double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9 > timeout) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
            printf("timeout\n");
            return 0;
        }
        struct timespec nap = {0, 200000};
        nanosleep(&nap, NULL);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%.6f %.6f %ld %d\n", wall, seconds(ru.ru_utime) + seconds(ru.ru_stime), ru.ru_maxrss,
           code);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "spawn") == 0) return spawn(atol(argv[2]), argv + 3);
    if (argc >= 4 && strcmp(argv[1], "run") == 0) return run(atof(argv[2]), argv + 3);
    if (argc < 3) {
        fprintf(stderr, "usage: limit list|xattr|set|chmod|stamp|dosstamp DIR [ARG]\n");
        return 2;
    }
    int recurse = 1;
    if (strcmp(argv[1], "list") == 0) {
        job = LIST;
    } else if (strcmp(argv[1], "xattr") == 0 && argc == 4) {
        job = XATTR;
        value = argv[3];
        value_len = strlen(value);
    } else if (strcmp(argv[1], "set") == 0 && argc == 4) {
        job = SET;
        value = argv[3];
        value_len = strlen(value);
    } else if (strcmp(argv[1], "chmod") == 0 && argc == 4) {
        job = CHMOD;
        write_on = strcmp(argv[3], "on") == 0;
    } else if ((strcmp(argv[1], "stamp") == 0 || strcmp(argv[1], "dosstamp") == 0) && argc == 4) {
        job = strcmp(argv[1], "stamp") == 0 ? STAMP : DOSSTAMP;
        recurse = 0;
        stamp[0].tv_nsec = UTIME_OMIT;
        stamp[1].tv_sec = atol(argv[3]);
    } else {
        fprintf(stderr, "limit: unknown job %s\n", argv[1]);
        return 2;
    }
    int fd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[2]);
        return 1;
    }
    walk_tree(fd, recurse);
    flush_out();
    return entries > 0 ? 0 : 1;
}
