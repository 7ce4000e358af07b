/* Loaded into a program with LD_PRELOAD, it watches the steps that change
 * the names in a file system (rename, renameat, renameat2, link, linkat,
 * unlink, unlinkat, remove, rmdir) and the journal lines the program
 * writes, and can end the program with SIGKILL right after a chosen one, as
 * a kill -9 or a power cut would. Paths are made whole first: a name
 * relative to a folder's descriptor (as std::filesystem::remove_all removes)
 * is resolved through /proc/self/fd.
 *
 *   KL_KILL_MATCH      only paths that contain this text count (nothing
 *                      happens without it); several texts are separated by
 *                      ':' (a machine whose product lies on another disk)
 *   KL_KILL_AT         N: SIGKILL right after the Nth step that succeeded
 *   KL_KILL_ON         a path's end ("/KlClient.bat"): SIGKILL right after
 *                      the first step whose (first) path ends with it
 *   KL_KILL_LINE       a journal operation ("done"): SIGKILL at the
 *                      KL_KILL_LINE_NTH (default 1st) write holding a line
 *                      that begins with it, before the write, or after it
 *                      with KL_KILL_LINE_AFTER=1
 *   KL_KILL_GROUP      1: the whole process group is killed, not only the
 *                      program
 *   KL_KILL_LOG        a file that gets one line per step ("N\tcall\tpath"
 *                      or "N\tcall\tfrom\tto") and per journal line written
 *                      ("N\tline\ttext", N the count of steps before it)
 *   KL_KILL_FAIL_TO    a rename whose new path ends with this fails with
 *                      ENOSPC, as on a full disk
 *   KL_KILL_FLUSHES    1: the log also gets a line per flush of a watched
 *                      file or folder ("N\tflush\tcall\tpath": fsync,
 *                      fdatasync or syncfs), which counts as no step
 *   KL_REFUSE_LINKS    1: every link and linkat fails with EPERM, as on a
 *                      file system that gives no file a second name (this
 *                      one alone needs no KL_KILL_MATCH)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

static const char* const kJournal = "KLClient.journal";

static int ready, active;
static char matches[4][PATH_MAX];
static int match_count;
static const char *match, *line_op, *log_file, *fail_to, *kill_on;
static long kill_at, line_nth = 1;
static int line_after, group, log_flushes, refuse_links;
static long steps, lines_seen;

static void setup(void) {
    if (__atomic_load_n(&ready, __ATOMIC_ACQUIRE)) return;
    match = getenv("KL_KILL_MATCH");
    active = match && *match;
    for (const char* at = match; active && at && *at && match_count < 4;) {
        const char* end = strchr(at, ':');
        const size_t n = end ? (size_t)(end - at) : strlen(at);
        if (n > 0 && n < PATH_MAX) {
            memcpy(matches[match_count], at, n);
            matches[match_count++][n] = 0;
        }
        at = end ? end + 1 : NULL;
    }
    const char* at = getenv("KL_KILL_AT");
    kill_at = at ? atol(at) : 0;
    line_op = getenv("KL_KILL_LINE");
    if (line_op && !*line_op) line_op = NULL;
    const char* nth = getenv("KL_KILL_LINE_NTH");
    if (nth && atol(nth) > 0) line_nth = atol(nth);
    const char* after = getenv("KL_KILL_LINE_AFTER");
    line_after = after && *after == '1';
    const char* g = getenv("KL_KILL_GROUP");
    group = g && *g == '1';
    log_file = getenv("KL_KILL_LOG");
    if (log_file && !*log_file) log_file = NULL;
    fail_to = getenv("KL_KILL_FAIL_TO");
    if (fail_to && !*fail_to) fail_to = NULL;
    const char* flushes = getenv("KL_KILL_FLUSHES");
    log_flushes = flushes && *flushes == '1';
    kill_on = getenv("KL_KILL_ON");
    if (kill_on && !*kill_on) kill_on = NULL;
    const char* refuse = getenv("KL_REFUSE_LINKS");
    refuse_links = refuse && *refuse == '1';
    __atomic_store_n(&ready, 1, __ATOMIC_RELEASE);
}

static void die(void) {
    if (group) kill(0, SIGKILL);
    kill(getpid(), SIGKILL);
    _exit(137);
}

/* Writes straight to the kernel: our own writes are not watched. */
static void note(const char* text, size_t length) {
    if (!log_file) return;
    const int fd =
        (int)syscall(SYS_openat, AT_FDCWD, log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    syscall(SYS_write, fd, text, length);
    syscall(SYS_close, fd);
}

/* `path` made whole against the folder `dirfd` names (or the working
 * folder) into `out`. */
static void whole(int dirfd, const char* path, char* out, size_t size) {
    if (!path) {
        out[0] = 0;
        return;
    }
    if (path[0] == '/') {
        /* A file named by its open descriptor ("/proc/self/fd/N", as a
         * second name is made for an open file) counts as its own path. */
        const ssize_t n = strncmp(path, "/proc/self/fd/", 14) == 0 ? readlink(path, out, size - 1) : -1;
        if (n > 0) {
            out[n] = 0;
            return;
        }
        snprintf(out, size, "%s", path);
        return;
    }
    char base[PATH_MAX] = "";
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) base[0] = 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = 0;
    }
    snprintf(out, size, "%s/%s", base, path);
}

