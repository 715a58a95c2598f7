/*
 * Builds and edits tool outlines: growable arrays of 2D segments, each with a 16-bit tag, plus a
 * bounding box kept alongside, where x is the distance from the tool axis and y is the height.
 * Outlines come from holder or head clearance values, from a named contour in a KFY file, or by
 * putting a shank below an existing outline. toolOutlineAppend adds segments and widens the box.
 * Offsetting replaces the arrays wholesale and shifting moves y, and both keep the box in step.
 * The arrays come from malloc, so outlines are released with toolOutlineFree.
 */
#include "model/collision/tool_outline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/tolerances.h"
#include "geometry/curves/kfy_contours.h"
#include "geometry/offset2d/planar_offset.h"
#include "model/io/model_load.h"

namespace {

// The box starts inverted, so the first widenBox call sets all four bounds to that point; an empty
// outline keeps this inverted box.
void clearBox(ToolOutline* o) {
  o->minX = DBL_MAX;
  o->minY = DBL_MAX;
  o->maxX = -DBL_MAX;
  o->maxY = -DBL_MAX;
}

void widenBox(ToolOutline* o, double x, double y) {
  o->minX = std::min(o->minX, x);
  o->minY = std::min(o->minY, y);
  o->maxX = std::max(o->maxX, x);
  o->maxY = std::max(o->maxY, y);
}

// Makes room for at least need segments; false (outline unchanged in size)
// when memory is missing.
bool reserve(ToolOutline* o, int need) {
  // Both arrays share one capacity field, which is raised only after both reallocs succeed.
  if (need <= o->capacity) return true;
  auto* segs =
      static_cast<Seg2*>(std::realloc(o->segments, sizeof(Seg2) * static_cast<std::size_t>(need)));
  if (segs == nullptr) return false;
  o->segments = segs;
  auto* types = static_cast<int16_t*>(
      std::realloc(o->types, sizeof(int16_t) * static_cast<std::size_t>(need)));
  if (types == nullptr) return false;
  o->types = types;
  o->capacity = need;
  return true;
}

Seg2 seg(double x0, double y0, double x1, double y1) { return Seg2{x0, y0, x1, y1}; }

bool appendSeg(ToolOutline* o, double x0, double y0, double x1, double y1, int16_t type) {
  const Seg2 s = seg(x0, y0, x1, y1);
  return toolOutlineAppend(o, &s, type) == 1;
}

// Restores the calling thread's corner-join mode when the offset ends.
class CornerJoinScope {
 public:
  explicit CornerJoinScope(int mode) : previous_(offset2dCornerThreshold() > 1.0 ? 1 : 0) {
    offset2dSetCornerJoin(mode);
  }
  ~CornerJoinScope() { offset2dSetCornerJoin(previous_); }
  CornerJoinScope(const CornerJoinScope&) = delete;
  CornerJoinScope& operator=(const CornerJoinScope&) = delete;

 private:
  int previous_;
};

}  // namespace

ToolOutline* toolOutlineNew(int capacity) {
  auto* o = static_cast<ToolOutline*>(std::calloc(1, sizeof(ToolOutline)));
  if (o == nullptr) return nullptr;
  // Requests below kOutlineMinCapacity are raised to it; on a half-failed allocation
  // toolOutlineFree releases whichever array was obtained.
  const int cap = std::max(capacity, kOutlineMinCapacity);
  o->segments = static_cast<Seg2*>(std::malloc(sizeof(Seg2) * static_cast<std::size_t>(cap)));
  o->types = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<std::size_t>(cap)));
  if (o->segments == nullptr || o->types == nullptr) {
    toolOutlineFree(o);
    return nullptr;
  }
  o->capacity = cap;
  clearBox(o);
  return o;
}

void toolOutlineFree(ToolOutline* outline) {
  if (outline == nullptr) return;
  std::free(outline->segments);
  std::free(outline->types);
  std::free(outline);
}

