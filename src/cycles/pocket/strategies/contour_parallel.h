// The contour-parallel strategy of a depth level: the rings of MAIN's
// contours (island offsets, finishing offset, stepover rings) sequenced from
// the deepest ring outwards, run after run until every ring is cut; and the
// contour-only pass, which cuts the finishing ring and the island rings
// alone (a stepover ratio of 0).
//
// The drivers read the kernel settings (tool radius, stepover ratio, start
// point), the contour allowances and the main orientation, and reach the
// level's move output through the hooks below and the sequencing hooks
// (sequencing/ring_sequence.h).  Lengths in the kernel's working unit.
// Cycle thread only.
#pragma once

// Kernel codes of the drivers.
inline constexpr int kPktCodeNoStartRing = 3213;  // no ring to start from
inline constexpr int kPktCodeNextRun = 3210;      // a further sequencing run (silent)

// More MAIN contours than this are first ordered by their distance.
inline constexpr int kPktOrderContoursAbove = 40;

// What the level's move output does around the rings.  Any hook may be null.
struct PktLevelOutputHooks {
  void (*setupTechnology)();  // the level's technology values, before any move
  void (*startRun)();         // a further run starts as a level does (first-move flag)
  void (*noLevelsLeft)();     // the output ends as after the last depth level
  void (*finishLevel)();      // the level's output is finished
  // Split-path mode: the moves of a sequencing run are collected (1, or -1
  // when they cannot be) and then written backwards.
  int (*collectRun)();
  void (*flushRun)();
};
void pktSetLevelOutputHooks(const PktLevelOutputHooks* hooks);
// The hooks installed (the other strategies of a level call them too).
const PktLevelOutputHooks& pktLevelOutput();

// Ends a ring pass that failed: -1.  A pass that told why (the element
// limit, a rest file that cannot be written, a move output that could not
// hold an element) is left at that; a pool that holds kPktMaxRings rings
// refused a ring, which is kernel code 3020 (no room); otherwise the pass's
// offset found no loops, or a ring cut whole could not be written and
// nothing said why: kernel code 3031, no shortage of memory.
int pktRingsFailed();

// The contour-parallel driver.  A level cut from stock with several MAIN
// contours takes its rings from the stock passes (stock/stock_rings.h), and
// its start ring's bound runs outside the stock region are freed.  With an
// explicit start ring (not stock, not direct sequencing, "retractEachPlane"
// set) only the rings reached from the start ring are cut.  The result of
// the last sequencing run (0 or more); -1 when a ring pass or a ring cut
// whole fails (pktRingsFailed) or memory runs short (kernel code 3020); the stepover
// rings' result after kernel code 3213 when no ring exists.  Under direct sequencing the rings are
// cut from the shallowest, the stepover evened out over the free width for this level (the kernel's
// stepover ratio is the same again on return).  With "splitPath" the ring just inside each
// finishing and island ring is cut whole first, then the finishing and island rings, then the rest
// run by run, each run written backwards.
int pktContourParallel();

// The contour-only pass: the finishing ring and the island rings as rings of
// depth 0, sequenced.  The finishing offset's result, or -1 (kernel code
// 3031 or 3020, as for the contour-parallel driver).
int pktContourOnlyPass();

// Rotates the ring to start in the middle of its longest line (the first of
// equal ones), that line split in two.  1 when rotated; 0 when the ring has
// no line or its longest is shorter than the tool radius; -1 when the ring
// cannot be stored.
int pktRingStartAtLongestLine(int ring);

// The smallest distance between a SPAN contour and a GKT contour; 0 when
// either list is empty.
double pktSpanGktMinDistance();
