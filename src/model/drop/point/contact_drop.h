// Contact of the tool at one xy position: the highest height that a tool
// shape reaches when it is lowered onto a set of facets or triangles, with the
// contact point and the contact kind; the candidate selection that keeps the
// walk short; the point entries used outside the drop along a curve.  The
// filters that the samples of a drop along a curve apply (curve preselection,
// footprint and slope tests, the second chance) are in contact_sample.h.
//
// Heights are those of the tool's centre point (tip z plus corner radius).
// The position argument of every drop is in/out: its x and y are the drop
// point, its z the height reached so far; only contacts that raise it count.
// The lowest reach of a tool at height h is h - radius (ball), h (flat),
// h - corner radius (torus), h + length (cone frustum), h (others).
//
// Results of a drop: 0 nothing touched (and the context does not keep
// untouched points); 1 touched, or untouched but kept; 2 touched, and at some
// point of the walk a face contact raised the height to a value inside the
// context's [z floor, z top].
//
// Walk order and reproducibility: surfaces are stored highest top z first and
// index lists ascend, so the full walk stops at the first surface that lies
// wholly below the lowest reach.  The candidate walk visits the reachable
// surfaces by a height bound, highest first, ties by ascending index, and
// stops at the first bound below the current height.  Neither order depends on
// the bucket grid: a grid cell only narrows the surfaces whose boxes are
// tested, so any grid over the same surfaces gives the same heights.
//
// Taper cone: while the context's taper is on, every box test widens the tool
// radius by the cone growth and the candidate walk is not used (its bounds
// know nothing of the cone), so both engines and both walks offer the cone to
// every surface it can reach.
//
// Threads: the engines and point entries run on many threads at once; each
// call works on its own context and the caller's position, reads the model,
// and keeps its candidate scratch in per-thread storage.  They allocate
// nothing per call.
#pragma once

#include <cstdint>

#include "model/contact/contact_settings.h"
#include "model/drop/point/candidate_list.h"
#include "model/mesh/model.h"

// ---- Engines ---------------------------------------------------------------------

// The surface that decided the calling thread's last candidate walk of a ball
// or torus (-1 when none) and, in *surfaces, the facets or triangles it
// belongs to.  The walks offer it first when it lies in their cell: it only
// decides how soon a walk settles, never its result.
int contactWalkLastSurface(const void** surfaces);

// Makes index of surfaces the surface the calling thread's next walk offers
// first (a surface near the position, such as the one a nearby drop touched,
// settles the walk soonest).
void contactWalkStartFrom(const void* surfaces, int index);

// Facet engine on ctx's facet selection.  indices/count: the surfaces to
// walk (a grid cell or a preselection, ascending); a null indices walks all
// ctx->facetCount facets.  startZ: the tool z placed in every contact test
// (above every surface).  *kind is set to 0 first, then to the kind of the
// last contact that raised the height.  *contact is written on a contact, or
// with the lowest reach at (x, y) when nothing was touched and the context
// keeps untouched points.  May rebuild ctx's cone from tool when it is stale,
// and raises position->z by the offset model's probe for ball tools.
int contactDropOnFacetSet(ContactContext* ctx, Vec3d* position, double startZ,
                          const ToolShape* tool, const int* indices, int count, Vec3d* contact,
                          int* kind);

// Triangle engine, the same on ctx's triangle list (nothing without one).  A
// cone frustum that touched nothing gives 0 even when untouched points are
// kept.
int contactDropOnTriangleSet(ContactContext* ctx, Vec3d* position, double startZ,
                             const ToolShape* tool, const int* indices, int count, Vec3d* contact,
                             int* kind);

// The full walks (box tests, then the contact of each surface, stopping at the
// first surface wholly below the lowest reach).  Same arguments and results as
// the engines; boxes may have null corners (then every surface is tested).
int contactScanFacets(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                      double startZ, const ToolShape* tool, const int* indices, int count,
                      Vec3d* contact, int* kind);
int contactScanTriangles(const ContactContext* ctx, const FacetBoxSet* boxes, Vec3d* position,
                         double startZ, const ToolShape* tool, const int* indices, int count,
                         Vec3d* contact, int* kind);

