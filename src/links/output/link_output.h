// Link output: turns the ordered paths of a pass into tool moves.  Each path
// is cut into pieces at gaps; a piece ends with a retract macro and the next
// one starts with an approach macro, the two joined by a link move that
// either runs along the surface (near pieces) or goes up to the safety
// plane, across and down (far pieces).  The cutting moves of the pieces go
// in between.
//
// Every move leaves through the move hooks (links/output/move_hooks.h):
// first lowered by the tool's tip offset, then mapped into NC coordinates
// when the working frame is active.  Link markers, feed switches, tool
// changes and display points go straight to the output adapter.
//
// Facet models and triangle lists (kind 3) each have an output of their
// own, run by the same code with a state of its own (a pass on one kind
// leaves the other's state as it was).  The triangle-list output differs in
// these points: tool drops use the projection engine; a piece is near only
// by the link-mode check (link mode 0 links every piece through the retract
// plane); a direct link tries the smooth curve, then the straight line, each
// accepted only when its drop stays within half a sample step of the curve,
// and else goes through the retract plane; a retract is made as soon as the
// piece before has ended; a helix approach whose circle touches the model
// becomes a ramp; a pass that ends with the tool at the safety plane writes
// no final move.  A pending tool change is written in the next link through
// the retract plane by either output.
//
// Pass protocol: linkResetState before the first path of a pass,
// linkStartNewSection before a group of paths (a level), linkOutputPath per
// path, linkFinishOutput at the end of the pass.  Each takes the LinkOutput
// the caller owns and the model, whose kind picks the output.
//
// Threads: a LinkOutput is unsynchronised; the link output runs on the
// cycle thread after the parallel regions of a level.  Inside a task team
// (base/parallel_team.h) the direct links along the surface that a run of
// paths is expected to make can be dropped ahead, as tasks the team's other
// threads take while the paths go out; a link takes such a drop only when
// everything its own drop depends on is the same to the bit, so the moves
// are those of the link dropped in its turn.
#pragma once

#include "geometry/pline/pline.h"
#include "geometry/primitives/vec.h"
#include "links/macros/macro_rec.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// The state one output carries from path to path and from pass to pass.
struct LinkState {
  Vec3d lastPoint;  // last point reached, internal coordinates, before the tip offset
  Vec3d prevPoint;  // last point before lastPoint 0.001 or more away from it
  int lastValid;
  int connectionPending;    // the next retract-plane link writes the connection marker
  int newSection;           // the next path's first piece is never near
  int sectionFirstLink;     // the first retract-plane link of a section is still to come
  int pendingRetract;       // a piece ended with cutting moves; its retract is to be made
  Vec3d pathEnd;            // where the last piece ended
  Vec3d prevEnd;            // the point before pathEnd (direction of the retract)
  MacroParams storedMacro;  // macro settings in force when the last piece ended
  int lastTag;
  int macroTag;
  Vec3d linkTarget;  // direction point of the last link target
  Vec3d firstPoint;  // first point of the last path that had one
  Vec3d secondPoint;
  int firstValid;
};

struct LinkAhead;

// The link output of a run: the state of each model kind's output and what
// the run sets for both.  A value-initialised record is the state at load.
struct LinkOutput {
  LinkState facets{};
  LinkState triangles{};
  int pendingTool = -1;        // tool whose change the next retract-plane link writes; <= 0 none
  int surfaceLinkLift = 0;     // direct links of the facet output keep a tent over the surface
  LinkAhead* ahead = nullptr;  // direct links dropped ahead (linkDropLinksAhead), or none
};

// Results of the link output.
inline constexpr int kLinkMoveFailed = -3;      // a move hook failed
inline constexpr int kLinkDropFailed = -4;      // a tool drop along a link line failed
inline constexpr int kLinkStartColliding = -5;  // the first link of a pass starts in collision

// Message of a first link that starts in collision.
inline constexpr int kMsgStartInCollision = 5502;

// The output of the run, which the installed emitters and the trim layer
// use.  Cycle thread.
LinkOutput& linkRunOutput();

// Puts the run's output to its value at load; the short links' extra-step
// flag goes back to 1 as well.  Called at the start of every run.
void linkStateLoad();

// Starts a pass on both outputs: no last point, no pending retract, no first
// point, no new section, connection marker pending.  Returns
// frameToolAxisDiffers().
int linkResetState(LinkOutput& out);
// The next path of the model's output starts a new section; returns 1.
int linkStartNewSection(LinkOutput& out, const ModelRec* model);
// The macro settings the pending retract of the model's output is built with.
void macroParamsStore(LinkOutput& out, const ModelRec* model, const MacroParams& macro);
// The state of the model's output.
const LinkState& linkStateOf(const LinkOutput& out, const ModelRec* model);

// Emits one path through the output of the model's kind.  1 when at least
// one piece or special piece was handled, 0 when the path held no usable
// point, negative on failure (kLinkMoveFailed, kLinkDropFailed,
// kLinkStartColliding).
int linkOutputPath(LinkOutput& out, Pline* path, LinkParams* params, ModelRec* model);

// Ends a pass of the model's output: the pending retract macro, the final
// retract to the safety plane; then no pending retract and no last point.
// 0 or kLinkMoveFailed / kLinkDropFailed.
int linkFinishOutput(LinkOutput& out, LinkParams* params, ModelRec* model);

// On the loop thread of a task team, with the facet output: works out, from
// where the output stands, the direct links along the surface that paths
// (count of them, in their order) will make when they go out through
// linkOutputPath with params and model, and hands their drops to the team
// as tasks.  Does nothing outside a task team, for triangle lists, with
// reversed macros, an infeed along the path, return macros or a pending
// tool change, under the second-chance allowance or a tool override, or
// when fewer than two links are expected.  Links already ahead are ended
// first.  params and model must not change until linkDropLinksAheadEnd.
void linkDropLinksAhead(LinkOutput& out, Pline* const* paths, int count, const LinkParams* params,
                        const ModelRec* model);
// Ends the links ahead: those no thread has begun are left undone, the
// others are waited for, and every drop not taken is freed.
void linkDropLinksAheadEnd(LinkOutput& out);
