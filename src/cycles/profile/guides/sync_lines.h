// Sync lines between two guide profiles, and the sync parameter that runs
// across them.
//
// The regular and the flow strategy machine the region between two guide
// profiles.  A sync line says which point of the first profile belongs to
// which point of the second.  The lines of a sync file become paired curve
// parameters (SyncParams) on the two guide curves; a single sync parameter s
// then runs over the pairs and maps to one point on each profile.
//
// Sync files come in two forms, chosen by syncFileHasMarker:
// - point form (some line holds "*SYN"): every line whose first word does not
//   begin with '*' is one sync line, "x y z" on the first profile and "X Y Z"
//   on the second (letters case-sensitive, textGetLetterValue);
// - boundary form: "**BND" ... "**END" blocks of "X Y Z" lines, each block one
//   line from its first point to its last.
// Lines are read in pieces of at most 255 characters.  A coordinate missing
// from a line keeps the previous line's value (0 before the first line).
// Points are mapped into internal coordinates (framePtWorldToTool).
//
// SyncParams: a CountedArray of doubles hung as kind extension on each of
// the two kind-'p' guide curves; entry i of both arrays is one pair of curve
// parameters (2D arc lengths).  Both arrays ascend, no pair repeats another
// within 0.00001, and the pairs of the two starts and of the two ends are
// always present.  Interval i (pair i-1 to pair i) is max(|dA|, |dB|) long;
// the sync length is their sum.  curveFree of the 'r' or 'f' curve that owns
// the guide curves releases the arrays.
//
// Threads: cycle thread; the evaluations only read the curves.
#pragma once

#include <string>

#include "geometry/curves/curve.h"
#include "geometry/lists/lists.h"
#include "geometry/primitives/vec.h"

// Longest piece of a sync-file line read at once.
inline constexpr int kSyncLinePiece = 255;
// Sync lines read for the flow and for the regular strategy.
inline constexpr int kSyncMaxFlowLines = 1000;
inline constexpr int kSyncMaxRegularLines = 500;
// A sync line fits when its ends lie at most this far from their curves.
inline constexpr double kSyncFitDistance = 1.0;
// A first sync line this close to the end of a closed curve starts it.
inline constexpr double kSyncClosedEndTol = 0.001;
// Sample distance of the sync parameter (largest gap, flow lines).
inline constexpr double kSyncSampleStep = 2.0;

inline constexpr int kMsgSyncNoMemory = 680;
inline constexpr int kMsgSyncRead = 681;
inline constexpr int kMsgSyncAttach = 682;
inline constexpr int kMsgSyncAccess = 684;
inline constexpr int kMsgSyncInsert = 685;
inline constexpr int kMsgSyncNotFitting = 690;
inline constexpr int kMsgSyncRestricted = 691;
inline constexpr int kMsgSyncNotOrdered = 692;

struct SyncLine {
  Vec3d first;   // point on the first guide curve
  Vec3d second;  // point on the second guide curve
};

// 1 when a line of the file contains "*SYN"; 0 otherwise and for a file that
// cannot be opened.
int syncFileHasMarker(const char* name);

// The first line of a sync file that cannot be read as one.
struct SyncFileFault {
  long line = 0;     // from 1
  std::string text;  // the line as read (a NUL or other control byte shown as "?")
};

// Reads at most maxCount sync lines of the file into lines.  Returns the
// number read; 0 for a null or empty name or a file without lines; -1 when
// the file cannot be opened or is no regular file (message 337).  Message 691 (with maxCount) when
// the maximum is reached: in point form after the line that reaches it, in boundary form at the
// "**END" of a block that finds the maximum already stored.
// A file that is not a sync file gives -2 with *fault (when not null) set
// to its first damaged line: a data line (point form: not starting with
// "*"; boundary form: not starting with "**") that holds a control byte
// other than a tab, names none of its coordinate letters, or has one whose
// first occurrence is not followed by a finite number within
// kMaxFileCoordinate ("Xnan", "Y" at the end of a line cut short).
int syncReadFile(const char* name, SyncLine* lines, int maxCount, SyncFileFault* fault = nullptr);

