// Process-wide state of the contour offset: the flags by which one offset
// pass tells the retry layer that its result may be wrong, the values the
// retries change, and the switches that the ring passes set before they
// offset.  Only one offset runs at a time, on the cycle thread.
#pragma once

// The limits of one offset pass.
inline constexpr int kPktMaxCrossings = 5000;  // crossing records, the front one included
inline constexpr int kPktMaxLoops = 2000;      // result loops of one offset
// Element count from which a raw offset or a traced loop is refused.
inline constexpr int kPktRawOffsetLimit = 49999;
// Kernel code of an offset whose elements pass the limit.
inline constexpr int kPktCodeTooManyElements = 3029;

// The crossing tolerance at the start of an offset and from the tenth
// perturbation on.
inline constexpr double kPktCrossingTol = 0.005;
inline constexpr double kPktCrossingTolRetry = 0.01;

struct PktOffsetState {
  int outerMode;              // 1 for outer contours and islands, 0 for stepover rings
  int offsetDoubtful;         // the last pass's result may be wrong
  int offsetNotClosed;        // the raw offset did not close and had no crossing
  int offsetRotate;           // the chain's start is a bad place to start
  double lastOffsetDistance;  // the distance the last offset used
  double crossingTolerance;   // shrinks the test radius of the crossing classification
  int narrowCheck;            // test the loops against the input's containment
  int gapSnap;                // a closing gap below 0.05 may be snapped
  int pocketContourRule;      // keep loops of either orientation; -2 raw results pass
  int subtractFailed;         // the island subtraction failed: retries keep the distance
};

// Load values: outerMode 1, crossingTolerance 0.005, everything else 0.
extern PktOffsetState pktOffsetState;
// Gives every field its load value again (at the start of each run).
void pktResetOffsetState();

// Sets the pocket contour rule flag (0 or 1); it stays until set again.
void pktSetPocketContourRule(int value);
