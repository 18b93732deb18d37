// Preloaded beside libfaketime by scripts/test-clock. libfaketime shifts the times that
// stat() reports by its offset but stores the times a program sets as they are, so a file
// set to "an hour ago" reads back as hours in the future. This library shifts set times
// back by the same offset, so that a file's times and the clock agree as on a real machine.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

// The faked clock (libfaketime's clock_gettime) less the kernel's, in nanoseconds. The
// faked clock is read first, so the estimate errs by the time between the two reads and
// only downwards: a time set to a whole second reads back as that second and some
// nanoseconds, never as the second before.
static long long FakeOffsetNs(void) {
  struct timespec fake, real;
  clock_gettime(CLOCK_REALTIME, &fake);
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &real);
  return (long long)(fake.tv_sec - real.tv_sec) * 1000000000LL + (fake.tv_nsec - real.tv_nsec);
}

static void Unshift(struct timespec* t, long long offsetNs) {
  if (t->tv_nsec == UTIME_NOW || t->tv_nsec == UTIME_OMIT) return;
  long long ns = (long long)t->tv_sec * 1000000000LL + t->tv_nsec - offsetNs;
  t->tv_sec = (time_t)(ns / 1000000000LL);
  t->tv_nsec = (long)(ns % 1000000000LL);
  if (t->tv_nsec < 0) {
    t->tv_nsec += 1000000000L;
    --t->tv_sec;
  }
}

// Copies the set times into `out`, shifted back; false when the call sets "now".
static int Shifted(const struct timespec times[2], struct timespec out[2]) {
  if (!times) return 0;
  const long long offset = FakeOffsetNs();
  out[0] = times[0];
  out[1] = times[1];
  Unshift(&out[0], offset);
  Unshift(&out[1], offset);
  return 1;
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  static int (*next)(int, const char*, const struct timespec*, int);
  if (!next) next = dlsym(RTLD_NEXT, "utimensat");
  struct timespec shifted[2];
  return next(dirfd, path, Shifted(times, shifted) ? shifted : times, flags);
}

int futimens(int fd, const struct timespec times[2]) {
  static int (*next)(int, const struct timespec*);
  if (!next) next = dlsym(RTLD_NEXT, "futimens");
  struct timespec shifted[2];
  return next(fd, Shifted(times, shifted) ? shifted : times);
}

int utimes(const char* path, const struct timeval times[2]) {
  if (!times) return utimensat(AT_FDCWD, path, NULL, 0);
  struct timespec ts[2] = {{times[0].tv_sec, times[0].tv_usec * 1000L}, {times[1].tv_sec, times[1].tv_usec * 1000L}};
  return utimensat(AT_FDCWD, path, ts, 0);
}

int utime(const char* path, const struct utimbuf* times) {
  if (!times) return utimensat(AT_FDCWD, path, NULL, 0);
  struct timespec ts[2] = {{times->actime, 0}, {times->modtime, 0}};
  return utimensat(AT_FDCWD, path, ts, 0);
}
