// Items binned by where a ball of one radius finds their face case.
//
// A ball dropped at (x, y) touches the plane of a triangle at q = c + r n
// (c its centre, r its radius, n the plane's unit normal pointing down), and
// the face case holds when q lies in the triangle.  The plan part of q is (x
// + r n.x, y + r n.y), whatever the height: so the face case can hold only
// where (x, y) lies in the triangle's plan box moved by -r (n.x, n.y).  On a
// dense mesh a point lies in few such moved boxes, while several thousand
// items lie within the ball's reach.  The bins list each item by the centre
// of its moved box, so the items whose face case may hold at a point are
// read from the bins about it.
//
// Threads: built on the cycle thread, only read during the drops.
#pragma once

#include <cstdint>
#include <vector>

#include "model/mesh/model_rec.h"

struct BallFaceBins {
  double radius;  // the ball's radius the boxes were moved for
  double x0, y0;  // the corner of bin (0, 0)
  double size;    // the side of a bin
  int32_t rows;
  int32_t cols;
  // rows x cols + 1 offsets (row-major) into items: bin b holds the items
  // start[b] .. start[b + 1] - 1, ascending.
  int32_t* start;
  int32_t* items;
  // At least the largest half extent in x or y of a binned item's box.
  double maxHalf;
  // The largest magnitude of a coordinate of the items' corners: the scale
  // of the rounding the slack of a query covers.
  double scale;
  int32_t apartCount;
  int32_t* apart;  // the items not binned (box not finite, or large), ascending
};

// The bins of count items (facets when facets is not null, else the
// triangles of tris; each item of one triangle) with the given corners,
// spread over the box boxMin, boxMax (the items' box: items beyond it only
// crowd its border bins), for a ball of the given radius.  Null when count is not positive, the
// radius is not a positive finite number, an item has more than one triangle, too many items would
// be listed apart, or memory runs out.  Free with ballFaceBinsFree.
BallFaceBins* ballFaceBinsBuild(int count, FacetArray facets, const TriList* tris,
                                const Vec3d* minCorners, const Vec3d* maxCorners,
                                const Vec3d& boxMin, const Vec3d& boxMax, double radius);

// Frees the bins.  Null allowed.
void ballFaceBinsFree(BallFaceBins* bins);

// The items with an index of at most last whose face case may hold for the
// ball of the bins at (x, y), in ascending order, in *items (resized to their
// number): every item whose face case holds there is among them.  False,
// with *items untouched, when x or y is not finite.
bool ballFaceBinsNear(const BallFaceBins* bins, double x, double y, int last,
                      std::vector<int32_t>* items);
