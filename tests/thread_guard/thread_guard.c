/* Preloaded (LD_PRELOAD) into the test programs that the ThreadSanitizer
 * build leaves out, and inherited by every process they start: such a
 * program is left out because none of its tests starts a second thread, so
 * the first thread it starts stops it here, naming the program, and its
 * test fails.  The list of left-out programs (tests/CMakeLists.txt) then has
 * to lose that program, which ThreadSanitizer checks from then on. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                          const pthread_attr_t* attr,
                                                          void* (*start)(void*), void* arg) {
  (void)thread;
  (void)attr;
  (void)start;
  (void)arg;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n < 0) n = 0;
  exe[n] = '\0';
  fprintf(
      stderr,
      "thread guard: %s started a thread, but the ThreadSanitizer build leaves this program out; "
      "take it off the list of programs without threads\n",
      n > 0 ? exe : "(unknown program)");
  abort();
}
