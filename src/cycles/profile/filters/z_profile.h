// Height profiles of a tool path and their envelopes under a rolling circle.
//
// A ZProfile holds the height of one run of a path over the path parameter.
// The upper envelope of the circles of radius r centred on a profile,
// followed by the lower envelope of the circles on that result, closes the
// profile: every dip narrower than the circle is bridged by the circle's
// arc.  zProfileChainLift then raises the path's points that lie below the
// closed profile.
//
// Envelopes are sampled: every 0.5 in parameter, at the fine step s where
// the result turns, and at s where the circles round the run's ends.  Lengths
// are in the job's internal units, heights along z.
//
// Threads: a profile belongs to the thread that builds it; the functions keep
// no shared state, so each thread may filter its own path.
#pragma once

#include <memory>
#include <vector>

#include "geometry/pline/pline.h"

// Parameters closer than this are the same place on a profile.
inline constexpr double kZProfileParamTol = 0.00001;
// Coarse sampling step of an envelope.
inline constexpr double kZEnvelopeCoarseStep = 0.5;
// The fine step is this many tolerances, at most the coarse step.
inline constexpr double kZEnvelopeFineFactor = 0.8;
// Smallest fine step: a tolerance of 0 (or below) must still give a step
// that ends the sampling and the refinement.
inline constexpr double kZEnvelopeMinFineStep = 0.0001;
// Turn angle of the refinement (degrees), and below which tolerance it
// follows the fine step instead: s x kZEnvelopeFineAngleFactor degrees, at
// least kZEnvelopeMinAngle.
inline constexpr double kZEnvelopeAngle = 5.0;
inline constexpr double kZEnvelopeFineTolerance = 0.00499;
inline constexpr double kZEnvelopeFineAngleFactor = 500.0;
inline constexpr double kZEnvelopeMinAngle = 1.0;
// Most samples one envelope may take before it gives up (an absurd radius
// would otherwise sample without end).
inline constexpr int kZEnvelopeMaxSamples = 4000000;
// Lifted points that land within this of an existing point (in parameter)
// reuse it.
inline constexpr double kZLiftReuseTol = 0.00002;

// Height over parameter of one run of a path.  The two arrays have room for
// `capacity` entries and grow together by doubling; `params` does not
// decrease by more than kZProfileParamTol from one entry to the next.
struct ZProfile {
  int capacity = 0;
  int count = 0;
  double minParam = 0;    // parameter of the first entry
  double maxParam = 0;    // parameter of the last entry
  double rangeStart = 0;  // the run's first parameter (or the range an
  double rangeEnd = 0;    // envelope was sampled over): its last
  std::vector<double> heights;
  std::vector<double> params;
};

// The profiles of a path's runs, in path order.
using ZProfileChain = std::vector<std::unique_ptr<ZProfile>>;

struct ZEnvelopeParams {
  double coarseStep;     // kZEnvelopeCoarseStep
  double fineStep;       // s
  double angleStep;      // radians
  double cosTwiceAngle;  // cos(2 x angleStep)
  double cosAngle;       // cos(angleStep)
};

// An empty profile with room for capacity entries (0 taken as 1); null when
// memory runs out or capacity is negative.
std::unique_ptr<ZProfile> zProfileNew(int capacity);

// Appends (param, height) when param lies more than kZProfileParamTol above
// the last parameter (or the profile is empty); otherwise inserts it before
// the first entry whose parameter is at least param - kZProfileParamTol.  The
// arrays double when full.  The index of the entry, or -1 when memory runs
// out (the profile is then unchanged).
int zProfileInsert(ZProfile* profile, double param, double height);

// The height at x, written to *height: below minParam - kZProfileParamTol
// the first height, above maxParam + kZProfileParamTol the last (result -1
// in both cases, and also for a profile of fewer than 2 entries, where the
// height is the only one, or 0 for an empty profile).  Inside, with i the
// first index from 1 whose parameter exceeds x - kZProfileParamTol: the
// height of entry i - 1 when x lies within the tolerance of its parameter,
// else the linear interpolation between entries i - 1 and i.  Result i - 1.
// O(log count).
int zProfileHeightAt(const ZProfile* profile, double x, double* height);

