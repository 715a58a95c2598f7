/*
 * Defines the run's pass counters; both start at 0.
 */
#include "cycles/profile/driver/run_pass.h"

int crossPassActive = 0;
int passOfRun = 0;
