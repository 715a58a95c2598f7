/* Starts one thread and waits for it: the thread guard's own test runs this
 * under the guard and expects it stopped. */
#include <pthread.h>
#include <stdio.h>

static void* work(void* arg) { return arg; }

int main(void) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, work, NULL) != 0) {
    fprintf(stderr, "thread_starter: pthread_create failed\n");
    return 2;
  }
  pthread_join(thread, NULL);
  printf("thread_starter: the thread ran\n");
  return 0;
}
