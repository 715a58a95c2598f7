#include "cycles/profile/filters/z_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "geometry/pline/path_points.h"
#include "geometry/primitives/primitives.h"

namespace {

constexpr double kZProfilePi = 3.14159265358979323846;

bool isGapAt(const Pline* pl, int i) { return pointStatusCode(pl->status[i]) == kPointGap; }

// Index of the first entry from `from` on whose parameter exceeds x (the
// count when none does).  The parameters may fall back by less than the
// tolerance, so the bisection is followed by a short walk back.
int firstAbove(const ZProfile& p, int from, double x) {
  const double* begin = p.params.data();
  const double* end = begin + p.count;
  int i = static_cast<int>(
      std::partition_point(begin + from, end, [x](double v) { return v <= x; }) - begin);
  while (i > from && p.params[static_cast<size_t>(i - 1)] > x) --i;
  return i;
}

bool growProfile(ZProfile* p) {
  const int capacity = p->capacity > std::numeric_limits<int>::max() / 2
                           ? std::numeric_limits<int>::max()
                           : std::max(1, 2 * p->capacity);
  if (capacity <= p->count) return false;
  try {
    p->heights.resize(static_cast<size_t>(capacity));
    p->params.resize(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    p->heights.resize(static_cast<size_t>(p->capacity));
    p->params.resize(static_cast<size_t>(p->capacity));
    return false;
  }
  p->capacity = capacity;
  return true;
}

// A unit vector in the parameter-height plane, false for a zero leg.
bool unitLeg(double dp, double dh, double* up, double* uh) {
  const double len = std::hypot(dp, dh);
  if (!(len > 0)) return false;
  *up = dp / len;
  *uh = dh / len;
  return true;
}

// The turn test of zProfileTurnsAt on three entries.
bool turns(double p0, double h0, double p1, double h1, double p2, double h2, double cosAngle) {
  double ip, ih, op, oh;
  if (!unitLeg(p1 - p0, h1 - h0, &ip, &ih) || !unitLeg(p2 - p1, h2 - h1, &op, &oh)) return false;
  return ip * op + ih * oh <= cosAngle && ih >= kZProfileParamTol;
}

struct Entry {
  double p;
  double h;
};

// One refinement pass over env (see zEnvelopeProfile): the entries are
// streamed into a new list, and the entries still to be placed wait on a
// stack, nearest on top, so each midpoint is examined again before the entry
// it was put in front of.  Sets *inserted when a midpoint went in; false
// when memory runs out or the sample limit is reached.
bool refinePass(const ZProfile& source, double r, const ZEnvelopeParams& params, ZProfile* env,
                bool* inserted, long long* samples) {
  *inserted = false;
  const int n = env->count;
  if (n < 2) return true;
  std::vector<Entry> out;
  std::vector<Entry> pending;
  try {
    out.reserve(static_cast<size_t>(n));
    out.push_back({env->params[0], env->heights[0]});
    int j = 1;
    bool refining = true;
    bool stopped = false;
    const double minGap = params.fineStep + kZProfileParamTol;
    while (!pending.empty() || j < n) {
      if (pending.empty()) {
        pending.push_back(
            {env->params[static_cast<size_t>(j)], env->heights[static_cast<size_t>(j)]});
        ++j;
      }
      const Entry cur = pending.back();
      const Entry prev = out.back();
      bool split = false;
      if (refining && cur.p - prev.p >= minGap) {
        const Entry* next = pending.size() >= 2 ? &pending[pending.size() - 2] : nullptr;
        Entry following{};
        if (next == nullptr && j < n) {
          following = {env->params[static_cast<size_t>(j)], env->heights[static_cast<size_t>(j)]};
          next = &following;
        }
        split = (next != nullptr &&
                 turns(prev.p, prev.h, cur.p, cur.h, next->p, next->h, params.cosAngle)) ||
                (out.size() >= 2 && turns(out[out.size() - 2].p, out[out.size() - 2].h, prev.p,
                                          prev.h, cur.p, cur.h, params.cosAngle));
      }
      if (split) {
        const double mid = 0.5 * (prev.p + cur.p);
        double h = 0;
        if (++*samples > kZEnvelopeMaxSamples) return false;
        if (zEnvelopeHeightAt(&source, mid, r, &h) < 0) {
          // A failed height ends the refinement: this pass keeps what it
          // has, and no pass follows.
          refining = false;
          stopped = true;
          continue;
        }
        pending.push_back({mid, h});
        *inserted = true;
      } else {
        out.push_back(cur);
        pending.pop_back();
      }
    }
    if (out.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    if (static_cast<int>(out.size()) > env->capacity) {
      env->heights.resize(out.size());
      env->params.resize(out.size());
      env->capacity = static_cast<int>(out.size());
    }
    if (stopped) *inserted = false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  env->count = static_cast<int>(out.size());
  for (size_t k = 0; k < out.size(); ++k) {
    env->params[k] = out[k].p;
    env->heights[k] = out[k].h;
  }
  env->minParam = env->params[0];
  env->maxParam = env->params[static_cast<size_t>(env->count - 1)];
  return true;
}

// The kind byte of a raised or put point from its neighbours' kind bytes
// (-1: no such neighbour).
int liftedKind(int prevKind, int nextKind) {
  if (prevKind == kPointKindNoContact) return kPointKindNoContact;
  if (nextKind < 0 || nextKind != kPointKindNoContact) return kPointKindContact;
  return kPointKindNoContact;
}

// A point of the path being lifted.
struct LiftPoint {
  Vec3d point;
  Vec3d axis;
  int flag;
  double param;
  PointStatus status;
  int code;  // the status code to keep after the lift
  bool raised;
};

constexpr int kLiftedCode = kPointForeignMark;

LiftPoint originalPoint(const Pline* pl, int i) {
  LiftPoint lp{};
  lp.point = pl->points[i];
  lp.axis = pl->axes != nullptr ? pl->axes[i] : Vec3d{0, 0, 1};
  lp.flag = pl->flags != nullptr ? pl->flags[i] : 0;
  lp.param = pl->params[i];
  lp.status = pl->status[i];
  lp.code = pointStatusCode(pl->status[i]);
  lp.raised = false;
  return lp;
}

void raise(LiftPoint* lp, double h, int prevKind, int nextKind) {
  lp->point.z = h;
  lp->raised = true;
  lp->status = pointStatusMake(liftedKind(prevKind, nextKind), kLiftedCode);
}

int kindOf(const LiftPoint& lp) { return pointStatusKind(lp.status); }

// The axis of a point put between prev and next, by 3D distance between
// their valid axes.  False when neither has one.
bool neighbourAxis(const LiftPoint& prev, const LiftPoint& next, const Vec3d& at, Vec3d* axis) {
  const bool a = prev.flag != 0;
  const bool b = next.flag != 0;
  if (a && b) {
    const double da = ptDistance3d(&prev.point, &at);
    const double db = ptDistance3d(&at, &next.point);
    const double f = da + db > 0 ? da / (da + db) : 0.5;
    *axis = {prev.axis.x + (next.axis.x - prev.axis.x) * f,
             prev.axis.y + (next.axis.y - prev.axis.y) * f,
             prev.axis.z + (next.axis.z - prev.axis.z) * f};
    return true;
  }
  if (a || b) {
    *axis = a ? prev.axis : next.axis;
    return true;
  }
  return false;
}

// Lifts the points first..last of path (the points in one profile's span)
// into span, with the entries of profile put into their segments.
// lastRaised is the parameter of the last raised point before the span (or
// -infinity).  Throws std::bad_alloc when memory runs out.
void liftSpan(const ZProfile& profile, const Pline* path, int first, int last, double t, double w,
              int prevKind, double lastRaised, std::vector<LiftPoint>* span) {
  const int n = path->count;
  span->clear();
  for (int i = first; i <= last; ++i) span->push_back(originalPoint(path, i));
  const auto nextKindOf = [&](int local) {
    if (local + 1 < static_cast<int>(span->size())) return kindOf((*span)[local + 1]);
    const int i = first + local + 1;
    return i < n ? pointStatusKind(path->status[i]) : -1;
  };

  // (a) The points below the profile.
  for (int k = 0; k < static_cast<int>(span->size()); ++k) {
    LiftPoint& lp = (*span)[k];
    if (lp.code == kPointGap) continue;
    double h = 0;
    if (zProfileHeightAt(&profile, lp.param, &h) < 0) continue;
    if (h > lp.point.z + t) {
      raise(&lp, h, k > 0 ? kindOf((*span)[k - 1]) : prevKind, nextKindOf(k));
    }
  }

  // (b) The profile's entries above the unchanged path, by segment.
  struct Put {
    int segment;  // original index of the segment's start
    double p;
    double h;
  };
  std::vector<Put> puts;
  for (int e = 0; e < profile.count; ++e) {
    const double p = profile.params[static_cast<size_t>(e)];
    const double h = profile.heights[static_cast<size_t>(e)];
    Vec3d at;
    const int g = plinePointAtParamFwd(path, p, &at);
    if (g < 0 || isGapAt(path, g) || (g + 1 < n && isGapAt(path, g + 1))) continue;
    if (!(h > at.z + t)) continue;
    if (g < first || g > last) continue;  // outside this run: not reached by its entries
    puts.push_back({g, p, h});
  }
  std::stable_sort(puts.begin(), puts.end(), [](const Put& a, const Put& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.p < b.p;
  });

  std::vector<LiftPoint> merged;
  merged.reserve(span->size() + puts.size());
  size_t q = 0;
  for (int k = 0; k < static_cast<int>(span->size()); ++k) {
    const int g = first + k;
    merged.push_back((*span)[k]);
    // The original point after this one as it stands after (a).
    const bool hasNext = k + 1 < static_cast<int>(span->size());
    const int nextKind = nextKindOf(k);
    for (; q < puts.size() && puts[q].segment == g; ++q) {
      const Put& put = puts[q];
      LiftPoint& last = merged.back();
      const int before = merged.size() >= 2 ? kindOf(merged[merged.size() - 2]) : prevKind;
      if (std::fabs(put.p - last.param) < kZLiftReuseTol) {
        raise(&last, put.h, before, nextKind);
        continue;
      }
      if (hasNext && std::fabs((*span)[k + 1].param - put.p) < kZLiftReuseTol) {
        // Reuses the next original point: it is raised when its turn comes.
        LiftPoint& next = (*span)[k + 1];
        next.point.z = put.h;
        next.raised = true;
        next.status = pointStatusMake(liftedKind(kindOf(last), nextKindOf(k + 1)), kLiftedCode);
        continue;
      }
      if (!hasNext) continue;  // the segment ends outside the span
      const LiftPoint& a = (*span)[k];
      const LiftPoint& b = (*span)[k + 1];
      const double span01 = b.param - a.param;
      const double f = span01 > 0 ? (put.p - a.param) / span01 : 0;
      Vec3d at{a.point.x + (b.point.x - a.point.x) * f, a.point.y + (b.point.y - a.point.y) * f,
               put.h};
      LiftPoint lp{};
      lp.point = at;
      lp.param = put.p;
      lp.code = kPointCut;
      lp.raised = true;
      lp.status = pointStatusMake(liftedKind(kindOf(last), nextKind), kLiftedCode);
      lp.axis = {0, 0, 1};
      lp.flag = neighbourAxis(last, b, at, &lp.axis) ? 1 : 0;
      merged.push_back(lp);
    }
  }
  span->swap(merged);

  // (c) The points near a raised point follow the profile where it is
  // higher; their status stays.
  const int m = static_cast<int>(span->size());
  std::vector<double> nextRaised(static_cast<size_t>(m));
  double after = std::numeric_limits<double>::infinity();
  for (int k = m - 1; k >= 0; --k) {
    if ((*span)[k].raised) after = (*span)[k].param;
    nextRaised[static_cast<size_t>(k)] = after;
  }
  double before = lastRaised;
  for (int k = 0; k < m; ++k) {
    LiftPoint& lp = (*span)[k];
    if (lp.raised) {
      before = lp.param;
      continue;
    }
    if (lp.code == kPointGap) continue;
    const double near = std::min(lp.param - before, nextRaised[static_cast<size_t>(k)] - lp.param);
    if (!(near <= w)) continue;
    double h = 0;
    if (zProfileHeightAt(&profile, lp.param, &h) >= 0 && h > lp.point.z) lp.point.z = h;
  }
}

// Lifts a path with ascending parameters.
int liftAscending(const ZProfileChain& chain, Pline* path, double t, double w) {
  const int n = path->count;
  std::unique_ptr<Pline, PlineFree> out(plineNew(n + 16, path->axes != nullptr ? 1 : 0));
  if (!out || (path->axes != nullptr && out->axes == nullptr)) return -1;
  const auto append = [&](const LiftPoint& lp) {
    const int code = lp.raised ? lp.code : pointStatusCode(lp.status);
    const PointStatus s = pointStatusMake(pointStatusKind(lp.status), code);
    return plineAppend(out.get(), lp.param, &lp.point, s, &lp.axis, lp.flag) >= 0;
  };

  int i = 0;
  try {
    // The runs in path order (a descending path's chain comes reversed).
    std::vector<const ZProfile*> order;
    for (const auto& profile : chain) order.push_back(profile.get());
    std::stable_sort(order.begin(), order.end(), [](const ZProfile* a, const ZProfile* b) {
      return a->minParam < b->minParam;
    });

    std::vector<LiftPoint> span;
    double lastRaised = -std::numeric_limits<double>::infinity();
    for (const ZProfile* profile : order) {
      if (profile->count == 0) continue;
      const double lo = profile->minParam - kZProfileParamTol;
      const double hi = profile->maxParam + kZProfileParamTol;
      while (i < n && path->params[i] < lo) {
        if (!append(originalPoint(path, i))) return -1;
        ++i;
      }
      int last = i - 1;
      while (last + 1 < n && path->params[last + 1] <= hi) ++last;
      if (last < i) continue;
      const int prevKind = out->count > 0 ? pointStatusKind(out->status[out->count - 1]) : -1;
      liftSpan(*profile, path, i, last, t, w, prevKind, lastRaised, &span);
      for (const LiftPoint& lp : span) {
        if (!append(lp)) return -1;
        if (lp.raised) lastRaised = lp.param;
      }
      i = last + 1;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (; i < n; ++i) {
    if (!append(originalPoint(path, i))) return -1;
  }
  // The lifted arrays take the path's place; the old ones go with `out`.
  std::swap(path->capacity, out->capacity);
  std::swap(path->count, out->count);
  std::swap(path->points, out->points);
  std::swap(path->axes, out->axes);
  std::swap(path->flags, out->flags);
  std::swap(path->params, out->params);
  std::swap(path->status, out->status);
  return 1;
}

}  // namespace

std::unique_ptr<ZProfile> zProfileNew(int capacity) {
  if (capacity < 0) return nullptr;
  if (capacity == 0) capacity = 1;
  try {
    auto p = std::make_unique<ZProfile>();
    p->heights.resize(static_cast<size_t>(capacity));
    p->params.resize(static_cast<size_t>(capacity));
    p->capacity = capacity;
    return p;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int zProfileInsert(ZProfile* profile, double param, double height) {
  if (profile == nullptr) return -1;
  if (profile->count == profile->capacity && !growProfile(profile)) return -1;
  int at = profile->count;
  if (profile->count > 0 && !(param > profile->maxParam + kZProfileParamTol)) {
    // Before the first entry not below param - tolerance.
    at = firstAbove(*profile, 0, param - kZProfileParamTol);
    // firstAbove finds the first entry above the bound; an entry equal to it
    // is "not below" too.
    while (at > 0 && profile->params[static_cast<size_t>(at - 1)] >= param - kZProfileParamTol) {
      --at;
    }
  }
  double* params = profile->params.data();
  double* heights = profile->heights.data();
  std::copy_backward(params + at, params + profile->count, params + profile->count + 1);
  std::copy_backward(heights + at, heights + profile->count, heights + profile->count + 1);
  params[at] = param;
  heights[at] = height;
  ++profile->count;
  profile->minParam = params[0];
  profile->maxParam = params[profile->count - 1];
  return at;
}

int zProfileHeightAt(const ZProfile* profile, double x, double* height) {
  if (profile == nullptr || profile->count == 0) {
    *height = 0;
    return -1;
  }
  const int n = profile->count;
  if (n < 2 || x < profile->minParam - kZProfileParamTol) {
    *height = profile->heights[0];
    return -1;
  }
  if (x > profile->maxParam + kZProfileParamTol) {
    *height = profile->heights[static_cast<size_t>(n - 1)];
    return -1;
  }
  int i = firstAbove(*profile, 1, x - kZProfileParamTol);
  if (i >= n) i = n - 1;
  const double p0 = profile->params[static_cast<size_t>(i - 1)];
  const double h0 = profile->heights[static_cast<size_t>(i - 1)];
  if (std::fabs(x - p0) < kZProfileParamTol) {
    *height = h0;
    return i - 1;
  }
  const double p1 = profile->params[static_cast<size_t>(i)];
  const double h1 = profile->heights[static_cast<size_t>(i)];
  double f = p1 > p0 ? (x - p0) / (p1 - p0) : 1.0;
  f = std::clamp(f, 0.0, 1.0);
  *height = h0 + (h1 - h0) * f;
  return i - 1;
}

ZProfileChain zProfileChainFromPline(const Pline* path, int* failed) {
  ZProfileChain chain;
  if (failed != nullptr) *failed = 0;
  if (path == nullptr) return chain;
  int first = 0;
  int last = 0;
  try {
    for (int from = 0; plineNextRun(from, path, &first, &last) == 1; from = last + 1) {
      auto profile = zProfileNew(last - first + 1);
      if (!profile) throw std::bad_alloc();
      for (int i = first; i <= last; ++i) {
        if (pointStatusCode(path->status[i]) == kPointDropped) continue;
        if (zProfileInsert(profile.get(), path->params[i], path->points[i].z) < 0) {
          throw std::bad_alloc();
        }
      }
      profile->rangeStart = path->params[first];
      profile->rangeEnd = path->params[last];
      if (profile->count > 0) chain.push_back(std::move(profile));
    }
  } catch (const std::bad_alloc&) {
    chain.clear();
    if (failed != nullptr) *failed = 1;
  }
  return chain;
}

ZEnvelopeParams zEnvelopeParamsInit(double tolerance) {
  ZEnvelopeParams p{};
  p.coarseStep = kZEnvelopeCoarseStep;
  double s = std::min(kZEnvelopeFineFactor * tolerance, kZEnvelopeCoarseStep);
  if (!(s >= kZEnvelopeMinFineStep)) s = kZEnvelopeMinFineStep;
  p.fineStep = s;
  double degrees = kZEnvelopeAngle;
  if (tolerance < kZEnvelopeFineTolerance || std::isnan(tolerance)) {
    degrees = std::max(s * kZEnvelopeFineAngleFactor, kZEnvelopeMinAngle);
  }
  p.angleStep = degrees * kZProfilePi / 180.0;
  p.cosTwiceAngle = std::cos(2 * p.angleStep);
  p.cosAngle = std::cos(p.angleStep);
  return p;
}

int zProfileWindow(const ZProfile* profile, double a, double r, int* from, int* to) {
  if (profile == nullptr || profile->count == 0) return -1;
  const double reach = std::fabs(r);
  a = std::clamp(a, profile->minParam, std::max(profile->minParam, profile->maxParam));
  // Last entry below a - reach: one before the first not below it.
  const double* begin = profile->params.data();
  const double* end = begin + profile->count;
  const double low = a - reach;
  const int notBelow = static_cast<int>(
      std::partition_point(begin, end, [low](double v) { return v < low; }) - begin);
  *from = std::max(notBelow - 1, 0);
  const int above = firstAbove(*profile, 0, a + reach);
  *to = std::min(above, profile->count - 1);
  return 0;
}

int zEnvelopeHeightAt(const ZProfile* profile, double a, double r, double* height) {
  int from = 0;
  int to = 0;
  if (zProfileWindow(profile, a, r, &from, &to) < 0) return -1;
  const bool upper = r > 0;
  const double reach = std::fabs(r);
  const double side = upper ? 1.0 : -1.0;
  double h = 0;
  zProfileHeightAt(profile, a, &h);
  const auto take = [&](double v) { h = upper ? std::max(h, v) : std::min(h, v); };
  const double* ps = profile->params.data();
  const double* hs = profile->heights.data();
  for (int k = from; k < to; ++k) {
    double up, uh;
    if (!unitLeg(ps[k + 1] - ps[k], hs[k + 1] - hs[k], &up, &uh)) continue;
    // The normal to the upper side is (-uh, up); the lower side's is its
    // opposite.
    const double np = -uh * reach * side;
    const double nh = up * reach * side;
    const double q0 = ps[k] + np;
    const double q1 = ps[k + 1] + np;
    if (!(q1 > q0) || a < q0 || a > q1) continue;
    const double f = (a - q0) / (q1 - q0);
    take(hs[k] + nh + (hs[k + 1] - hs[k]) * f);
  }
  for (int k = from; k <= to; ++k) {
    const double d = a - ps[k];
    if (std::fabs(d) > reach + kZProfileParamTol) continue;
    const double rise = std::sqrt(std::max(0.0, reach * reach - d * d));
    take(hs[k] + rise);
    take(hs[k] - rise);
  }
  *height = h;
  return 1;
}

int zProfileTurnsAt(const ZProfile* profile, int c, const ZEnvelopeParams& params) {
  if (profile == nullptr || c < 1 || c + 1 >= profile->count) return 0;
  const double* ps = profile->params.data();
  const double* hs = profile->heights.data();
  return turns(ps[c - 1], hs[c - 1], ps[c], hs[c], ps[c + 1], hs[c + 1], params.cosAngle) ? 1 : 0;
}

std::unique_ptr<ZProfile> zEnvelopeProfile(const ZProfile& source, double r,
                                           const ZEnvelopeParams& params, bool widen) {
  if (source.count == 0) return nullptr;
  if (source.count > (std::numeric_limits<int>::max() - 100) / 2) return nullptr;
  auto env = zProfileNew(2 * source.count + 100);
  if (!env) return nullptr;
  const double reach = std::fabs(r);
  const double s = params.fineStep;
  double start = source.rangeStart;
  double end = source.rangeEnd;
  if (widen) {
    start -= reach;
    end += reach;
  }
  end += kZProfileParamTol;
  if (!std::isfinite(start) || !std::isfinite(end)) return nullptr;
  // The fine steps below s and past the source's last parameter, and the
  // coarse ones between: an absurd radius gives up before sampling.
  const double fine = std::max(0.0, std::min(end, s) - start) +
                      std::max(0.0, end - std::max(start, source.maxParam - s));
  if (fine / s + (end - start) / params.coarseStep > kZEnvelopeMaxSamples) return nullptr;

  long long samples = 0;
  for (double a = start; a <= end;) {
    if (++samples > kZEnvelopeMaxSamples) return nullptr;
    double h = 0;
    if (zEnvelopeHeightAt(&source, a, r, &h) < 0) return nullptr;
    if (zProfileInsert(env.get(), a, h) < 0) return nullptr;
    double step = a < s - kZProfileParamTol ? s : params.coarseStep;
    if (a + step > source.maxParam) step = std::max(source.maxParam - a - s - kZProfileParamTol, s);
    a += step;
  }

  for (bool inserted = true; inserted;) {
    if (!refinePass(source, r, params, env.get(), &inserted, &samples)) return nullptr;
  }
  env->rangeStart = source.rangeStart;
  env->rangeEnd = source.rangeEnd;
  return env;
}

ZProfileChain zEnvelopeChain(const ZProfileChain& chain, double r, const ZEnvelopeParams& params,
                             bool widen) {
  ZProfileChain result;
  try {
    for (const auto& profile : chain) {
      auto env = zEnvelopeProfile(*profile, r, params, widen);
      if (!env) return {};
      result.push_back(std::move(env));
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
  return result;
}

int zProfileChainLift(const ZProfileChain& chain, Pline* path, double t, double w) {
  if (path == nullptr || path->count == 0 || chain.empty()) return 1;
  const bool descending = path->count >= 2 && path->params[path->count - 1] < path->params[0];
  if (descending) plineReverse(path);
  const int result = liftAscending(chain, path, t, w);
  if (descending) plineReverse(path);
  return result;
}
