#include "cycles/profile/driver/lines_ahead.h"

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "boundaries/bnd_intervals.h"
#include "cycles/profile/driver/driver_setup.h"
#include "cycles/profile/paths/line_set.h"

namespace {

// States of a line made ahead.
constexpr int kAheadFree = 0;     // no thread has begun it
constexpr int kAheadBegun = 1;    // a thread drops it
constexpr int kAheadDone = 2;     // its drop is done
constexpr int kAheadGivenUp = 3;  // no thread is to begin it

// A path's first room: the drop takes what its samples need.
constexpr int kAheadPathCapacity = 64;

// Lines taken and missed since the counts were read.
int gTaken = 0;
int gMissed = 0;

// The bytes of the model record, its tool and its groups.
void modelBytes(const ModelRec* model, std::vector<unsigned char>* out) {
  const auto add = [out](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out->insert(out->end(), b, b + n);
  };
  out->clear();
  add(model, sizeof *model);
  if (model->tool != nullptr) add(model->tool, sizeof *model->tool);
  for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next) add(g, sizeof *g);
}

// A copy of the curve that steps as the curve does: the record with its own
// points, lengths and heights.  Null for a kind whose steps keep state in
// an extension, or without memory.
CurveRec* steppingCopy(const CurveRec* curve) {
  if (curve->ext != nullptr || curve->count < 1 || curve->points == nullptr ||
      (curve->kind != kCurveKindLineX && curve->kind != kCurveKindLineY &&
       curve->kind != kCurveKindPolyline)) {
    return nullptr;
  }
  CurveRec* copy = curveNewOwned(curve->count, curve->kind, curve->z != nullptr);
  if (copy == nullptr) return nullptr;
  Vec2d* points = copy->points;
  double* lengths = copy->lengths;
  double* z = copy->z;
  *copy = *curve;
  copy->points = points;
  copy->lengths = lengths;
  copy->z = z;
  copy->ownsPoints = 1;
  copy->next = nullptr;
  const auto n = static_cast<std::size_t>(curve->count);
  std::memcpy(points, curve->points, sizeof(Vec2d) * n);
  std::memcpy(lengths, curve->lengths, sizeof(double) * n);
  if (z != nullptr) std::memcpy(z, curve->z, sizeof(double) * n);
  return copy;
}

// Whether two curves lie on the same points with the same lengths and
// heights.
bool samePlace(const CurveRec* a, const CurveRec* b) {
  if (a->count != b->count || a->t0 != b->t0 || a->t1 != b->t1 ||
      (a->z == nullptr) != (b->z == nullptr)) {
    return false;
  }
  const auto n = static_cast<std::size_t>(a->count);
  return std::memcmp(a->points, b->points, sizeof(Vec2d) * n) == 0 &&
         std::memcmp(a->lengths, b->lengths, sizeof(double) * n) == 0 &&
         (a->z == nullptr || std::memcmp(a->z, b->z, sizeof(double) * n) == 0);
}

// Whether a boundary (or none) holds the given intervals.
bool sameIntervals(const BoundaryRec* b, const BoundaryRec& own, bool owned) {
  if (b == nullptr || b->segCount <= 0) return !owned;
  if (!owned || b->intervalCount != own.intervalCount) return false;
  return b->intervalCount == 0 ||
         std::memcmp(b->intervals, own.intervals, sizeof(BndPair) * own.intervalCount) == 0;
}

}  // namespace

struct AheadLine {
  const CurveRec* curve = nullptr;  // held by the LinesAhead's set
  BoundaryRec boundary{};           // the shared one with this line's intervals
  bool withBoundary = false;
  std::unique_ptr<ModelRec, ModelCopyFree> model;
  std::vector<unsigned char> inputs;  // the model's bytes when the line went out
  ContactContext loaded{};            // as loaded when the line went out
  ContactContext ctx{};               // the drop's
  PlinePtr path;
  std::vector<DropMoveDeviation> measured;
  std::vector<MsgHeld> messages;
  int result = 0;
  double seconds = 0.0;
  const LinesAhead* owner = nullptr;  // the lines it went out with
  std::atomic<int> state{kAheadFree};
};

