// The ranges a pass of the drop along a curve goes out in as tasks.
//
// A sample's cost varies many times over along a curve (a drop onto a steep
// flank or into a hollow walks many more surfaces than one onto a plane), so
// equal ranges of a pass end at very different times, and the team waits
// for the dearest one at the pass's end.  The ranges are therefore guided:
// each takes a share of the items still left, so that they shrink toward
// the end of the pass, where the threads that are done take the short ones
// while the others finish theirs.
//
// Threads: a pure function of its arguments; any thread.
#pragma once

#include <vector>

// Items a range holds at the least, unless the pass has fewer left.
inline constexpr int kPassRangeMinItems = 2;

// Splits the n items of a pass that a team of `team` threads would share as
// `tasks` equal ranges into contiguous ranges: each range takes 1 / (2 team)
// of the items left, but no fewer than a quarter of an equal range's items
// and kPassRangeMinItems (the last range takes what is left).  So there are
// at most 4 tasks + 1 ranges, and the sizes never grow from one range to the
// next.  Writes the bounds into bounds: 0 first, n last, ascending; range k
// is [bounds[k], bounds[k + 1]).  n at most 0 gives the single range [0, 0);
// tasks and team below 1 count as 1.  Any thread.
void dropPassRanges(int n, int tasks, int team, std::vector<int>* bounds);
