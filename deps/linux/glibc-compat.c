/* Two symbols of glibc 2.32 and 2.36 that GCC 12's static C++ runtime (libstdc++.a, built on
 * Debian 12) refers to, for a program linked against glibc 2.31. Linked into every C++ program the
 * Linux release build makes (deps/linux/toolchain.cmake). */
#include <stdint.h>
#include <sys/random.h>

/* glibc 2.32 sets this to 1 while a process has a single thread, so that libstdc++ may skip atomic
 * operations. 0 is always correct: libstdc++ then always uses them. */
char __libc_single_threaded = 0;

/* glibc 2.36. libstdc++ draws std::random_device's "default" source from it. getrandom() blocks
 * only until the kernel's pool is first ready and returns at most 256 bytes at once without a
 * signal breaking in; anything else is retried. */
uint32_t arc4random(void) {
  uint32_t value;
  while (getrandom(&value, sizeof value, 0) != (long)sizeof value) {
  }
  return value;
}
