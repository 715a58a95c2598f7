// Direct links along the surface dropped ahead of their emission: the links
// a run of paths is expected to make are worked out from the paths alone,
// and their drops (the costly part of a link) go to the task team while the
// cycle thread sends the paths out in order.  A link in its turn takes the
// drop made for it only when its own inputs match those of the drop to the
// bit; any other link is dropped in its turn as before.  The messages of a
// drop made ahead are held with it and sent by the walk when it takes the
// drop, where the drop in its turn would have sent them.
//
// The walk goes on while the drops run, and writes process-wide state as it
// goes: the contact settings (the clip pass around each drop of its own,
// the vertex samples around a smooth link, the facet selection every drop
// on its thread leaves), the holder check's record, the output.  A drop made
// ahead reads none of it, on whatever thread it runs (the walk's own
// included, when it drops a link itself in its turn or takes a task while
// it waits):
// - its settings are the copy taken when the links were handed out: every
//   drop and lift of it gets them (linkSurfaceLinkDropped,
//   linkSurfaceLinkReady), and the one load a drop makes of the settings
//   (the facet selection it leaves) is not made under ParallelWorkAhead;
// - the reshaping of a short link, which drops with the settings of the
//   moment, runs only with macros reversed, and then nothing is dropped
//   ahead; neither is it when the walk's checked macros put a second-chance
//   allowance in the settings (macros reversed) or the triangle-list output
//   does, since a contact on a surface group reads that allowance live;
// - the model, its tool and its groups are read to make working copies; the
//   walk changes only copies of its own (the level output's radius cut of
//   infeed 4 is made before the links are handed out and undone after they
//   end), and the surfaces, grids and boxes are not written during output;
// - the link curve's stepover and the reduction mode are set with the job.
// The drop made ahead writes no process-wide state either; the walk writes
// in its place what the drop in its turn would have left (linkAlongSurface).
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "geometry/primitives/primitives.h"
#include "links/output/link_output.h"
#include "links/output/link_pass.h"

struct LinkAhead;

// One link ahead and how far its drop has come.
struct AheadLink {
  static constexpr int kFree = 0;   // no thread has begun it
  static constexpr int kBegun = 1;  // a thread is dropping it
  static constexpr int kDone = 2;   // its drop is in `drop`
  static constexpr int kLeft = 3;   // it will not be dropped
  SurfaceLinkKey key{};
  const LinkAhead* table = nullptr;  // the links it was handed out with
  std::atomic<int> state{kFree};
  bool usable = false;  // the drop ran to its end (no exception)
  SurfaceLinkDrop drop{};
  // The messages the drop and its readying sent, in order, for the walk to
  // send when it takes the drop.
  std::vector<MsgHeld> messages;
};

struct LinkAhead {
  LinkParams params{};
  const ModelRec* model = nullptr;
  const LinkLayer* layer = nullptr;
  bool tentOn = false;
  ContactContext settings{};  // the settings of the drops: the clip pass off
  std::vector<std::unique_ptr<AheadLink>> links;
  std::size_t next = 0;  // links before it were taken or passed over
};