std::unique_ptr<LinesAhead> LinesAhead::begin(const JobRecord& job, ModelRec* model,
                                              const CurveRec* curve, const BoundaryRec* boundary,
                                              double first, double last, double d,
                                              const LineSteps& next, Advance advance, int window) {
  CurveRecPtr look(steppingCopy(curve));
  if (!look) return nullptr;
  std::unique_ptr<LinesAhead> ahead(new LinesAhead(job, model, window));
  if (lineSetInit(&ahead->copies_, window) < 0) return nullptr;
  ahead->look_ = std::move(look);
  if (boundary != nullptr && boundary->segCount > 0) {
    ahead->lookBoundary_ = *boundary;
    ahead->lookBoundary_.next = nullptr;
    ahead->lookBoundary_.intervals = nullptr;
    ahead->lookBoundary_.intervalCount = 0;
    ahead->withBoundary_ = true;
  }
  ahead->first_ = first;
  ahead->last_ = last;
  ahead->d_ = d;
  ahead->steps_ = next;
  ahead->advance_ = std::move(advance);
  return ahead;
}

LinesAhead::LinesAhead(const JobRecord& job, ModelRec* model, int window)
    : job_(job), model_(model), window_(window) {}

LinesAhead::~LinesAhead() {
  giveUp();
  // The tasks of the lines begun hold them until they are done.
#pragma omp taskwait
  std::free(lookBoundary_.intervals);
  lineSetFree(&copies_);
  gTaken += taken_;
  gMissed += missed_;
}

bool LinesAhead::addLine() {
  const double d = d_;
  LineSteps& st = steps_;
  if (ended_ || !(d * st.p <= d * last_ + kLineStepTol)) return false;
  BoundaryRec* boundary = withBoundary_ ? &lookBoundary_ : nullptr;
  {
    // A step or intervals that fail end the lines ahead in silence: the
    // driver meets the failure in its turn and tells it there.
    MsgHold quiet;
    if (std::fabs(st.p - first_) >= kLineStepTol && curveStepOver(look_.get(), st.step) < 0) {
      return false;
    }
    if (boundary != nullptr && bndSetCurveIntervals(boundary, look_.get()) < 0) return false;
  }
  LineSet& set = copies_;
  if (lineSetAppendCurve(&set, look_.get(), boundary) < 0) return false;
  auto line = std::make_unique<AheadLine>();
  line->owner = this;
  line->curve = set.curves[set.count - 1];
  line->model.reset(modelCopy(model_));
  line->path.reset(plineNew(kAheadPathCapacity, 1));
  if (!line->model || !line->path) return false;
  modelBytes(model_, &line->inputs);
  line->model->guideCurve = const_cast<CurveRec*>(line->curve);
  line->model->boundaryChain = nullptr;
  if (boundary != nullptr) {
    line->boundary = *boundary;
    line->boundary.intervals = set.crossings[set.count - 1].points;
    line->boundary.intervalCount = set.crossings[set.count - 1].count;
    line->withBoundary = true;
    line->model->boundaryChain = &line->boundary;
  }
  advance_(look_.get(), &st);
  lines_.push_back(std::move(line));
  return true;
}

void LinesAhead::drop(AheadLine* line) const {
  MsgHold hold;
  line->ctx = line->loaded;
  const auto start = std::chrono::steady_clock::now();
  // Without a precision the reduction takes no figures: none are made.
  line->result = contactDropAlongCurveMeasured(&line->ctx, line->model.get(), line->path.get(),
                                               job_.precision > 0.0 ? &line->measured : nullptr);
  line->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  line->messages = hold.take();
  line->state.store(kAheadDone, std::memory_order_release);
}

std::size_t LinesAhead::addLines() {
  const std::size_t from = lines_.size();
  while (lines_.size() - next_ < static_cast<std::size_t>(window_)) {
    if (!addLine()) {
      ended_ = true;
      break;
    }
  }
  if (lines_.size() == from) return from;
  // The context each drop starts from, as the driver loads it in the line's
  // turn.
  profLevelContactSwitches(job_, 1);
  for (std::size_t k = from; k < lines_.size(); ++k) {
    std::memset(static_cast<void*>(&lines_[k]->loaded), 0, sizeof(ContactContext));
    contactContextLoad(&lines_[k]->loaded);
  }
  profLevelContactSwitches(job_, 0);
  return from;
}

