// The pocket kernel's settings block and its length tolerances, with their
// values at load.  The kernel settings parse fills the block; the tolerances
// are reset to these values before every level's strategy run.
#pragma once

// The general length tolerance of the kernel (coincident points, distances
// taken as zero); the "epsilon" setting holds until the next reset.
extern double pktTolerance;
// The tolerance of determinants and tangencies of the element intersections.
extern double pktTolerance2;
// Angle tolerance of the polar angle: 1e-14 after a reset, else pktTolerance
// x 1e-8.
extern double pktAngleTolerance;

inline constexpr double kPktKernelTolerance = 0.0001;
inline constexpr double kPktKernelAngleTolerance = 1e-14;

struct KernelSettings {
  double toolRadius;     // token "R"; every offset distance is built from it
  double stepoverRatio;  // token "ZM" x 0.99
  double amValue;        // token "AM"
  double siValue;        // token "SI"
  double tiValue;        // token "TI"
  int startGiven;        // 1 when "XA" and "YA" are present
  double startX;         // "XA"
  double startY;         // "YA"
  double startReach;     // ZM x tool radius x 2.01 with a start point, else 0
  int startRingKnown;    // set by the caller and the ring pool
  int startRing;         // ring pool index of the ring nearest to the start point
  int startElement;      // 1 + index of the nearest element on the start ring
};

// The block at load, before any settings text was parsed.
inline constexpr KernelSettings kPktKernelSettingsAtLoad = {0.0, 0.0, 0.0, 2.0, -2.0, 0,
                                                            0.0, 0.0, 0.0, 0,   -1,   0};

extern KernelSettings pktKernelSettings;