static int ends_with(const char* text, const char* end) {
    const size_t lt = strlen(text), le = strlen(end);
    return lt >= le && strcmp(text + lt - le, end) == 0;
}

/* Whether a whole path is one of a watched machine's. */
static int watched(const char* path) {
    for (int i = 0; i < match_count; ++i)
        if (strstr(path, matches[i])) return 1;
    return 0;
}

/* Called after a step; `result` is what it returned. */
static void step(const char* call, int result, int fd1, const char* p1, int fd2, const char* p2) {
    if (result != 0 || !active) return;
    char a[PATH_MAX * 2], b[PATH_MAX * 2];
    whole(fd1, p1, a, sizeof a);
    whole(fd2, p2, b, sizeof b);
    if (!watched(a) && !(p2 && watched(b))) return;
    const long n = __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST);
    if (log_file) {
        char text[PATH_MAX * 5];
        const int length = p2 ? snprintf(text, sizeof text, "%ld\t%s\t%s\t%s\n", n, call, a, b)
                              : snprintf(text, sizeof text, "%ld\t%s\t%s\n", n, call, a);
        if (length > 0) note(text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
    }
    if (kill_at > 0 && n == kill_at) die();
    if (kill_on && ends_with(a, kill_on)) die();
}

static int fails(int fd2, const char* to) {
    if (!active || !fail_to || !to) return 0;
    char b[PATH_MAX * 2];
    whole(fd2, to, b, sizeof b);
    return ends_with(b, fail_to) && watched(b);
}

/* Whether `fd` is the journal of a watched machine. */
static int is_journal(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char* name = strrchr(path, '/');
    return name && strcmp(name + 1, kJournal) == 0 && watched(path);
}

/* Notes the journal lines in a write and tells whether the run is to be
 * killed at it: 1 before it, 2 after it. */
static int journal_write(int fd, const char* data, size_t size) {
    if (!active || (!log_file && !line_op) || size < 4 || data[size - 1] != '\n' ||
        !memmem(data, size, "\t#", 2) || !is_journal(fd))
        return 0;
    int verdict = 0;
    for (size_t at = 0; at < size;) {
        const char* end = memchr(data + at, '\n', size - at);
        const size_t length = end ? (size_t)(end - (data + at)) : size - at;
        if (log_file) {
            char text[PATH_MAX * 5];
            const int n = snprintf(text, sizeof text, "%ld\tline\t%.*s\n",
                                   __atomic_load_n(&steps, __ATOMIC_SEQ_CST), (int)length, data + at);
            if (n > 0) note(text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
        }
        const size_t op = line_op ? strlen(line_op) : 0;
        if (op && length > op && memcmp(data + at, line_op, op) == 0 && data[at + op] == '\t' &&
            __atomic_add_fetch(&lines_seen, 1, __ATOMIC_SEQ_CST) == line_nth)
            verdict = line_after ? 2 : 1;
        at += length + 1;
    }
    return verdict;
}

#define REAL(name)                                                                                           \
    static __typeof__(name)* real_##name;                                                                    \
    if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
    REAL(rename);
    setup();
    if (fails(AT_FDCWD, to)) {
        errno = ENOSPC;
        return -1;
    }
    const int r = real_rename(from, to);
    const int saved = errno;
    step("rename", r, AT_FDCWD, from, AT_FDCWD, to);
    errno = saved;
    return r;
}