void LinesAhead::topUp() {
  if (ended_) return;
  const std::size_t from = addLines();
  if (lines_.size() == from) return;
  ParallelTasksAhead tasks;
  for (std::size_t k = from; k < lines_.size(); ++k) {
    tasks.add(dropTask, lines_[k].get());
  }
}

void LinesAhead::goOn(const LineSteps& next) {
  if (givenUp_) return;
  steps_ = next;
  ended_ = false;
}

void LinesAhead::makeHere() {
  if (!ended_) addLines();
}

void LinesAhead::dropHere() {
  for (std::size_t k = next_; k < lines_.size(); ++k) {
    if (claim(lines_[k].get())) {
      const ParallelWorkAhead work;
      drop(lines_[k].get());
    }
  }
}

bool LinesAhead::claim(AheadLine* line) {
  int expected = kAheadFree;
  return line->state.compare_exchange_strong(expected, kAheadBegun);
}

void LinesAhead::dropTask(void* ahead) {
  auto* line = static_cast<AheadLine*>(ahead);
  if (claim(line)) {
    const ParallelTaskAlone alone;
    const ParallelWorkAhead work;
    line->owner->drop(line);
  }
}

void LinesAhead::release(AheadLine* line) {
  line->model.reset();
  line->path.reset();
  line->inputs = std::vector<unsigned char>();
  line->measured = std::vector<DropMoveDeviation>();
  line->messages = std::vector<MsgHeld>();
}

void LinesAhead::giveUp() {
  ended_ = true;
  givenUp_ = true;
  for (std::size_t k = next_; k < lines_.size(); ++k) {
    int expected = kAheadFree;
    lines_[k]->state.compare_exchange_strong(expected, kAheadGivenUp);
  }
}

bool LinesAhead::take(const CurveRec* curve, const BoundaryRec* boundary,
                      const ContactContext& loaded, LineDropped* out) {
  // The line taken last is done with.
  if (next_ > 0) release(lines_[next_ - 1].get());
  if (givenUp_) return false;
  if (next_ >= lines_.size()) {
    // The copy ran out of lines before the driver did.
    ++missed_;
    giveUp();
    return false;
  }
  AheadLine* line = lines_[next_].get();
  std::vector<unsigned char> now;
  modelBytes(model_, &now);
  if (!samePlace(line->curve, curve) ||
      !sameIntervals(boundary, line->boundary, line->withBoundary) || now != line->inputs ||
      std::memcmp(static_cast<const void*>(&loaded), static_cast<const void*>(&line->loaded),
                  sizeof(ContactContext)) != 0) {
    ++missed_;
    giveUp();
    return false;
  }
  ++next_;
  if (claim(line)) {
    const ParallelTaskShare shared;
    drop(line);
  }
  // While another thread drops it, this thread drops the next lines no
  // thread has begun.
  for (std::size_t k = next_; line->state.load(std::memory_order_acquire) != kAheadDone;) {
    if (k < lines_.size() && claim(lines_[k].get())) {
      const ParallelTaskShare shared;
      drop(lines_[k].get());
    } else if (k < lines_.size()) {
      ++k;
    } else {
      std::this_thread::yield();
    }
  }
  // What the drop leaves behind goes to the driver's model and settings, as
  // its own drop would have left it.
  const ModelRec* copy = line->model.get();
  model_->maxStep = copy->maxStep;
  model_->slopeLimit = copy->slopeLimit;
  if (model_->tool != nullptr) *model_->tool = *copy->tool;
  contactDropSelectFacetModel(model_, loaded.keepTouch);
  msgSendHeld(line->messages);
  ++taken_;
  out->result = line->result;
  out->path = line->path.get();
  out->ctx = &line->ctx;
  out->measured = &line->measured;
  out->seconds = line->seconds;
  return true;
}

void seqLinesAheadCounts(int* taken, int* missed) {
  *taken = gTaken;
  *missed = gMissed;
  gTaken = 0;
  gMissed = 0;
}