int toolOutlineAppend(ToolOutline* o, const Seg2* s, int16_t type) {
  if (o == nullptr || s == nullptr) return -1;
  // A segment whose ends agree within kGeoEqualTol in both x and y is dropped but still reported
  // as success (1); -1 means a null argument or no memory.
  if (std::fabs(s->x0 - s->x1) < kGeoEqualTol && std::fabs(s->y0 - s->y1) < kGeoEqualTol) return 1;
  if (o->count >= o->capacity) {
    // Growth is by half the capacity, with count + 1 as a floor: capacity 10 grows to 15, while
    // capacity 1 would give int(1.5) = 1 and so grows to 2.
    const int grown = std::max(static_cast<int>(o->capacity * 1.5), o->count + 1);
    if (!reserve(o, grown)) return -1;
  }
  widenBox(o, s->x0, s->y0);
  widenBox(o, s->x1, s->y1);
  o->segments[o->count] = *s;
  o->types[o->count] = type;
  ++o->count;
  return 1;
}

void toolOutlineUpdateBox(ToolOutline* o) {
  if (o == nullptr) return;
  clearBox(o);
  for (int i = 0; i < o->count; ++i) {
    widenBox(o, o->segments[i].x0, o->segments[i].y0);
    widenBox(o, o->segments[i].x1, o->segments[i].y1);
  }
}

int toolOutlineOffset(ToolOutline* o, double d) {
  // 0 for an empty outline, -1 when the offset fails (the outline is left untouched), 1 when the
  // arrays were replaced.
  if (o == nullptr || o->count <= 0) return 0;
  // The offset is computed without tags, so every resulting segment takes the first segment's tag.
  const int16_t tag = o->types[0];
  const int cap = offset2dResultCapacity(o->count);
  if (cap <= 0 || static_cast<std::size_t>(cap) > SIZE_MAX / sizeof(Seg2)) return -1;
  Seg2* out = static_cast<Seg2*>(std::malloc(sizeof(Seg2) * static_cast<std::size_t>(cap)));
  auto* types = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<std::size_t>(cap)));
  int n = -1;
  if (out != nullptr && types != nullptr) {
    CornerJoinScope join(1);
    // The distance is passed as |d| and the sign picks the side: a positive d gives side -1, a
    // negative or zero d gives side 1.
    n = offset2dSegChain(o->segments, o->count, std::fabs(d), out, cap, d > 0.0 ? -1 : 1);
  }
  if (n <= 0) {
    std::free(out);
    std::free(types);
    return -1;
  }
  std::fill(types, types + cap, tag);
  std::free(o->segments);
  std::free(o->types);
  o->segments = out;
  o->types = types;
  o->count = n;
  o->capacity = cap;
  toolOutlineUpdateBox(o);
  return 1;
}

// Only y (height) moves; the x bounds stay, and an empty outline keeps its inverted box instead of
// having it shifted.
void toolOutlineShift(ToolOutline* o, double dz) {
  if (o == nullptr) return;
  for (int i = 0; i < o->count; ++i) {
    o->segments[i].y0 += dz;
    o->segments[i].y1 += dz;
  }
  if (o->count > 0) {
    o->minY += dz;
    o->maxY += dz;
  }
}

ToolOutline* toolOutlineHolder(const HolderClearance* c) {
  ToolOutline* o = toolOutlineNew(kOutlineMinCapacity);
  if (o == nullptr) return nullptr;
  // A flat step at freeLength from the axis out to the nose radius, a slant out to the body radius
  // ending at noseTop, then the body straight up to holderTop; a segment that collapses to a point
  // is skipped by the append.
  const double nose = c->noseDiameter / 2.0;
  const double body = c->bodyDiameter / 2.0;
  if (!appendSeg(o, 0.0, c->freeLength, nose, c->freeLength, kOutlineTagHolder) ||
      !appendSeg(o, nose, c->freeLength, body, c->noseTop, kOutlineTagHolder) ||
      !appendSeg(o, body, c->noseTop, body, c->holderTop, kOutlineTagHolder)) {
    toolOutlineFree(o);
    return nullptr;
  }
  return o;
}

