// Checks of a profile run that keep its moves out of the air beside the part
// and out of the part itself: made once the model and the boundaries are
// loaded, before the first path.  Cycle thread only.
#pragma once

#include "boundaries/records/boundary_rec.h"
#include "model/mesh/model.h"

// Message of an outer boundary whose box does not meet the model's box in
// plan view ("<file>: boundary <number in the file>"): nothing of the part
// lies inside it, its paths would be cut in the air at the model's bottom.
// The job is refused.
inline constexpr int kMsgBoundaryBesideModel = 348;
// Message of a retract plane below the part where the tool moves: a
// retract "up" to it from a cut above it would go down into the part, a
// rapid move across at its height would run through the part.  The job is
// refused; the value is "*SICHEBENE <plane> below <height>".
inline constexpr int kMsgRetractPlaneThroughPart = 316;
// Warning of a retract plane below the top of the part but above the part
// wherever the tool moves: the run goes on.
inline constexpr int kMsgRetractPlaneBelowPart = 319;

// Refuses (message kMsgBoundaryBesideModel for the first such boundary) a
// chain with an outer boundary whose box does not meet the model's box in
// plan view; file names the boundary file.  1 when every outer boundary
// meets the model, -1 when the job is refused.
int profCheckBoundariesMeetModel(const BoundaryRec* chain, const ModelRec& model, const char* file);

// Refuses (message kMsgRetractPlaneThroughPart) a job whose retract plane
// lies below the part where the tool may move: the box around its outer
// boundaries (the model's box without them), grown by the tool's radius in
// plan view, where every cut, retract and rapid move of the run lies.  The
// part's height there is the highest corner of a part surface item (clip
// surfaces aside) whose plan box meets it, plus the tool's radius, as the
// model's box holds it; a taller part elsewhere is left to the warning
// (profWarnRetractPlaneBelowPart).  1, or -1 when the job is refused.
// Lengths are internal; the value is printed in the job's units.
int profCheckRetractPlane(const ModelRec& model, const BoundaryRec* chain, double safetyPlane);

// Warns (kMsgRetractPlaneBelowPart) when the retract plane lies below the
// model's top.
void profWarnRetractPlaneBelowPart(const ModelRec& model, double safetyPlane);