namespace {

bool sameBits(const Vec3d& a, const Vec3d& b) { return std::memcmp(&a, &b, sizeof(Vec3d)) == 0; }

bool sameKey(const SurfaceLinkKey& a, const SurfaceLinkKey& b) {
  if (a.form != b.form || a.vertexSamples != b.vertexSamples) return false;
  if (!sameBits(a.from, b.from) || !sameBits(a.target, b.target)) return false;
  // The point before the start and the point after the target shape only a
  // smooth curve.
  return a.form == 0 || (sameBits(a.prev, b.prev) && sameBits(a.direction, b.direction));
}

// Drops the link as linkAlongSurface does in its turn.  No message leaves
// here: whatever thread runs it, the walk sends the drop's messages in its
// turn (linkAheadTake).
void dropAhead(const LinkAhead& t, AheadLink* a) {
  const ParallelWorkAhead ahead;
  MsgHold hold;
  try {
    CurveRec* curve = linkSurfaceLinkCurve(a->key);
    if (curve == nullptr) return;
    double tent = 0;
    ModelRec* copy = linkSurfaceLinkCopy(t.tentOn, t.model, curve, &tent);
    if (copy == nullptr) {
      curveFree(curve);
      return;
    }
    // The walk makes its own curve and copy before it asks for the drop,
    // and sends their messages itself.
    hold.take();
    ContactContext settings = t.settings;
    settings.vertexSamples = a->key.vertexSamples;
    a->drop.dropped = linkSurfaceLinkDropped(*t.layer, &settings, copy, curve, &t.params, tent);
    if (a->drop.dropped != nullptr && !linkHolderChecks(copy, &t.params)) {
      a->drop.readyResult = linkSurfaceLinkReady(&settings, a->drop.dropped, &t.params, t.model);
      a->drop.readied = true;
    }
    a->messages = hold.take();
    modelFreeCopy(copy);
    curveFree(curve);
    a->usable = true;
  } catch (...) {
    a->usable = false;
  }
}

// Claims the link for the calling thread and drops it; false when another
// thread has claimed it (or it was left).
bool claimAndDrop(const LinkAhead& t, AheadLink* a) {
  int expected = AheadLink::kFree;
  if (!a->state.compare_exchange_strong(expected, AheadLink::kBegun, std::memory_order_acq_rel)) {
    return false;
  }
  dropAhead(t, a);
  a->state.store(AheadLink::kDone, std::memory_order_release);
  return true;
}

// The task of a link ahead.
void claimAndDropTask(void* link) {
  auto* a = static_cast<AheadLink*>(link);
  claimAndDrop(*a->table, a);
}

void freeDrop(AheadLink* a) {
  plineFree(a->drop.dropped);
  a->drop = SurfaceLinkDrop{};
  a->messages.clear();
}

// Whether the process-wide settings still let the links ahead stand in for
// links dropped in their turn.
bool settingsAllowAhead(const ContactContext& now) {
  return now.extraAllowanceOn == 0 && now.overrideOn == 0;
}

// Where the link output stands while the expected links are worked out.
struct Walk {
  Vec3d last{};
  Vec3d prev{};
  bool valid = false;
  bool newSection = false;

  void moveTo(const Vec3d& p, double prevStep) {
    if (valid) {
      if (!linkSameWithin(last, p, prevStep)) prev = last;
      last = p;
    } else {
      last = prev = p;
    }
    valid = true;
  }
};

// The links the paths are expected to make, appended to t's list as the
// facet output would make them (see linkOutputPath): a piece that starts
// near enough to where the tool stands is linked to along the surface.
// Special runs end the forecast (they draw and are never linked to along
// the surface).
void expectLinks(const LinkState& st, Pline* const* paths, int count, const LinkParams& params,
                 int vertexSamples, const LinkLayer& l, LinkAhead* t) {
  Walk w{st.lastPoint, st.prevPoint, st.lastValid != 0, st.newSection != 0};
  const double scale = jobLengthScale();
  bool firstLink = true;
  for (int k = 0; k < count; ++k) {
    const Pline* path = paths[k];
    if (path == nullptr) continue;
    const int n = path->count;
    const Vec3d* p = path->points;
    double nearDist = params.pathLinkMode == 0 ? 3 * params.trimLength
                      : w.newSection           ? 0
                                               : params.maxLinkDistance;
    int i = 0;
    while (i < n) {
      int s = i;
      for (;; ++s) {
        const int c = linkCodeAt(path, s);
        if (c == kPointSpecial) return;
        if ((c == kPointGap || c == kPointDropped) && s + 1 < n) continue;
        break;
      }
      if (plineIsRunEnd(path, s) != 0) {
        i = s + 1;
        continue;
      }
      const bool near = w.valid && ptDistance3d(&w.last, &p[s]) < nearDist / scale;
      w.newSection = false;
      if (near && !linkSameWithin(w.last, p[s], l.sameStartTol)) {
        auto a = std::make_unique<AheadLink>();
        const Vec3d direction = linkNextDistinctPoint(path, s + 1, p[s]);
        int form = 0;
        if (params.pathLinkMode >= 2 && !linkSameWithin(p[s], direction, kLinkSamePointTol)) {
          form = params.pathLinkMode == 3 ? 2 : 1;
        }
        // A direct link puts the vertex samples off when it ends.
        const int samples = form != 0 ? 1 : (firstLink ? vertexSamples : 0);
        a->key = SurfaceLinkKey{w.last, w.prev, p[s], direction, form, samples};
        t->links.push_back(std::move(a));
        firstLink = false;
      }
      w.moveTo(p[s], l.prevPointStep);
      int j = s + 1;
      for (; j < n && linkCodeAt(path, j) != kPointGap && linkCodeAt(path, j) != kPointSpecial;
           ++j) {
        if (l.skipsDroppedCuts && linkCodeAt(path, j) == kPointDropped) continue;
        w.moveTo(p[j], l.prevPointStep);
      }
      i = j;
      const bool noNear = params.verticalStepCount > 1 && params.feedJump == 1;
      nearDist = noNear || params.pathLinkMode == 0 ? 0 : params.maxLinkDistance;
    }
  }
}

}  // namespace