// One profile per run of path (plineNextRun: runs end at gaps and special
// points) holding the run's points that are not dropped (status code
// kPointDropped), with the run's first and last parameter as range.  Runs
// whose points are all dropped give no profile.  An empty chain when the
// path has no run or memory runs out (*failed is then set to 1 when given).
ZProfileChain zProfileChainFromPline(const Pline* path, int* failed = nullptr);

// The envelope parameters for a tolerance: fine step s = 0.8 x tolerance,
// at most the coarse step and at least kZEnvelopeMinFineStep (a tolerance of
// 0, below 0 or NaN gives the smallest step); turn angle 5 degrees, or for a
// tolerance below kZEnvelopeFineTolerance s x 500 degrees, at least 1.
ZEnvelopeParams zEnvelopeParamsInit(double tolerance);

// The entries of profile around a within |r|: *from is the last entry whose
// parameter lies below a - |r| (0 when none), *to the first above a + |r|
// (the last entry when none); a is first clamped to the profile's span.
// 0, or -1 for an empty profile.
int zProfileWindow(const ZProfile* profile, double a, double r, int* from, int* to);

// The height at parameter a of the envelope of the circles of radius |r|
// rolled over the profile, in the plane of parameter and height: the largest
// (r > 0, upper envelope) or smallest (r < 0, lower envelope) of the
// profile's own height at a, the heights of the window's segments offset by
// |r| to the upper (lower) side where they span a, and both heights of the
// circles around the window's entries within |r| + kZProfileParamTol of a.
// 1 with *height, or -1 for an empty profile.
int zEnvelopeHeightAt(const ZProfile* profile, double a, double r, double* height);

// 1 when the profile turns at entry c: the legs into and out of c, as unit
// vectors in the parameter-height plane, have a dot product of at most
// params.cosAngle and the leg into c rises by at least kZProfileParamTol
// (its unit vector's height).  0 at the first and last entry and where a leg
// has no length.
int zProfileTurnsAt(const ZProfile* profile, int c, const ZEnvelopeParams& params);

// The envelope of source with signed radius r, sampled from its range start
// to its range end (each widened by |r| when widen is set): steps of the
// fine step while the parameter lies below it, else of the coarse step;
// where a coarse step would pass the source's last parameter, the step
// becomes the distance to that parameter less s, but at least s.  Then
// refined in passes while a pass inserts: where the parameter gap before an
// entry is at least s + kZProfileParamTol and the result turns at that entry
// or at the one before, the envelope height at the gap's middle goes in.
// The result's range is the source's.  Null for an empty source, when
// memory runs out or when more than kZEnvelopeMaxSamples would be taken.
std::unique_ptr<ZProfile> zEnvelopeProfile(const ZProfile& source, double r,
                                           const ZEnvelopeParams& params, bool widen);

// zEnvelopeProfile of every profile of chain.  An empty chain when any of
// them fails (or chain is empty).
ZProfileChain zEnvelopeChain(const ZProfileChain& chain, double r, const ZEnvelopeParams& params,
                             bool widen);

// Raises path to the closed profiles of chain (one per run, in path order):
// for each profile, (a) every point that is not a gap and lies in the
// profile's span is raised to the profile's height there when that exceeds
// its z + t; (b) every entry (p, h) of the profile whose segment of the
// unchanged path has no gap end and lies more than t below h puts a point
// at p with height h into the path (a point within kZLiftReuseTol in
// parameter is reused); (c) every other point that is not a gap, lies in the
// span and within w in parameter of a point raised by (a) or (b), before or
// after it, is raised to the profile's height when that is higher.  A raised
// or put point's kind byte becomes 0 after a point of kind 0, else 1 as the
// path's last point or before a point whose kind is not 0, else 0.  A put
// point gets its axis by 3D distance between the valid axes (flag byte not
// 0) of its neighbours, or the one valid neighbour's; without one its flag
// byte is 0.  Raised points keep their status codes, put points have code
// kPointCut.  Points whose parameters descend are lifted as their reverse.
// Cost: O(n log m + m log n) for n points and m entries.  1, or -1 when
// memory runs out (the path is then unchanged).
int zProfileChainLift(const ZProfileChain& chain, Pline* path, double t, double w);