ToolOutline* toolOutlineHead(const HolderClearance* c) {
  ToolOutline* o = toolOutlineNew(kOutlineMinCapacity);
  if (o == nullptr) return nullptr;
  const double r1 = c->headDiameter1 / 2.0;
  const double r2 = c->headDiameter2 / 2.0;
  // The same three-step shape as the holder, starting at holderTop: flat out to headDiameter1/2, a
  // slant to headDiameter2/2 at headStepTop, then straight up to headTop.
  if (!appendSeg(o, 0.0, c->holderTop, r1, c->holderTop, kOutlineTagHead) ||
      !appendSeg(o, r1, c->holderTop, r2, c->headStepTop, kOutlineTagHead) ||
      !appendSeg(o, r2, c->headStepTop, r2, c->headTop, kOutlineTagHead)) {
    toolOutlineFree(o);
    return nullptr;
  }
  return o;
}

ToolOutline* toolOutlineFromKfy(const char* file, const char* name, double tolerance,
                                double baseHeight, int16_t type, int* status) {
  // status stays 0 for null names or for a contour that is missing or empty, becomes -1 when
  // memory runs out, and 1 on success; a null status pointer writes to a local.
  int dummy = 0;
  int& st = status != nullptr ? *status : dummy;
  st = 0;
  if (file == nullptr || name == nullptr) return nullptr;
  CurveRec* chain = kfyReadContours(file, tolerance);
  const CurveRec* c = chain;
  while (c != nullptr && std::strcmp(c->name, name) != 0) c = c->next;
  if (c == nullptr || c->count <= 0) {
    curveFree(chain);
    return nullptr;
  }
  const int n = c->count;
  const double scale = modelLoadLengthScale();
  std::vector<Vec2d> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p[i] = {c->points[i].x * scale, c->points[i].y * scale};
  curveFree(chain);
  // Example: points (2,0), (1,5), (3,4) with baseHeight 10 shift to (2,10), (1,15), (3,14); the
  // running maxima below then give (2,10), (2,15), (3,15).
  const double shift = baseHeight - p[0].y;
  for (Vec2d& q : p) q.y += shift;
  for (int i = 1; i < n; ++i) {
    p[i].x = std::max(p[i].x, p[i - 1].x);
    p[i].y = std::max(p[i].y, p[i - 1].y);
  }
  // n + 1 fits the n - 1 chain segments plus at most two closing segments to the axis.
  ToolOutline* o = toolOutlineNew(n + 1);
  if (o == nullptr) {
    st = -1;
    return nullptr;
  }
  bool ok = true;
  // For the example, the outline opens with (0,10)-(2,10) and closes with (3,15)-(0,15), so it
  // starts and ends on the axis.
  if (std::fabs(p[0].x) >= kGeoEqualTol) ok = appendSeg(o, 0.0, p[0].y, p[0].x, p[0].y, type);
  for (int i = 1; ok && i < n; ++i) {
    ok = appendSeg(o, std::fabs(p[i - 1].x), p[i - 1].y, std::fabs(p[i].x), p[i].y, type);
  }
  const Vec2d& last = p[static_cast<std::size_t>(n - 1)];
  if (ok && std::fabs(last.x) >= kGeoEqualTol) ok = appendSeg(o, last.x, last.y, 0.0, last.y, type);
  if (!ok) {
    toolOutlineFree(o);
    st = -1;
    return nullptr;
  }
  st = 1;
  return o;
}

