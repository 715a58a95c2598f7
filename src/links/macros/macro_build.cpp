/*
 * Builds approach and retract macros as point lists that start at the path end. macroBuild picks a
 * kind's capacity and builder, and each builder appends points with macroPush, which stops
 * silently at capacity. The arc builders rotate a fixed-length chord by the step angle until it
 * lies within the arc-end angle of its goal. The helix and the ramp size and allocate their own
 * records and take the process-wide pending shift through pendingShiftLength. Arc and helix
 * builders also fill kindData with a description: turn, radius, end points and centre.
 */
#include "links/macros/macro_build.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/memory.h"
#include "links/macros/macro_file.h"

namespace {

constexpr double kTiny = 0.00001;
constexpr double kPi = 3.14159265358979323846;

Vec3d add(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d scale(const Vec3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double len(const Vec3d& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
double len2d(const Vec3d& a) { return std::hypot(a.x, a.y); }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dist2d(const Vec3d& a, const Vec3d& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A record with room for capacity points, zeroed, shift direction up.
MacroRec* macroAlloc(int type, int kind, int capacity) {
  // Zeroed memory leaves count 0, endDir zero and kindData empty; the caller or builder puts point
  // 0 in place.
  auto* m = static_cast<MacroRec*>(memAllocZeroed(sizeof(MacroRec)));
  if (m == nullptr) return nullptr;
  m->points = static_cast<Vec3d*>(memAllocZeroed(sizeof(Vec3d) * static_cast<size_t>(capacity)));
  if (m->points == nullptr) {
    memFree(m);
    return nullptr;
  }
  m->type = type;
  m->kind = kind;
  m->capacity = capacity;
  m->shiftDir = {0, 0, 1};
  return m;
}

bool macroPush(MacroRec* m, const Vec3d& p) {
  // Once the record is full, nothing is written and false is returned; callers that ignore the
  // result simply lose the point.
  if (m->count >= m->capacity) return false;
  m->points[m->count++] = p;
  return true;
}

Vec3d lastPoint(const MacroRec* m) { return m->points[m->count - 1]; }

// Chord length of an arc step; 0 when the step is too small to measure.
double chordLength(double r, double s) {
  // 2(1 - cos s) is the squared chord of a unit arc step; for example, s = 0.001 gives 1e-6, which
  // is at most 0.00001, so the chord counts as zero.
  if (2.0 * (1.0 - std::cos(s)) <= kTiny) return 0.0;
  return 2.0 * r * std::sin(s / 2.0);
}

// Vertical arc: chords turning upward from the end direction until one
// comes within arcEndAngle of vertical.
void buildVerticalArc(MacroRec* m, const Vec3d& v, double r, const MacroParams* mp) {
  const double lv = len(v);
  if (lv < kTiny) return;
  const double s = mp->stepAngle;
  const double c = chordLength(r, s);
  const Vec3d chord = scale(v, c / lv);
  // The loop stops once the chord's plan part is at most |sin arcEndAngle| times its length, that
  // is, within arcEndAngle of vertical.
  const double threshold = std::fabs(std::sin(mp->arcEndAngle) * c);
  double h = len2d(chord);
  if (h < kTiny) {
    // A vertical end direction has no plane to turn in: one step of the
    // radius along it.
    macroPush(m, add(m->points[0], scale(v, r / lv)));
    return;
  }
  const Vec3d u = {chord.x / h, chord.y / h, 0.0};
  double g = chord.z;
  // g < kTiny keeps stepping while the chord still points level or down. Each pass rotates (h, g)
  // upward by s and keeps the chord length c.
  while (g < kTiny || h > threshold) {
    const Vec3d last = lastPoint(m);
    if (!macroPush(m, {last.x + h * u.x, last.y + h * u.y, last.z + g})) break;
    // A full record ends the arc even if it is not yet near vertical.
    if (m->count >= m->capacity) break;
    const double g2 = g * std::cos(s) + h * std::sin(s);
    const double h2 = h * std::cos(s) - g * std::sin(s);
    g = g2;
    h = h2;
  }
}

// Horizontal arc toward side, with its arc description.
void buildHorizontalArc(MacroRec* m, const Vec3d& v, double r, int side, const MacroParams* mp) {
  const double lh = len2d(v);
  if (lh < kTiny) return;
  const Vec3d p = m->points[0];
  const Vec3d u = {v.x / lh, v.y / lh, 0.0};
  const Vec3d n = {-u.y, u.x, 0.0};
  const double s = mp->stepAngle;
  const double c = 2.0 * r * std::sin(s / 2.0);
  const double threshold = std::fabs(std::sin(mp->arcEndAngle) * c);
  // side signs the rotation, so chords bend toward n for side 1 and away from it for -1.
  const double t = s * side;
  double j = c;
  double k = 0.0;
  // k starts at 0, so the first pass always runs and its chord is already turned by t. After that,
  // steps continue while the chord's part along u stays above the threshold.
  while (std::fabs(k) < kTiny || j > threshold) {
    if (m->count >= m->capacity) break;
    const double k2 = k * std::cos(t) + j * std::sin(t);
    const double j2 = j * std::cos(t) - k * std::sin(t);
    k = k2;
    j = j2;
    const Vec3d last = lastPoint(m);
    macroPush(m, {last.x + k * n.x + j * u.x, last.y + k * n.y + j * u.y, p.z});
  }
  MacroKindData& d = m->kindData;
  d.descKind = kMacroDescArc;
  d.turn = side;
  d.radius = r;
  d.pointA = p;
  d.pointB = lastPoint(m);
  // pointC starts r along the turn side's normal at p. When chord A–B fits a circle of radius r,
  // pointC moves to the centre on its bisector: r 5 and dd 6 give q = 4 from the midpoint.
  const Vec3d normal = side == 1 ? n : Vec3d{u.y, -u.x, 0.0};
  d.pointC = {p.x + r * normal.x, p.y + r * normal.y, p.z};
  const double dx = d.pointB.x - d.pointA.x;
  const double dy = d.pointB.y - d.pointA.y;
  const double dd = std::hypot(dx, dy);
  const double root = r * r - (dd / 2.0) * (dd / 2.0);
  if (dd > 0.0 && root >= 0.0) {
    const double q = std::sqrt(root);
    const Vec3d cn = d.turn > 0 ? Vec3d{-dy / dd, dx / dd, 0.0} : Vec3d{dy / dd, -dx / dd, 0.0};
    d.pointC.x = (d.pointA.x + d.pointB.x) / 2.0 + q * cn.x;
    d.pointC.y = (d.pointA.y + d.pointB.y) / 2.0 + q * cn.y;
  }
}

// The step of a line macro from its first point: v scaled to r, pushed as
// it is when the angle a is zero.  False when the line is made (or v is too
// short); else the step and its plan length h, which is not zero, for the
// caller to turn.
bool lineStep(MacroRec* m, const Vec3d& v, double r, double a, Vec3d* w, double* h) {
  const double lv = len(v);
  if (lv < kTiny) return false;
  *w = scale(v, r / lv);
  if (std::fabs(a) < kTiny) {
    macroPush(m, add(m->points[0], *w));
    return false;
  }
  *h = len2d(*w);
  // A step with no plan length returns false, so the callers never divide by h and nothing is
  // pushed.
  return *h >= kTiny;
}

// Inclined line: v scaled to r and turned upward by a in its vertical plane.
void buildInclinedLine(MacroRec* m, const Vec3d& v, double r, double a) {
  Vec3d w;
  double h;
  if (!lineStep(m, v, r, a, &w, &h)) return;
  const Vec3d p = m->points[0];
  // Rotates (h, w.z) by a in w's vertical plane. For a horizontal w of length 2 and a = 90°, along
  // is 0 and the rise is 2, straight up.
  const double along = h * std::cos(a) - w.z * std::sin(a);
  macroPush(
      m, {p.x + along * w.x / h, p.y + along * w.y / h, p.z + h * std::sin(a) + w.z * std::cos(a)});
}

// Turned line: v scaled to r, its horizontal part turned by a toward side.
void buildTurnedLine(MacroRec* m, const Vec3d& v, double r, double a, int side) {
  Vec3d w;
  double h;
  if (!lineStep(m, v, r, a, &w, &h)) return;  // a vertical step has no plane direction to turn
  const Vec3d p = m->points[0];
  const Vec3d u = {w.x / h, w.y / h, 0.0};
  // Turns the plan unit u by t about vertical and scales it by h; the step's z part is dropped, so
  // the end stays at p.z.
  const double t = a * side;
  macroPush(m, {p.x + h * (std::cos(t) * u.x - std::sin(t) * u.y),
                p.y + h * (std::cos(t) * u.y + std::sin(t) * u.x), p.z});
}

// Arc in the plane of v and the normal, stopping within arcEndAngle of it.
void buildNormalArc(MacroRec* m, const Vec3d& v, double r, const Vec3d& normal,
                    const MacroParams* mp) {
  const double lv = len(v);
  if (lv < kTiny) return;
  const double s = mp->stepAngle;
  const double c = chordLength(r, s);
  const Vec3d w = scale(v, c / lv);
  // shiftDir takes the normal even when a check below returns without pushing.
  m->shiftDir = normal;
  // side is perpendicular to w and the normal; up = side × w lies in their plane, perpendicular to
  // w, and e is up scaled to the chord c.
  const Vec3d side = cross(w, normal);
  const double ls = len(side);
  if (ls < kTiny) return;
  const Vec3d up = cross(scale(side, 1.0 / ls), w);
  const double lu = len(up);
  if (lu < kTiny) return;
  const Vec3d e = scale(up, c / lu);
  const double stopCos = std::fabs(std::sin(mp->arcEndAngle));
  double phi = 0.0;
  bool first = true;
  // sin 0 lets the loop start. The first pass only advances phi to s, so chords use phi = 2s, 3s,
  // … until cos phi is at most |sin arcEndAngle|.
  while (std::fabs(std::sin(phi)) < kTiny || std::cos(phi) > stopCos) {
    phi += s;
    if (first) {
      first = false;
      continue;
    }
    if (!macroPush(m, add(lastPoint(m), add(scale(e, std::sin(phi)), scale(w, std::cos(phi))))))
      break;
  }
}

// Reads and clears the process-wide pending shift so that one macro takes it; a negative value
// becomes 0.
double pendingShiftLength() {
  const double s = macroPendingShift();
  macroSetPendingShift(0.0);
  return s > 0.0 ? s : 0.0;
}

// Helix around the path start, rising by plungeHeight, ending on its axis.
MacroRec* buildHelix(const Vec3d& p, const MacroParams* mp) {
  const double b = mp->approachPlungeAngle;
  const double height = mp->plungeHeight;
  const double s = mp->stepAngle;
  // A zero plunge angle or height gives no rise, and a zero step gives no turn, so no helix is
  // built.
  if (std::fabs(b) < kTiny || std::fabs(height) < kTiny || s <= kTiny) return nullptr;
  MacroRec* m = macroAlloc(kMacroApproach, 6, kMacroHelixCapacity);
  if (m == nullptr) return nullptr;
  const double radius = mp->plungeRadius;
  macroPush(m, p);
  // Point 1 lies radius along +x, where the helix starts on its circle.
  macroPush(m, {p.x + radius, p.y, p.z});
  const double t = mp->plungeDirection == 1 ? s : -s;
  // The rise per step is tan b times the chord. With radius 2, s = 0.1 and b = 45°, that is about
  // 0.19993; height 1 then takes six steps, the last clipped to top by fmin.
  const double rise = std::tan(b) * 2.0 * radius * std::sin(s / 2.0);
  const double top = p.z + height;
  double z = p.z;
  double rx = radius;
  double ry = 0.0;
  while (z < top - kTiny) {
    z = std::fmin(z + rise, top);
    const double nx = rx * std::cos(t) - ry * std::sin(t);
    const double ny = rx * std::sin(t) + ry * std::cos(t);
    rx = nx;
    ry = ny;
    if (!macroPush(m, {p.x + rx, p.y + ry, z})) {
      macroFree(m);
      std::fputs("Zu viele Punkte \n", stderr);
      return nullptr;
    }
  }
  // The helix ends on the axis at its final height.
  if (!macroPush(m, {p.x, p.y, z})) {
    macroFree(m);
    return nullptr;
  }
  m->shiftLength = pendingShiftLength();
  MacroKindData& d = m->kindData;
  d.descKind = kMacroDescHelix;
  // turn is -1 when plungeDirection 1 turns the points by +s, and 1 otherwise.
  d.turn = mp->plungeDirection == 1 ? -1 : 1;
  d.angle = b;
  d.radius = radius;
  // pointA is the last circle point, pointB the first, and pointC the axis start.
  d.pointA = m->points[m->count - 2];
  d.pointB = m->points[1];
  d.pointC = p;
  return m;
}

struct RampPoint {
  Vec3d p;
  double l;  // running 2D length of the walk
};

// Appends the walk from its second-last point back to its first.
bool rampMirror(std::vector<RampPoint>* walk) {
  const size_t n = walk->size();
  if (n < 2 || n * 2 > static_cast<size_t>(kPlineCapacityCap)) return false;
  for (size_t i = n - 1; i-- > 0;) {
    const RampPoint& prev = walk->back();
    const Vec3d q = (*walk)[i].p;
    walk->push_back({q, prev.l + dist2d(prev.p, q)});
  }
  return true;
}

// Cuts the walk at running length target, interpolating the last point.
void rampCut(std::vector<RampPoint>* walk, double target) {
  // Moves the first point whose l reaches target back onto target and drops the rest. With a at 3,
  // b at 5 and target 4, f is 0.5. A walk that never reaches target stays whole.
  for (size_t i = 1; i < walk->size(); ++i) {
    const RampPoint a = (*walk)[i - 1];
    const RampPoint b = (*walk)[i];
    if (b.l >= target) {
      const double f = b.l > a.l ? (target - a.l) / (b.l - a.l) : 1.0;
      (*walk)[i] = {add(a.p, scale(sub(b.p, a.p), f)), target};
      walk->resize(i + 1);
      return;
    }
  }
}

// Ramp along the path from path point index, rising by the plunge height at
// the plunge angle; forward and back to the start.
MacroRec* buildRamp(const MacroParams* mp, const Pline* path, int index) {
  const double b = mp->approachPlungeAngle;
  const double height = mp->plungeHeight;
  if (path == nullptr || index < 0 || index >= path->count) return nullptr;
  if (std::fabs(b) < kTiny || std::fabs(height) < kTiny) return nullptr;
  // The stretch ends just before the first special point after index, or else at the path's last
  // point.
  int stretchEnd = path->count - 1;
  for (int i = index + 1; i < path->count; ++i) {
    if (pointStatusCode(path->status[i]) == kPointSpecial) {
      stretchEnd = i - 1;
      break;
    }
  }
  if (index >= stretchEnd) return nullptr;
  const Vec3d start = path->points[index];
  const double limit = macroRampLength();
  const bool limited = limit > kTiny;
  std::vector<RampPoint> walk;
  double slope = 0.0;
  // Without a length limit, a 90° plunge is a straight drop from top to start, and slope stays 0.
  if (!limited && std::fabs(b - kPi / 2.0) <= kTiny) {
    walk.push_back({{start.x, start.y, start.z + height}, 0.0});
    walk.push_back({start, 0.0});
  } else {
    slope = std::tan(b);
    if (slope < kTiny) return nullptr;
    // total is the plan length that rises by height. An unlimited ramp goes out half of it and
    // comes back; a limited one uses the whole. With height 2 and b = 45°, total is 2 and reach is
    // 1.
    const double total = height / slope;
    const double reach = limited ? total : total / 2.0;
    if (plineIsRunEnd(path, index)) return nullptr;
    walk.push_back({start, 0.0});
    for (int i = index + 1; i <= stretchEnd; ++i) {
      const int code = pointStatusCode(path->status[i]);
      // A gap ends the walk; dropped points are skipped and add no length.
      if (code == kPointGap) break;
      if (code == kPointDropped) continue;
      const RampPoint& prev = walk.back();
      walk.push_back({path->points[i], prev.l + dist2d(prev.p, path->points[i])});
      if (walk.back().l >= reach - kTiny) break;
      if (limited && walk.back().l > limit) break;
    }
    if (walk.back().l < kTiny) return nullptr;
    // A short stretch is walked back and forth; the doubling is capped so a
    // tiny stretch cannot grow the walk without end.
    while (walk.back().l < reach - kTiny) {
      if (!rampMirror(&walk)) return nullptr;
    }
    rampCut(&walk, reach);
    // Mirroring brings an unlimited walk back to start at running length 2 × reach.
    if (!limited && !rampMirror(&walk)) return nullptr;
  }
  const int n = static_cast<int>(walk.size());
  MacroRec* m = macroAlloc(kMacroApproach, 8, n + 10);
  if (m == nullptr) return nullptr;
  const bool onPath = macroRampOnPath() != 0;
  double base = start.z;
  // Without path following, the unlimited ramp rises from the lowest z on the walk.
  if (!limited) {
    for (const RampPoint& w : walk) base = std::fmin(base, w.p.z);
  }
  if (slope == 0.0) {
    for (const RampPoint& w : walk) macroPush(m, w.p);
  } else if (limited) {
    for (const RampPoint& w : walk) {
      const double zBase = onPath ? w.p.z : base;
      macroPush(m, {w.p.x, w.p.y, zBase + slope * w.l});
    }
  } else {
    // Emitted last to first, so the macro begins at start at base height and ends above it at base
    // + height. With height 2, slope 1 and reach 1, l = 2, 1, 0 give z = base, base + 1, base + 2;
    // fmax keeps every z at or above the base.
    for (int i = n - 1; i >= 0; --i) {
      const RampPoint& w = walk[static_cast<size_t>(i)];
      const double zBase = onPath ? w.p.z : base;
      const double z = i == n - 1 ? zBase : std::fmax(zBase, zBase + height - slope * w.l);
      macroPush(m, {w.p.x, w.p.y, z});
    }
  }
  // Without axes, shiftDir stays vertical as set by macroAlloc.
  if (path->axes != nullptr) m->shiftDir = path->axes[index];
  m->shiftLength = pendingShiftLength();
  return m;
}

// These kinds are sized by the step angle in macroBuild.
bool isArcKind(int kind) { return kind == 1 || kind == 3 || kind == 21; }

}  // namespace

MacroRec* macroBuild(int type, const Vec3d& pathEnd, const Vec3d& neighbour,
                     const MacroParams* params, int side, const Pline* path, int index,
                     const Vec3d* extra) {
  if (params == nullptr) return nullptr;
  const bool approach = type == kMacroApproach;
  if (!approach && type != kMacroRetract) return nullptr;
  const int kind = approach ? params->approachKind : params->retractKind;
  const double distance = approach ? params->approachDistance : params->retractDistance;
  // A macro file is read as it stands: no pending shift, no radius needed.
  if (kind == 100) {
    return macroReadFile(type, pathEnd, neighbour, params,
                         approach ? macroApproachFileName() : macroRetractFileName());
  }
  // Set before any builder runs so that the helix and ramp pick it up; the other kinds take
  // distance at the end instead.
  macroSetPendingShift(distance);
  // Arc-shaped kinds step by the step angle; without one they cannot advance.
  if (isArcKind(kind) && params->stepAngle <= kTiny) return nullptr;
  if (approach) {
    // Only the ramp works without an approach radius.
    if (kind != 8 && params->approachRadius <= kTiny) return nullptr;
    side = -side;
    if (kind == 6) return buildHelix(pathEnd, params);
    if (kind == 8) return buildRamp(params, path, index);
  }
  int capacity = 0;
  switch (kind) {
    case 0:
    case 2:
    case 4:
    case 9:
    case 20:
      capacity = 2;
      break;
    case 1:
    case 3:
    case 21:
      // One point per step over a full turn plus the start: stepAngle 0.5 gives 2 + 12 = 14.
      capacity = 2 + static_cast<int>(std::floor(2.0 * kPi / params->stepAngle));
      break;
    default:
      return nullptr;  // no builder for this kind
  }
  MacroRec* m = macroAlloc(type, kind, capacity);
  if (m == nullptr) return nullptr;
  Vec3d v = sub(pathEnd, neighbour);
  const double lv = len(v);
  // A degenerate end direction leaves endDir zero, and macroForwardExtent is then 0.
  if (lv >= kTiny) m->endDir = scale(v, 1.0 / lv);
  const double r = approach ? params->approachRadius : params->retractRadius;
  const double a = approach ? params->approachPlungeAngle : params->retractPlungeAngle;
  m->points[0] = pathEnd;
  m->count = 1;
  switch (kind) {
    case 0:
      macroPush(m, {pathEnd.x, pathEnd.y, pathEnd.z + r});
      break;
    case 1:
      buildVerticalArc(m, v, r, params);
      break;
    case 2:
      buildInclinedLine(m, v, r, a);
      break;
    case 3:
      buildHorizontalArc(m, v, r, side, params);
      break;
    case 4:
      buildTurnedLine(m, v, r, a, side);
      break;
    case 9:
      // Flattening the end direction makes the inclined line start from level.
      v.z = 0.0;
      buildInclinedLine(m, v, r, a);
      break;
    case 20:
      // Without a normal, kind 20 falls back to the vertical line and kind 21 to the vertical arc.
      if (extra != nullptr) {
        m->shiftDir = *extra;
        macroPush(m, add(pathEnd, scale(*extra, r)));
      } else {
        macroPush(m, {pathEnd.x, pathEnd.y, pathEnd.z + r});
      }
      break;
    case 21:
      if (extra != nullptr) {
        buildNormalArc(m, v, r, *extra, params);
      } else {
        buildVerticalArc(m, v, r, params);
      }
      break;
    default:
      break;
  }
  // A negative distance keeps the shiftLength the builder left, 0 from allocation.
  if (distance >= 0.0) m->shiftLength = distance;
  return m;
}

void macroFree(MacroRec* macro) {
  if (macro == nullptr) return;
  memFree(macro->points);
  memFree(macro);
}

void macroApplyShift(const MacroRec* macro, Vec3d* point) {
  if (macro == nullptr || point == nullptr) return;
  const Vec3d& d = macro->shiftDir;
  if (std::fabs(d.x) < kTiny && std::fabs(d.y) < kTiny && std::fabs(d.z) < kTiny) return;
  *point = add(*point, scale(d, macro->shiftLength));
}

double macroForwardExtent(const MacroRec* macro) {
  if (macro == nullptr || macro->count < 1) return 0.0;
  // The dot product with endDir: a vertical macro on a level end direction gives 0.
  const Vec3d d = sub(macro->points[macro->count - 1], macro->points[0]);
  return d.x * macro->endDir.x + d.y * macro->endDir.y + d.z * macro->endDir.z;
}

// The centre pointC stays; reversing only swaps the ends and the turn sign.
void macroArcReverse(MacroKindData* kindData) {
  if (kindData == nullptr || kindData->descKind != kMacroDescArc) return;
  kindData->turn = -kindData->turn;
  const Vec3d a = kindData->pointA;
  kindData->pointA = kindData->pointB;
  kindData->pointB = a;
}

MacroRec* macroBuildCircle(const Vec3d& centre, const MacroParams* params) {
  if (params == nullptr) return nullptr;
  const double r = params->plungeRadius;
  const double s = params->stepAngle;
  if (std::fabs(r) < kTiny || std::fabs(s) < kTiny) return nullptr;
  // steps + 1 points must fit. stepAngle 0.001 gives 6283 steps, while a step at or below about
  // 0.000628 gives null.
  const double steps = std::floor(2.0 * kPi / std::fabs(s));
  if (steps + 1.0 > kMacroHelixCapacity) return nullptr;
  MacroRec* m = macroAlloc(kMacroApproach, 6, kMacroHelixCapacity);
  if (m == nullptr) return nullptr;
  const int n = static_cast<int>(steps);
  for (int i = 0; i <= n; ++i) {
    const double t = s * i;
    macroPush(m, {centre.x + r * std::cos(t), centre.y + r * std::sin(t), centre.z});
  }
  MacroKindData& d = m->kindData;
  d.descKind = kMacroDescArc;
  d.turn = 1;
  d.radius = r;
  // The description's start and end coincide at point 0; pointC is not set here.
  d.pointA = m->points[0];
  d.pointB = m->points[0];
  return m;
}