// Nearest point of the curve to p: over its segments, the first segment
// first, a later one only when strictly nearer; in 3D when the curve has z
// values (the parameter then the segment's start plus the 3D fraction of its
// 2D length), else in plan.  Returns the distance and writes the parameter
// (untouched, distance 0, for fewer than 2 points).
double curveNearestParam(const CurveRec* curve, const Vec3d& p, double* t);

// Inserts the pair (a, b) into the arrays at its place in a: 1, or 0 when it
// repeats a pair within 0.00001 or would break the order of b.  The arrays
// must have room for one more entry.
int syncParamsInsert(CountedArray* a, CountedArray* b, double pa, double pb);

// 1 when both arrays are non-decreasing within 0.00001, else 0.
int syncParamsOrdered(const CountedArray* a, const CountedArray* b);

// Turns count sync lines into new SyncParams on the two curves (replacing
// any they held).  A line whose second end lies nearer to the first curve is
// used (and left in lines) with its ends exchanged; one whose ends lie
// farther than kSyncFitDistance from their curves gives message 690 (its
// 1-based number) and is dropped; one that would cross an earlier one is
// dropped silently.  Message 692 when the arrays come out unordered (they
// are attached all the same).  1, or -1 when memory runs out (nothing
// attached).
int syncAttach(CurveRec* first, CurveRec* second, SyncLine* lines, int count);

// Reads at most maxLines sync lines of the file (none for a null or empty
// name) and attaches them to the two curves.  1, or -1 after message 680
// (no buffer), 681 (the file cannot be opened) or 682 (no memory to attach).
int syncAttachFile(CurveRec* first, CurveRec* second, const char* syncFile, int maxLines);

// A new SyncParams array with room for capacity doubles (all 0, count 0).
// Null when memory runs out.  Free with syncParamArrayFree.
CountedArray* syncParamsNew(int capacity);

// Frees the guide curve's SyncParams and hangs params (taken over; null
// allowed) in their place.
void syncParamsReplace(CurveRec* curve, CountedArray* params);

// The SyncParams of a guide curve, or null.
const CountedArray* syncParamsOf(const CurveRec* curve);

// Sum of max(|dA|, |dB|) over the intervals; 0 without arrays.
double syncLength(const CountedArray* a, const CountedArray* b);

// The two curve parameters at sync parameter s: 1, or -1 for s below
// -0.00001, beyond the sync length, or fewer than 2 pairs.
int syncEvalParams(const CountedArray* a, const CountedArray* b, double s, double* ta, double* tb);

// The paired points of the two curves at s (plan; with z for the 3D form,
// which fails for a curve without z values).  1 or -1.
int syncEvalPoints(const CurveRec* first, const CurveRec* second, double s, Vec2d* p, Vec2d* q);
int syncEvalPoints3d(const CurveRec* first, const CurveRec* second, double s, Vec3d* p, Vec3d* q);

// The sync samples 0, 2, 4, ... below the sync length plus 2, the last one
// taken at the sync length itself; calls visit(s) for each until it returns
// false.  Returns false when a visit did.
template <class Visit>
bool syncForEachSample(double length, Visit visit) {
  for (double s = 0.0; s < length + kSyncSampleStep - kCurveTol; s += kSyncSampleStep) {
    if (!visit(s < length ? s : length)) return false;
  }
  return true;
}

// Largest plan distance between paired points over the sync samples; 0 when
// the curves carry no SyncParams or a pair cannot be evaluated.
double syncMaxGap(const CurveRec* first, const CurveRec* second);

// The sync length of the two guide curves of an 'r' or 'f' curve; 0 for any
// other kind or missing parts.
double curveSyncLength(const CurveRec* curve);