ToolOutline* toolOutlineAddShank(ToolOutline* q, const HolderClearance* c, double width,
                                 int taperFlag, int* status) {
  if (status != nullptr) *status = 1;
  const bool hasQ = q != nullptr && q->count > 0;
  // The shank is built up to height h, which is the start of q's first segment, or freeLength when
  // q is missing or empty.
  const double h = hasQ ? q->segments[0].y0 : c->freeLength;
  // A width within kGeoEqualTol of zero means the shank diameter. With taperFlag, a taper angle of
  // 0 makes both added terms zero (tan 0 and 1 - cos 0), so a is unchanged.
  double a = std::fabs(width) < kGeoEqualTol ? c->shankDiameter : width;
  if (taperFlag != 0) {
    const double beta = c->taperAngle * std::numbers::pi / 180.0;
    const double rho = c->cornerRadius;
    a += 2.0 * std::tan(beta) * (rho * std::sin(beta) + c->cuttingLength) -
         2.0 * rho * (1.0 - std::cos(beta));
  }
  // A cutting length below -kGeoEqualTol is replaced by the tool radius as the shank's starting
  // height.
  const double lc = c->cuttingLength >= -kGeoEqualTol ? c->cuttingLength : c->radius;
  const double shankR = c->shankDiameter / 2.0;

  // On any failure, status becomes -1 and q is returned as it was.
  ToolOutline* r = toolOutlineNew(kOutlineMinCapacity);
  if (r == nullptr) {
    if (status != nullptr) *status = -1;
    return q;
  }
  bool ok = true;
  Seg2 t = seg(a / 2.0, lc, shankR, lc + c->shankLength);
  const bool degenerate =
      std::fabs(t.x0 - t.x1) < kGeoEqualTol && std::fabs(t.y0 - t.y1) < kGeoEqualTol;
  // The taper segment runs from (a/2, lc) to (shankR, lc + shankLength). It is kept only when it
  // has length and does not already start at h, with both ends clipped to h.
  if (!degenerate && std::fabs(t.y0 - h) >= kGeoEqualTol) {
    t.y0 = std::min(t.y0, h);
    t.y1 = std::min(t.y1, h);
    ok = toolOutlineAppend(r, &t, kOutlineTagHolder) == 1;
  }
  // A vertical piece then continues at the shank radius up to min(freeLength, h), starting where
  // the clipped taper segment ends.
  const Seg2 s = seg(t.x1, t.y1, shankR, std::min(c->freeLength, h));
  if (ok && std::fabs(s.y0 - h) >= kGeoEqualTol)
    ok = toolOutlineAppend(r, &s, kOutlineTagHolder) == 1;
  if (!ok) {
    toolOutlineFree(r);
    if (status != nullptr) *status = -1;
    return q;
  }
  if (q == nullptr) return r;
  // r is discarded when it holds nothing or when q already reaches down to r's bottom within
  // tolerance, leaving q alone with status 1.
  if (r->count == 0 || q->minY - kGeoEqualTol < r->minY) {
    toolOutlineFree(r);
    return q;
  }
  if (q->count + r->count > q->capacity && !reserve(q, q->count + r->count + 10)) {
    toolOutlineFree(r);
    if (status != nullptr) *status = -1;
    return q;
  }
  // q's first segment is moved to start at r's last end so the joined chain has no gap.
  if (q->count > 0) {
    q->segments[0].x0 = r->segments[r->count - 1].x1;
    q->segments[0].y0 = r->segments[r->count - 1].y1;
  }
  // q's entries move up by r->count first (memmove, since the ranges overlap), then r's are copied
  // into the front, keeping the tags paired with their segments.
  std::memmove(q->segments + r->count, q->segments,
               sizeof(Seg2) * static_cast<std::size_t>(q->count));
  std::memmove(q->types + r->count, q->types, sizeof(int16_t) * static_cast<std::size_t>(q->count));
  std::memcpy(q->segments, r->segments, sizeof(Seg2) * static_cast<std::size_t>(r->count));
  std::memcpy(q->types, r->types, sizeof(int16_t) * static_cast<std::size_t>(r->count));
  q->count += r->count;
  toolOutlineFree(r);
  toolOutlineUpdateBox(q);
  return q;
}