int renameat(int fd1, const char* from, int fd2, const char* to) {
    REAL(renameat);
    setup();
    if (fails(fd2, to)) {
        errno = ENOSPC;
        return -1;
    }
    const int r = real_renameat(fd1, from, fd2, to);
    const int saved = errno;
    step("renameat", r, fd1, from, fd2, to);
    errno = saved;
    return r;
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
    REAL(renameat2);
    setup();
    if (fails(fd2, to)) {
        errno = ENOSPC;
        return -1;
    }
    const int r = real_renameat2(fd1, from, fd2, to, flags);
    const int saved = errno;
    step("renameat2", r, fd1, from, fd2, to);
    errno = saved;
    return r;
}

int link(const char* from, const char* to) {
    REAL(link);
    setup();
    if (refuse_links) {
        errno = EPERM;
        return -1;
    }
    const int r = real_link(from, to);
    const int saved = errno;
    step("link", r, AT_FDCWD, from, AT_FDCWD, to);
    errno = saved;
    return r;
}

int linkat(int fd1, const char* from, int fd2, const char* to, int flags) {
    REAL(linkat);
    setup();
    if (refuse_links) {
        errno = EPERM;
        return -1;
    }
    const int r = real_linkat(fd1, from, fd2, to, flags);
    const int saved = errno;
    step("linkat", r, fd1, from, fd2, to);
    errno = saved;
    return r;
}

int unlink(const char* path) {
    REAL(unlink);
    setup();
    const int r = real_unlink(path);
    const int saved = errno;
    step("unlink", r, AT_FDCWD, path, AT_FDCWD, NULL);
    errno = saved;
    return r;
}

int unlinkat(int fd, const char* path, int flags) {
    REAL(unlinkat);
    setup();
    const int r = real_unlinkat(fd, path, flags);
    const int saved = errno;
    step((flags & AT_REMOVEDIR) ? "unlinkat-dir" : "unlinkat", r, fd, path, AT_FDCWD, NULL);
    errno = saved;
    return r;
}

int remove(const char* path) {
    REAL(remove);
    setup();
    const int r = real_remove(path);
    const int saved = errno;
    step("remove", r, AT_FDCWD, path, AT_FDCWD, NULL);
    errno = saved;
    return r;
}

int rmdir(const char* path) {
    REAL(rmdir);
    setup();
    const int r = real_rmdir(path);
    const int saved = errno;
    step("rmdir", r, AT_FDCWD, path, AT_FDCWD, NULL);
    errno = saved;
    return r;
}

ssize_t write(int fd, const void* data, size_t size) {
    REAL(write);
    setup();
    const int verdict = journal_write(fd, data, size);
    if (verdict == 1) die();
    const ssize_t r = real_write(fd, data, size);
    if (verdict == 2) die();
    return r;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    REAL(pwrite64);
    setup();
    const int verdict = journal_write(fd, data, size);
    if (verdict == 1) die();
    const ssize_t r = real_pwrite64(fd, data, size, offset);
    if (verdict == 2) die();
    return r;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return pwrite64(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    REAL(writev);
    setup();
    int verdict = 0;
    for (int i = 0; i < count && !verdict; ++i)
        verdict = journal_write(fd, iov[i].iov_base, iov[i].iov_len);
    if (verdict == 1) die();
    const ssize_t r = real_writev(fd, iov, count);
    if (verdict == 2) die();
    return r;
}

/* Notes a flush that succeeded of a watched file or folder. */
static void flushed(const char* call, int fd, int result) {
    if (result != 0 || !active || !log_file || !log_flushes) return;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = 0;
    if (!watched(path)) return;
    char text[PATH_MAX + 64];
    const int length =
        snprintf(text, sizeof text, "%ld\tflush\t%s\t%s\n", __atomic_load_n(&steps, __ATOMIC_SEQ_CST), call, path);
    if (length > 0) note(text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
}

#define FLUSH(name)                                                                                          \
    int name(int fd) {                                                                                       \
        REAL(name);                                                                                          \
        setup();                                                                                             \
        const int r = real_##name(fd);                                                                       \
        const int saved = errno;                                                                             \
        flushed(#name, fd, r);                                                                               \
        errno = saved;                                                                                       \
        return r;                                                                                            \
    }

FLUSH(fsync)
FLUSH(fdatasync)
FLUSH(syncfs)
