// Macro-avoidance trim layer: sits in front of the link output of the
// model's kind.  Every path is split into pieces of one move class (normal
// cutting points, special points), and one piece is held back.  Before the
// held piece goes on, its end and the next piece's start are shortened
// where the retract or approach macro built there would touch the model,
// and, for pieces that are linked directly, until the link between them is
// free (found by bisection).  The emitter sees each piece one call later
// than it arrives, with the parameter block of its own arrival.
//
// Pass protocol, as the link output's: linkTrimStartNewSection before a
// group of paths, linkTrimOutputPath per path, linkTrimFinishOutput at the
// end of a pass (it emits the held piece).  linkTrimReset at every run
// start.
//
// Threads: process-wide state, cycle thread only.
#pragma once

#include "geometry/pline/pline.h"
#include "geometry/primitives/vec.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// Capacity of the held piece when it is made.
inline constexpr int kTrimHeldCapacity = 1000;
// Capacity of the path a link is dropped into for its test.
inline constexpr int kTrimLinkDropCapacity = 500;
// The bisection of a blocked link stops when its bounds lie this close.
inline constexpr double kTrimBisectStop = 0.01;
// A link samples at most this many tolerances apart.
inline constexpr double kTrimLinkStepTols = 50.0;
// Growth of the tool (in tolerances) for the test of a smooth link; with
// returning macros, the larger one.
inline constexpr double kTrimSmoothGrowTols = 1.0;
inline constexpr double kTrimReturnGrowTols = 5.0;

// The state that carries from piece to piece.
struct TrimState {
  Pline* held;            // the piece kept back (null before the first piece of a pass)
  LinkParams heldParams;  // the block in force when the held piece arrived
  int newSection;         // the next near test is that of a new section (never near)
  int pendingTool;        // tool of a change to come; above 0: no piece is near
};

// The trim mode: 1 while *MACRO_AVOIDANCE asks for the trim layer.
void linkSetTrimMode(int mode);
int linkTrimMode();

// Frees the held piece and puts the state and the trim mode to their values
// at load.  Called at the start of every run.
void linkTrimReset();

// newSection := 1, then the section start of the model kind's link output.
void linkTrimStartNewSection(ModelRec* model);

// A tool change to come: no piece counts as near until the link output has
// written it (then the state forgets it too).
void linkTrimSetPendingTool(int tool);

// Splits path (its parameters become 3D arc lengths) into pieces of one
// class and passes each to the trim step.  The result of the last piece
// (0 or more, the emitter's negative result, which stops the path), or -1
// when a piece cannot be copied.
int linkTrimOutputPath(Pline* path, LinkParams* params, ModelRec* model);

// Emits the held piece (its end trimmed; a piece trimmed away leaves the
// pass without a retract) and ends the pass with the link output's finish.
// Its result, or the held piece's failure.
int linkTrimFinishOutput(LinkParams* params, ModelRec* model);

// The state, for tests.
const TrimState& linkTrimState();

// What the layer did since linkTrimReset (for the benchmark): pieces taken,
// those joined to the piece before by a direct link (the others go through
// the retract plane), and links cut back by bisection.
struct TrimCounts {
  long pieces;
  long nearLinks;
  long bisected;
};
TrimCounts linkTrimCounts();

// ---- Parts of the layer (exposed for tests) ----------------------------------

// Shortens path by x at its end (atEnd) or start: 0 when x reaches over the
// whole path (path unchanged), 1 done (parameters become arc lengths again
// after a start cut), -1 when the cut point cannot be placed.  The
// parameters must be 3D arc lengths from 0.
int plineTrimByLength(double x, int atEnd, Pline* path);

// The point at arc length x from the end (fromEnd) or the start, and the
// path point before it seen from that end (the next one when that lies on
// the point).  0, or -1 when x exceeds the length or no such point exists.
int plinePointFromEnd(double x, int fromEnd, const Pline* path, Vec3d* point, Vec3d* before);

// Shortens the path where the macro the link output would build there
// (an approach at the start, a retract at the end) is not free: by the
// macro's forward extent.  1 nothing trimmed (also for macro kinds 0, 6, 7,
// 8 and 20, no macro, or a cut that cannot be placed), the result of
// plineTrimByLength otherwise; 0 for a path of fewer than two points.
int linkTrimEnds(Pline* path, const LinkParams* params, ModelRec* model, int atEnd);
