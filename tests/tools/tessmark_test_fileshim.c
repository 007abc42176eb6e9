/* A library the tests preload into the helper program (LD_PRELOAD) to watch
 * and break its file writes. Switched on by environment variables:
 *
 *   TESSMARK_SHIM_LOG=PATH     appends a line per call to PATH:
 *                              "sync FILE" for fsync and fdatasync (FILE the
 *                              path of the descriptor), "mkdir FOLDER".
 *   TESSMARK_SHIM_FULL=K:TEXT  a disk that fills up: the first K writes to
 *                              files whose path contains TEXT succeed, every
 *                              later one fails with ENOSPC.
 *
 * C and the C library only, so that it loads into any program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*Pwrite64Fn)(int, const void*, size_t, off64_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef int (*SyncFn)(int);
typedef int (*MkdirFn)(const char*, mode_t);

/* The C library's own functions, looked up once before the program runs. */
static WriteFn g_write;
static PwriteFn g_pwrite;
static Pwrite64Fn g_pwrite64;
static WritevFn g_writev;
static SyncFn g_fsync;
static SyncFn g_fdatasync;
static MkdirFn g_mkdir;

static void FindTheRealFunctions(void) {
    g_write = (WriteFn)dlsym(RTLD_NEXT, "write");
    g_pwrite = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
    g_pwrite64 = (Pwrite64Fn)dlsym(RTLD_NEXT, "pwrite64");
    g_writev = (WritevFn)dlsym(RTLD_NEXT, "writev");
    g_fsync = (SyncFn)dlsym(RTLD_NEXT, "fsync");
    g_fdatasync = (SyncFn)dlsym(RTLD_NEXT, "fdatasync");
    g_mkdir = (MkdirFn)dlsym(RTLD_NEXT, "mkdir");
}

__attribute__((constructor)) static void Start(void) {
    FindTheRealFunctions();
}

/* The path of fd; an empty text when it has none. */
static void PathOf(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? (size_t)n : 0] = '\0';
}

static void Log(const char* what, const char* path) {
    const char* log = getenv("TESSMARK_SHIM_LOG");
    if (!log || !*log)
        return;
    char line[4200];
    const int n = snprintf(line, sizeof(line), "%s %s\n", what, path);
    if (n <= 0 || (size_t)n >= sizeof(line))
        return;
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (g_write(fd, line, (size_t)n) != n)
        perror("tessmark_test_fileshim");
    close(fd);
}

static atomic_long g_writes;

/* True (errno ENOSPC) when this write to fd is one the full disk refuses. */
static int DiskFull(int fd) {
    if (!g_write) /* a write from another library's start-up code */
        FindTheRealFunctions();
    const char* full = getenv("TESSMARK_SHIM_FULL");
    if (!full || !*full)
        return 0;
    const int saved = errno;
    char* text = NULL;
    const long allowed = strtol(full, &text, 10);
    char path[4096];
    int refused = 0;
    if (*text == ':' && text[1]) {
        PathOf(fd, path, sizeof(path));
        refused = strstr(path, text + 1) && atomic_fetch_add(&g_writes, 1) >= allowed;
    }
    errno = refused ? ENOSPC : saved;
    return refused;
}

ssize_t write(int fd, const void* buf, size_t count) {
    return DiskFull(fd) ? -1 : g_write(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    return DiskFull(fd) ? -1 : g_pwrite(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    return DiskFull(fd) ? -1 : g_pwrite64(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    return DiskFull(fd) ? -1 : g_writev(fd, iov, count);
}

static int Synced(int rc, int fd) {
    if (rc == 0) {
        char path[4096];
        PathOf(fd, path, sizeof(path));
        Log("sync", path);
    }
    return rc;
}

int fsync(int fd) {
    if (!g_fsync)
        FindTheRealFunctions();
    return Synced(g_fsync(fd), fd);
}

int fdatasync(int fd) {
    if (!g_fdatasync)
        FindTheRealFunctions();
    return Synced(g_fdatasync(fd), fd);
}

int mkdir(const char* path, mode_t mode) {
    if (!g_mkdir)
        FindTheRealFunctions();
    const int rc = g_mkdir(path, mode);
    if (rc == 0)
        Log("mkdir", path);
    return rc;
}
