// The drops of the lines after the one a sequential driver is on.
//
// With a fixed stepover every position of a curve's lines is known before
// any of them is dropped: the lines after the current one can then be
// dropped while the driver filters, reduces, links and writes the current
// one.  A copy of the guide curve is stepped ahead as the driver will step
// the curve itself, and each line it reaches goes out as a task of the
// driver's task team, dropped on copies of its own of all that a drop reads
// or writes: the model record with its tool, the curve at that line (kind
// 'p' on the same points), the boundary with the line's inside intervals,
// the contact context and the path.  The messages of such a drop are held
// and sent when the driver takes the line.
// Where a line's place follows from the drop before it (the scallop
// infeed), the next line alone is made ahead (goOn) and the driver drops it
// on its own thread (makeHere, dropHere) while the line before goes out.
//
// The driver takes a line made ahead only when all that its drop read is
// what the driver's own drop would read in its turn: the curve's points,
// lengths and heights, the boundary's intervals, the model, tool and group
// records byte for byte, and the contact context loaded with the level's
// switches on.  Otherwise every line still ahead is given up and the driver
// drops the line itself; it may send the lines after it ahead again, on a
// new LinesAhead.  A drop does not depend on the thread or team that runs
// it, so the lines are those of a run on one thread.
//
// Threads: all but the drops runs on the loop thread of the driver's task
// team.  A drop runs on whichever thread takes its task, alone and as work
// ahead of its turn (ParallelTaskAlone, ParallelWorkAhead: it writes no
// process-wide state), and its task ends in an order the loop thread follows
// (ParallelTasksAhead); a line that no thread has begun when the driver
// reaches it, or while it waits for one, is dropped on the loop thread with
// its samples shared as tasks.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "boundaries/records/boundary_rec.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/paths/line_set.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "model/mesh/model.h"

// Where the next line of a curve lies: its position p, the stepover s of
// the lines and the step from the line before (which differs from s for a
// shortened last line).
struct LineSteps {
  double p = 0.0;
  double s = 0.0;
  double step = 0.0;
  bool shortened = false;
};

// A line's drop as the driver takes it; its parts live until the next take
// or the end of the LinesAhead.
struct LineDropped {
  int result = 0;
  Pline* path = nullptr;
  ContactContext* ctx = nullptr;
  const std::vector<DropMoveDeviation>* measured = nullptr;
  double seconds = 0.0;  // the time of the drop
};

struct AheadLine;

class LinesAhead {
 public:
  // Moves steps on past the line at steps->p, as the driver does; the curve
  // stepped ahead stands at that line.
  using Advance = std::function<void(const CurveRec* stepped, LineSteps* steps)>;

  // Lines ahead on a curve of kind 'x', 'y' or 'p' (without a kind
  // extension), from the line after the one the driver is on: curve and
  // boundary stand at that line, next tells where the next one lies.  The
  // lines stay within last (d: the direction of the steps), and at most
  // window of them are made ahead at once.  Null when the curve cannot go
  // ahead (another kind, or no memory).  Loop thread of a task team.
  static std::unique_ptr<LinesAhead> begin(const JobRecord& job, ModelRec* model,
                                           const CurveRec* curve, const BoundaryRec* boundary,
                                           double first, double last, double d,
                                           const LineSteps& next, Advance advance, int window);
  // Gives up the lines no thread has begun and waits for the others.
  ~LinesAhead();
  LinesAhead(const LinesAhead&) = delete;
  LinesAhead& operator=(const LinesAhead&) = delete;

  // Sends lines out until window of them are ahead.  Loop thread.
  void topUp();

  // For a line whose place follows from the drop before it (the scallop
  // infeed): the next line lies at next (the curve stepped ahead stands at
  // the line made last), and it is made ahead from there.  Nothing once the
  // lines were given up.  Loop thread.
  void goOn(const LineSteps& next);

  // Makes the lines up to window ahead as topUp does, each on its copies
  // and with its context, but hands none out: dropHere drops them.  Loop
  // thread.
  void makeHere();
  // Drops the lines made ahead that no thread has begun on the calling
  // thread, as work ahead of its turn whose samples go to the team as tasks
  // (while a step of the loop runs beside it, ParallelStepBeside).  Loop
  // thread.
  void dropHere();

  // The drop of the line the driver is on, once it is done, when the line
  // was made ahead on the inputs the driver's own drop would have now (the
  // curve and boundary as they stand, the context the driver loaded); its
  // held messages are sent first.  False when the driver is to drop the line
  // itself.  Loop thread.
  bool take(const CurveRec* curve, const BoundaryRec* boundary, const ContactContext& loaded,
            LineDropped* out);

  // Whether the lines ahead were given up (the driver drops the rest).
  bool givenUp() const { return givenUp_; }

  // Lines taken, and lines given up or made on inputs that were not the
  // driver's (for the tests and the benchmarks).
  int taken() const { return taken_; }
  int missed() const { return missed_; }

 private:
  LinesAhead(const JobRecord& job, ModelRec* model, int window);
  // Adds the next line of the stepped copy; false at the end of the lines.
  bool addLine();
  // Adds lines until window of them are ahead, each with the context its
  // drop starts from; the first one added (the count before when none).
  std::size_t addLines();
  // Drops line on the calling thread.
  void drop(AheadLine* line) const;
  // Whether the calling thread is the first to begin line's drop.
  static bool claim(AheadLine* line);
  // The task of a line ahead: drops it unless a thread has begun it.
  static void dropTask(void* line);
  // Stops making lines ahead and gives up the lines not yet taken.
  void giveUp();
  // Frees what the taken line held but its state, which its task reads.
  static void release(AheadLine* line);

  const JobRecord& job_;
  ModelRec* model_;
  int window_;
  CurveRecPtr look_;            // the curve stepped ahead
  BoundaryRec lookBoundary_{};  // the boundary with the intervals of look_
  bool withBoundary_ = false;
  LineSet copies_{0, 0, nullptr, nullptr};  // the lines' curves and intervals
  double first_ = 0.0;
  double last_ = 0.0;
  double d_ = 1.0;
  LineSteps steps_;
  Advance advance_;
  bool ended_ = false;    // no more lines go out
  bool givenUp_ = false;  // no more lines are taken
  std::vector<std::unique_ptr<AheadLine>> lines_;
  std::size_t next_ = 0;  // the line the driver takes next
  int taken_ = 0;
  int missed_ = 0;
};

// The number of lines of a sequential driver's curve taken ahead and missed
// since the counts were last read, summed over the run's curves (for the
// tests and the benchmarks).  Cycle thread.
void seqLinesAheadCounts(int* taken, int* missed);
