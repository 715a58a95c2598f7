// The pocket cycle's contour records: the line and arc element and the
// header of a closed contour.
//
// A contour is a header and a contiguous array of elements.  Element end
// points are read through the element accessors (elements/element_geometry.h),
// never from fixed fields: an arc keeps its centre first, a line its start.
#pragma once

#include <cstdint>

#include "geometry/primitives/vec.h"

// Element types; any other value is no element (element operations give 0).
inline constexpr int kPktLine = 1;
inline constexpr int kPktArc = 2;

// Edge tags of elements.
inline constexpr int kPktTagWall = 0;      // a wall of the pocket
inline constexpr int kPktTagOpen = -1;     // the pocket is open there
inline constexpr int kPktTagOpenBnd = -2;  // open, and lies on a boundary

// The largest element count of a contour anywhere in the pocket cycle: the
// store refuses larger contours and the element buffers hold this many.
inline constexpr int kPktMaxElements = 50000;

// One line or arc.
struct PktElement {
  int32_t type;       // kPktLine, kPktArc
  int32_t tag;        // edge tag; ring-linking code keeps contour or ring numbers here
  Vec2d p0;           // line: start; arc: centre
  Vec2d p1;           // line: end; arc: start
  Vec2d p2;           // arc: end
  double radius;      // arc radius
  int32_t direction;  // arc: +1 counter-clockwise, -1 clockwise
};

inline bool pktIsLine(const PktElement* e) { return e->type == kPktLine; }
inline bool pktIsArc(const PktElement* e) { return e->type == kPktArc; }
// Where an element starts and ends in its running direction.
inline Vec2d pktStartOf(const PktElement* e) { return pktIsLine(e) ? e->p0 : e->p1; }
inline Vec2d pktEndOf(const PktElement* e) { return pktIsLine(e) ? e->p1 : e->p2; }

// A line from a to b with the tag.
inline PktElement pktLineElement(const Vec2d& a, const Vec2d& b, int tag) {
  PktElement e{};
  e.type = kPktLine;
  e.tag = tag;
  e.p0 = a;
  e.p1 = b;
  return e;
}

// An arc about centre from a to b with the radius, direction (+1
// counter-clockwise, -1 clockwise) and tag.
inline PktElement pktArcElement(const Vec2d& centre, const Vec2d& a, const Vec2d& b, double radius,
                                int direction, int tag) {
  PktElement e{};
  e.type = kPktArc;
  e.tag = tag;
  e.p0 = centre;
  e.p1 = a;
  e.p2 = b;
  e.radius = radius;
  e.direction = direction;
  return e;
}

// The header of one contour.
struct PktContour {
  uint8_t orientation;   // 1 counter-clockwise, 0 clockwise
  uint8_t side;          // 1 when outer contours run counter-clockwise; equal to
                         // orientation for an outer contour, different for an island
  int16_t level;         // nesting level; 1000 while unassigned
  int32_t elementCount;  // number of elements
  PktElement* elements;  // the element array, owned by the store entry
  double topZ;           // top of the contour's z range
  double bottomZ;        // bottom of the z range
  int16_t parent;        // position of the enclosing contour in the same list, -1 none
  int16_t stock;         // 1 for a stock contour
  double allowance;      // the contour's own allowance
  int16_t groupMark;     // the "pocket" flag as read; in POCKET the group number
};
