/* A preloaded library that fails one write-path call under a directory.
 *
 * Loaded with LD_PRELOAD, it counts the calls of four kinds that touch files
 * under QUOR_FAULT_DIR:
 *   open    open, open64, openat, openat64, creat (and the fortified variants)
 *           with a flag that can change a file: O_WRONLY, O_RDWR, O_CREAT,
 *           O_TRUNC or O_APPEND; fopen for writing or appending
 *   write   write, pwrite, pwrite64, writev on a descriptor of such a file
 *   fsync   fsync, fdatasync on a descriptor of a file or directory there
 *   rename  rename, renameat, renameat2 whose source or target is there
 * and makes the QUOR_FAULT_N-th call of kind QUOR_FAULT_CALL fail with
 * QUOR_FAULT_ERRNO (a name such as ENOSPC or a number; EIO by default)
 * without doing it, and the QUOR_FAULT_TIMES - 1 calls of that kind after it
 * (default 1: that call alone, so a retry succeeds). N = 0 only counts. At exit the counts are written to the
 * file QUOR_FAULT_REPORT as "open=2 write=2 fsync=4 rename=1", when it is set.
 *
 * A process that loaded the library can also change the fault between two
 * operations through quor_fault_arm() and read quor_fault_count(), so that
 * one interpreter walks many cases (ctypes.CDLL(None) finds them).
 *
 * Counting is per process and thread-safe; a descriptor's path is looked up
 * in /proc/self/fd, so descriptors opened before the library was configured
 * are judged by where their file is, not by how they were opened.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum kind { K_OPEN, K_WRITE, K_FSYNC, K_RENAME, K_COUNT };
static const char *const kind_names[K_COUNT] = {"open", "write", "fsync", "rename"};

static char fault_dir[PATH_MAX];
static size_t fault_dir_len;
static _Atomic int armed_kind = -1;
static _Atomic long armed_n;
static _Atomic long armed_times = 1;
static _Atomic int armed_errno = EIO;
static _Atomic long counts[K_COUNT];

/* The next definition of `name`, looked up once. */
#define REAL(name)                                                  \
  ({                                                                \
    static __typeof__(&name) real_##name;                           \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name); \
    real_##name;                                                    \
  })

static int kind_of(const char *name) {
  for (int k = 0; k < K_COUNT; ++k)
    if (name && strcmp(name, kind_names[k]) == 0) return k;
  return -1;
}

static int errno_of(const char *text) {
  static const struct { const char *name; int value; } names[] = {
      {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EROFS", EROFS},   {"EDQUOT", EDQUOT},
      {"EACCES", EACCES}, {"EPERM", EPERM},   {"EINTR", EINTR},   {"EMFILE", EMFILE},
      {"ENFILE", ENFILE}, {"EFBIG", EFBIG},   {"EXDEV", EXDEV},   {"EBUSY", EBUSY},
      {"ENOENT", ENOENT}, {"EAGAIN", EAGAIN}, {"EINVAL", EINVAL}, {"ENOMEM", ENOMEM},
  };
  if (!text || !*text) return EIO;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (strcmp(text, names[i].name) == 0) return names[i].value;
  int value = atoi(text);
  return value > 0 ? value : EIO;
}

/* Arms the fault: the n-th call of `call` from now on and the times - 1
 * after it fail with `err` (n = 0 disarms). Resets every count. Returns -1
 * for an unknown kind. */
int quor_fault_arm(const char *call, long n, long times, int err) {
  int kind = n > 0 ? kind_of(call) : -1;
  if (n > 0 && kind < 0) return -1;
  for (int k = 0; k < K_COUNT; ++k) atomic_store(&counts[k], 0);
  atomic_store(&armed_n, n);
  atomic_store(&armed_times, times > 0 ? times : 1);
  atomic_store(&armed_errno, err > 0 ? err : EIO);
  atomic_store(&armed_kind, kind);
  return 0;
}

/* The calls of `call` under the directory since the last arming. */
long quor_fault_count(const char *call) {
  int kind = kind_of(call);
  return kind < 0 ? -1 : atomic_load(&counts[kind]);
}

/* Points the library at another directory (an absolute path). */
void quor_fault_set_dir(const char *dir) {
  size_t len = dir ? strlen(dir) : 0;
  if (len >= sizeof fault_dir) len = 0;
  while (len > 1 && dir[len - 1] == '/') --len;
  memcpy(fault_dir, dir ? dir : "", len);
  fault_dir[len] = '\0';
  fault_dir_len = len;
}

__attribute__((constructor)) static void configure(void) {
  quor_fault_set_dir(getenv("QUOR_FAULT_DIR"));
  const char *n = getenv("QUOR_FAULT_N"), *times = getenv("QUOR_FAULT_TIMES");
  quor_fault_arm(getenv("QUOR_FAULT_CALL"), n ? atol(n) : 0, times ? atol(times) : 1,
                 errno_of(getenv("QUOR_FAULT_ERRNO")));
}

__attribute__((destructor)) static void report(void) {
  const char *path = getenv("QUOR_FAULT_REPORT");
  if (!path) return;
  FILE *file = fopen(path, "w");
  if (!file) return;
  for (int k = 0; k < K_COUNT; ++k)
    fprintf(file, "%s%s=%ld", k ? " " : "", kind_names[k], atomic_load(&counts[k]));
  fputc('\n', file);
  fclose(file);
}

static int under_dir(const char *path) {
  if (fault_dir_len == 0 || !path) return 0;
  return strncmp(path, fault_dir, fault_dir_len) == 0 &&
         (path[fault_dir_len] == '/' || path[fault_dir_len] == '\0');
}

/* The absolute form of `path` relative to `dirfd`, without resolving links:
 * enough to tell whether a path names something under the directory. */
static int absolute(int dirfd, const char *path, char *out, size_t size) {
  if (!path) return 0;
  if (path[0] == '/') return snprintf(out, size, "%s", path) < (int)size;
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    if (n < 0) return 0;
    base[n] = '\0';
  }
  return snprintf(out, size, "%s/%s", base, path) < (int)size;
}

