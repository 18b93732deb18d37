# Sourced by scripts/test and scripts/test-clock: what runs a test program on a faked system
# clock. faked_clock_setup <build folder> sets faked_clock_env to the environment to add:
# Debian's libfaketime, preloaded with a small library of ours (tests/support/fake_file_times.c)
# that keeps file times in step with the faked clock. The clock runs on from the point
# FAKETIME names; the monotonic clock that timers and waits use is left alone.
faked_clock_setup() {
  local build=$1 lib shim
  lib=$(find /usr/lib -name 'libfaketime.so.1' -path '*faketime*' 2>/dev/null | head -1)
  [ -n "$lib" ] || { echo "libfaketime.so.1 not found (Debian package faketime)" >&2; return 1; }
  # libfaketime shifts the file times that stat() reads but not those a program sets; the
  # small library shifts set times back, so that file ages agree with the faked clock.
  shim="$build/fake_file_times.so"
  cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$shim" "$top/tests/support/fake_file_times.c" -ldl
  # ASan wants to be first among the loaded libraries; libfaketime comes first here, which
  # changes nothing that ASan watches.
  faked_clock_env=(
    "LD_PRELOAD=$shim $lib" FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_DONT_RESET=1
    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  )
}