// The candidate walks over a list made by contactCandidatesAt (complete).
int contactScanCandidates(const ContactContext* ctx, const CandidateList* list, Vec3d* position,
                          double startZ, const ToolShape* tool, Vec3d* contact, int* kind);
int contactScanTriCandidates(const ContactContext* ctx, const CandidateList* list, Vec3d* position,
                             double startZ, const ToolShape* tool, Vec3d* contact, int* kind);

// ---- Wrappers and point entries ----------------------------------------------------

// Sets ctx's selection to the model's surfaces (corners, candidate list,
// facets, count, triangle list; no 45-degree extents) and drops tool at
// position through the model grid's cell: the facet engine for kind 4, the
// triangle engine otherwise.  Start z = the model tool's radius + the box's
// max z + 1.
int contactDropOnModelSurface(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                              Vec3d* position, Vec3d* contact, int* kind);

// The engine of the model's kind (facets: contactDropOnFacetSet, else
// contactDropOnTriangleSet) on ctx's selection over indices/count: when the
// selection is the model's surfaces and indices is the model grid's cell of
// the position (modelGridCellItems), with what the grid holds for the cell
// (its order for the tool, the items' planes, its bins), which leaves every
// outcome the same.  For the samples of a drop along a curve.
int contactDropOnModelCell(ContactContext* ctx, const ModelRec* model, const ToolShape* tool,
                           Vec3d* position, double startZ, const int* indices, int count,
                           Vec3d* contact, int* kind);

// The same on one surface group (its grid, corners and surfaces, no candidate
// list); the cone is marked stale when the taper is on.  Start z = the
// group tool's radius + the group box's max z + 1.
int contactDropOnGroupSurface(ContactContext* ctx, const SurfaceGroup* group, const ToolShape* tool,
                              Vec3d* position, Vec3d* contact, int* kind);

// Point entries (fresh contexts from the contact settings; any thread).
// contactDropAtPoint: the model's tool on the model, then each group's own
// tool on that group; position->z is raised by every step; the result and
// contact are those of the last group that touched (kind > 0), else the
// model's; *kind is the model-level kind.
int contactDropAtPoint(const ModelRec* model, Vec3d* position, Vec3d* contact, int* kind);
// The same with the given tool everywhere.
int contactDropShapeAtPoint(const ModelRec* model, const ToolShape* tool, Vec3d* position,
                            Vec3d* contact, int* kind);
// The group's tool on one group.
int contactDropOnGroup(const SurfaceGroup* group, Vec3d* position, Vec3d* contact, int* kind);

// ---- Lists and boxes -------------------------------------------------------------

// A list with room for capacity entries (at least 1), complete, count 0,
// last position and index -1.  Null on failure.  Free with contactListFree.
CandidateList* contactListNew(int capacity);
// The model's list (the profile cycle makes it with 3000 entries); its
// presence only switches candidate lists on.
CandidateList* modelCandidateListNew(int capacity);
void contactListFree(CandidateList* list);

void contactBoxSetClear(FacetBoxSet* boxes);
void contactBoxSetInit(FacetBoxSet* boxes, const Vec3d* minCorners, const Vec3d* maxCorners,
                       const double* diagMin, const double* diagMax);

// Fills list with the surfaces of indices (all count surfaces when null) that
// tool (radius R, no cone) can reach at position, each with its height bound:
// ball max z + sqrt(R^2 - d^2), flat max z, torus max z + sqrt(rc^2 - f^2)
// (f = d - (R - rc); + rc when f < 0.00001), d the xy distance of position
// from the surface's box.  Other tool types collect nothing.  Sorted by
// bound, highest first, ties by index.  Returns the count, or -1 when more
// surfaces are reachable than the list holds (complete 0).
int contactCandidatesAt(const FacetBoxSet* boxes, CandidateList* list, const int* indices,
                        int count, const ToolShape* tool, const Vec3d* position);

// The start probe of ball tools: a point (flat tool of radius 0) dropped from
// startZ onto the offset model's facets at position (its grid cell, or all)
// raises position->z.  ctx supplies the taper cone.
void contactOffsetModelStart(const ContactContext* ctx, Vec3d* position,
                             const OffsetModel* offsetModel, double startZ);