static int path_under(int dirfd, const char *path) {
  char full[PATH_MAX];
  return absolute(dirfd, path, full, sizeof full) && under_dir(full);
}

static int fd_under(int fd) {
  if (fault_dir_len == 0) return 0;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = '\0';
  return under_dir(target);
}

/* Counts one call of `kind`; true when this call is the one to fail. */
static int strike(int kind) {
  long seen = atomic_fetch_add(&counts[kind], 1) + 1;
  long first = atomic_load(&armed_n);
  if (atomic_load(&armed_kind) != kind || seen < first || seen >= first + atomic_load(&armed_times))
    return 0;
  errno = atomic_load(&armed_errno);
  return 1;
}

static int writes(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

static mode_t mode_arg(int flags, va_list args) {
  int takes_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  return takes_mode ? va_arg(args, mode_t) : 0;
}

#define OPEN_AT(dirfd, path, flags) \
  (writes(flags) && path_under(dirfd, path) && strike(K_OPEN))

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (OPEN_AT(AT_FDCWD, path, flags)) return -1;
  return REAL(open)(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (OPEN_AT(AT_FDCWD, path, flags)) return -1;
  return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (OPEN_AT(dirfd, path, flags)) return -1;
  return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (OPEN_AT(dirfd, path, flags)) return -1;
  return REAL(openat64)(dirfd, path, flags, mode);
}

/* The fortified entry points a program built with _FORTIFY_SOURCE calls. */
int __open_2(const char *path, int flags) {
  if (OPEN_AT(AT_FDCWD, path, flags)) return -1;
  return REAL(open)(path, flags);
}

int __open64_2(const char *path, int flags) {
  if (OPEN_AT(AT_FDCWD, path, flags)) return -1;
  return REAL(open64)(path, flags);
}

int __openat_2(int dirfd, const char *path, int flags) {
  if (OPEN_AT(dirfd, path, flags)) return -1;
  return REAL(openat)(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char *path, int flags) {
  if (OPEN_AT(dirfd, path, flags)) return -1;
  return REAL(openat64)(dirfd, path, flags);
}

int creat(const char *path, mode_t mode) {
  if (OPEN_AT(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC)) return -1;
  return REAL(creat)(path, mode);
}

int creat64(const char *path, mode_t mode) {
  if (OPEN_AT(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC)) return -1;
  return REAL(creat64)(path, mode);
}

static int fopen_writes(const char *mode) {
  return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

FILE *fopen(const char *path, const char *mode) {
  if (fopen_writes(mode) && path_under(AT_FDCWD, path) && strike(K_OPEN)) return NULL;
  return REAL(fopen)(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
  if (fopen_writes(mode) && path_under(AT_FDCWD, path) && strike(K_OPEN)) return NULL;
  return REAL(fopen64)(path, mode);
}

ssize_t write(int fd, const void *buf, size_t count) {
  if (fd_under(fd) && strike(K_WRITE)) return -1;
  return REAL(write)(fd, buf, count);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) {
  if (fd_under(fd) && strike(K_WRITE)) return -1;
  return REAL(pwrite)(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off64_t offset) {
  if (fd_under(fd) && strike(K_WRITE)) return -1;
  return REAL(pwrite64)(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec *iov, int iovcnt) {
  if (fd_under(fd) && strike(K_WRITE)) return -1;
  return REAL(writev)(fd, iov, iovcnt);
}

int fsync(int fd) {
  if (fd_under(fd) && strike(K_FSYNC)) return -1;
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  if (fd_under(fd) && strike(K_FSYNC)) return -1;
  return REAL(fdatasync)(fd);
}

static int rename_under(int olddir, const char *from, int newdir, const char *to) {
  return (path_under(olddir, from) || path_under(newdir, to)) && strike(K_RENAME);
}

int rename(const char *from, const char *to) {
  if (rename_under(AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return REAL(rename)(from, to);
}

int renameat(int olddir, const char *from, int newdir, const char *to) {
  if (rename_under(olddir, from, newdir, to)) return -1;
  return REAL(renameat)(olddir, from, newdir, to);
}

int renameat2(int olddir, const char *from, int newdir, const char *to, unsigned int flags) {
  if (rename_under(olddir, from, newdir, to)) return -1;
  return REAL(renameat2)(olddir, from, newdir, to, flags);
}