void linkDropLinksAhead(LinkOutput& out, Pline* const* paths, int count, const LinkParams* params,
                        const ModelRec* model) {
  linkDropLinksAheadEnd(out);
  if (!parallelInTaskTeam() || paths == nullptr || count < 2 || params == nullptr ||
      model == nullptr || model->kind == kModelKindTriangles) {
    return;
  }
  const MacroParams& macro = params->macro;
  if (linkMacroReverse() != 0 || params->macroReverse != 0 || params->infeedAlongPath != 0 ||
      macro.returnFlag != 0 || out.pendingTool > 0) {
    return;
  }
  ContactContext now;
  contactContextLoad(&now);
  if (!settingsAllowAhead(now)) return;
  const LinkPass lp = linkPassOf(out, model);
  auto t = std::make_unique<LinkAhead>();
  t->params = *params;
  t->model = model;
  t->layer = &lp.l;
  t->tentOn = out.surfaceLinkLift != 0;
  t->settings = now;
  t->settings.clipPass = 0;
  expectLinks(lp.s, paths, count, *params, now.vertexSamples, lp.l, t.get());
  if (t->links.size() < 2) return;
  out.ahead = t.release();
  ParallelTasksAhead tasks;
  for (const std::unique_ptr<AheadLink>& link : out.ahead->links) {
    link->table = out.ahead;
    tasks.add(claimAndDropTask, link.get());
  }
}

void linkDropLinksAheadEnd(LinkOutput& out) {
  LinkAhead* t = out.ahead;
  if (t == nullptr) return;
  for (const std::unique_ptr<AheadLink>& a : t->links) {
    int expected = AheadLink::kFree;
    a->state.compare_exchange_strong(expected, AheadLink::kLeft, std::memory_order_acq_rel);
  }
  // The tasks of the links ahead are the loop thread's children.
#pragma omp taskwait
  for (const std::unique_ptr<AheadLink>& a : t->links) freeDrop(a.get());
  delete t;
  out.ahead = nullptr;
}

bool linkAheadTake(LinkOutput& out, const SurfaceLinkKey& key, SurfaceLinkDrop* drop) {
  LinkAhead* t = out.ahead;
  if (t == nullptr) return false;
  ContactContext now;
  contactContextLoad(&now);
  if (!settingsAllowAhead(now)) return false;
  std::size_t k = t->next;
  while (k < t->links.size() && !sameKey(t->links[k]->key, key)) ++k;
  if (k == t->links.size()) return false;
  // The links passed over were not made as expected: none will be asked for.
  for (std::size_t m = t->next; m < k; ++m) {
    int expected = AheadLink::kFree;
    t->links[m]->state.compare_exchange_strong(expected, AheadLink::kLeft,
                                               std::memory_order_acq_rel);
  }
  t->next = k + 1;
  AheadLink* a = t->links[k].get();
  if (!claimAndDrop(*t, a)) {
    while (a->state.load(std::memory_order_acquire) != AheadLink::kDone) std::this_thread::yield();
  }
  if (!a->usable) {
    // Dropped in its turn, the link sends its own messages.
    freeDrop(a);
    return false;
  }
  msgSendHeld(a->messages);
  a->messages.clear();
  *drop = a->drop;
  a->drop = SurfaceLinkDrop{};
  return true;
}
