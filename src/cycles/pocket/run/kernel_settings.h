// The pocket kernel's settings block and its length tolerances, with their
// values at load.  The kernel settings parse fills the block; the tolerances
// are reset to these values before every level's strategy run.
#pragma once

#include <string>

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

// The kernel settings text: the form in which the pocket cycle hands the
// tool radius, the stepover and the start point to its kernel, and the
// parse that fills pktKernelSettings from it.  Cycle thread only.

// Puts the kernel tolerances back to their load values (pktTolerance and
// pktTolerance2 0.0001, pktAngleTolerance 1e-14).
void pktResetKernelTolerances();

// "TI0.0 R<radius> ZM<ratio>", the radius with four decimals and the ratio
// printed as "%4lf" (six decimals), followed directly (no blank) by
// "XA<x> YA<y>" with four decimals when startGiven.  Numbers in the C
// locale.
std::string pktKernelSettingsText(double toolRadius, double ratio, bool startGiven, double startX,
                                  double startY);

// Fills pktKernelSettings from text.  Every token is found by the first
// occurrence of its name anywhere in the text; its value is the number
// that follows it directly (0 when none).  The tolerances are reset, the
// start point and start ring forgotten and pktMainOrientation set to 0;
// "SI" (default 2), "TI" (default -2) and "AM" (default 0) are stored; "R"
// sets the tool radius and, when missing, the radius of the previous parse
// stays; "ZM" (default 0.5; outside [0, 1) kernel code 3201 and 0.5) gives
// the stepover ratio ZM x 0.99; "XA" with "YA" give the start point and a
// start reach of ZM x radius x 2.01.  Returns 0, or -1 (kernel code 3040,
// nothing after "R" read) when the radius is below 0.0001.
int pktParseKernelSettings(const char* text);
