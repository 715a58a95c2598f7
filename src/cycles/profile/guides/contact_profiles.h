// Contact profiles of a flow guide curve.
//
// Guide curves drawn on the part's edges cannot be followed by the tool's
// centre: beyond them the tool would leave the region it machines.  In
// contact mode without a boundary file the region is the boundary made from
// the two guide curves, and each guide curve is replaced by its contact
// profile: across the curve, at every sync sample, the last tool position
// whose contact point still lies inside that boundary.  A probe line runs
// across the guide point from the side of the other guide curve (inside)
// outward, and is bisected for the change from an inside to an outside
// contact.  The sync lines of the old guide curves are then moved onto the
// contact profiles, so that the flow lines run between them.
//
// Contact settings: a probe loads the model's facets with its own z range
// into the settings and puts the selection back before it returns.
//
// Threads: cycle thread only (the probes change the contact settings).
#pragma once

#include "boundaries/records/boundary_rec.h"
#include "cycles/profile/guides/sync_lines.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "model/mesh/model.h"

// Distance from the boundary's edge within which a contact counts as on it.
inline constexpr double kContactEdgeMargin = 0.2;
// The probe's half-width is the tool radius less the margin, and a probe
// that finds nothing is tried once more this much wider on each side.
inline constexpr double kContactProbeWiden = 1.0;
// Working polyline of a contact profile.
inline constexpr int kContactProfileCapacity = 1000;

inline constexpr int kMsgContactProfileMaking = 660;
inline constexpr int kMsgContactProfileFailed = 661;

// One probe across a guide point: the parameter runs from 0 at the start
// (the inner end) to length at the end (the outer end); length is the plan
// distance of the two paired guide points.
struct ContactProbeLine {
  double length;
  double startX, startY;
  double endX, endY;
};
static_assert(sizeof(ContactProbeLine) == 40, "ContactProbeLine is five doubles");

// Replaces the two guide curves of the flow guide curve by their contact
// profiles over the boundary (message 660 before each; 661 with its number
// when one cannot be made).  The inner sync pairs of the old guide curves
// become sync lines (3D), are refitted onto the profiles with the model
// tool's radius and attached anew; the old guide curves are freed, and the
// blend range (lastStep) becomes the largest gap between the profiles.  The
// flow line itself is rebuilt by the next reset.  debugDir: where the debug
// files of the profiles go when the debug marker asks for them (null: none;
// "" the working directory).  1, or -1: without a flow extension or sync
// pairs, when a profile or a sync point fails, or when memory runs out;
// before the profiles take their places the old guide curves are
// untouched.
int contactProfilesBuild(CurveRec* flow, const BoundaryRec* boundary, const ModelRec* model,
                         const char* debugDir);

// The contact profile of guide curve k (1 or 2) of the flow guide curve: a
// new kind-'p' curve of plan points, owned by the caller, or null (a sync
// pair that cannot be evaluated, message 684; a point that cannot be
// stored, message 685; fewer than three points found).  The probes sample
// the sync parameter every 2 and refine where the profile turns; the
// samples at the two ends are left out of the profile.
CurveRec* contactProfileBuild(const CurveRec* flow, const BoundaryRec* boundary,
                              const ModelRec* model, int k, const char* debugDir);

// The probes' half-width for the model's tool: its radius less
// kContactEdgeMargin, but at least the model's tolerance (a small tool
// would otherwise probe backwards, from outside in).
double contactProbeHalfWidth(const ModelRec* model);

// The probe of profile k (1 or 2) through the paired guide points p (first
// curve) and q (second) with half-width w: through p from p + w u to p - w u,
// through q from q - w u to q + w u, u the unit plan direction from p to q.
// False when p and q coincide within 0.00001 (no direction across).
bool contactProbeLineMake(int k, const Vec2d& p, const Vec2d& q, double w, ContactProbeLine* out);

// Searches the probe for its last tool position whose contact lies inside
// the boundary: 1 with that position in *result (x, y and the tool's
// height); 0 when the probe has no inside-to-outside change (or is not
// longer than the model's tolerance); -1, *result the start, when the
// start's contact lies on the boundary's edge.  The bisection stops at the
// model's tolerance in parameter units.
int contactProbeLineEdge(const ModelRec* model, const BoundaryRec* boundary,
                         const ContactProbeLine* probe, Vec3d* result);

// 0 when the point lies closer than margin to a segment of the boundary (in
// plan), else 1 inside and -1 outside (bndPointInside).
int contactPointInBoundary(const BoundaryRec* boundary, const Vec3d* point, double margin);

// Lowers the model's tool at the point's x and y from the model box's lowest
// z: the point's z becomes the tool's height, *contact its contact point.  1
// with contact, 0 without.
int contactProbeAt(const ModelRec* model, Vec3d* point, Vec3d* contact);

// The first crossing of the plan segment a-b with the curve's polyline (its
// segments in order), with z interpolated along a-b by plan distance: 1 with
// the point in *out, 0 when they do not cross.
int syncLineCrossCurve(const Vec3d& a, const Vec3d& b, const CurveRec* curve, Vec3d* out);

// Moves the ends of the count lines onto the two profiles: the first point
// to the line's first crossing with the first profile, the second to its
// first crossing with the second (both found on the line as it was given,
// lengthened by r at both ends in 3D when the line itself does not cross).
// A line that crosses neither keeps its points.
void syncLinesRefit(SyncLine* lines, int count, const CurveRec* first, const CurveRec* second,
                    double r);

// Writes the points of the polyline as the kFY contour "%d.kfy" (profile
// number k) into dir (null: nothing; "" the working directory), replacing
// a file of that name, when the debug marker asks for debug output.  A file
// that cannot be written is left out without a message.
void contactProfileDump(const Pline* pl, int k, const char* dir);
