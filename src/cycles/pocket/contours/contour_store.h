// The pocket cycle's process-wide store of contours: fourteen named lists,
// each a count and a block of kPktListCapacity contour headers.
//
// Callers address a list by its PktList enumerator (a name from outside, such
// as a rest source, is looked up once with pktListIndex) and a contour by its
// position in the list; a position of -1 means the last entry.  Every entry
// owns its element array: insert and replace copy the caller's elements in,
// remove and clear free them, and get copies them out into the caller's
// buffer.  No entry holds more than kPktMaxElements elements.  A value
// outside the enumeration makes every operation fail as an unknown list does.
//
// Threads: not thread-safe; the pocket cycle runs on one thread.  The store
// lives as long as the process and frees what it still holds at exit.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"

inline constexpr int kPktListCount = 14;
inline constexpr int kPktListCapacity = 12000;

// The lists, in store order; each keeps its name (pktListName) for messages,
// files and look-up from outside.
enum class PktList : int {
  Main,     // "MAIN": the walls of the current level
  Gkt,      // "GKT"
  Span,     // "SPAN": the rings of the level
  Insel,    // "INSEL": islands
  Rest,     // "REST": the reference rest list
  Input,    // "INPUT": the contours as read
  Orig,     // "ORIG"
  Temp,     // "TEMP"
  Clamps,   // "CLAMPS"
  CutGkt,   // "CUT_GKT"
  CutSpan,  // "CUT_SPAN"
  CutBack,  // "CUT_BACK"
  Pocket,   // "POCKET": the rest regions, cut region by region
  Sec,      // "SEC"
};

// One named list: its count and its block of kPktListCapacity headers (null
// until the list is opened).
struct PktContourList {
  int count;
  PktContour* block;
};

// The fourteen lists, indexed by pktListIndex.  The destructor frees what
// the lists still hold when the process ends.
struct PktContourStore {
  PktContourList lists[kPktListCount];
  ~PktContourStore();
};

extern PktContourStore pktContourStore;

// 0..13 for the names MAIN, GKT, SPAN, INSEL, REST, INPUT, ORIG, TEMP,
// CLAMPS, CUT_GKT, CUT_SPAN, CUT_BACK, POCKET, SEC (the enumerators' order);
// -1 for any other name (also null).
int pktListIndex(const char* name);
// The list's name; "" for a value outside the enumeration.
const char* pktListName(PktList id);

// Empties the list, freeing the element arrays of the entries still in it,
// and allocates its block when it has none (an existing block is kept).  1,
// or 0 when the block cannot be allocated or the list is unknown.
int pktListOpen(PktList id);
// Frees every entry and the block: count 0, no block.  1 (0 unknown list).
int pktListClear(PktList id);
// Frees the entry at the position (negative: the last) and moves the later
// entries down one place.  1; 0 when the position is beyond the last entry,
// the list is empty or the list is unknown.
int pktListRemove(PktList id, int position);
// Removes every entry, the block kept.  1 (0 unknown list).
int pktListRemoveAll(PktList id);

// Copies the header at the position (-1 the last) into header and its
// elements into buffer, which holds capacity elements.  The header's element
// pointer is the entry's own array, to be passed back unchanged to
// pktListSetHeader.  Returns the position read; -1 when the position is out
// of range (also in an empty list), the list is unknown or the contour has
// more elements than capacity (nothing copied then).
int pktListGet(PktList id, PktElement* buffer, int capacity, PktContour* header, int position);
// The header only; the position read or -1.
int pktListGetHeader(PktList id, PktContour* header, int position);
// Overwrites the header at the position with header, whose element pointer
// and count must be those of the entry (a header got from it).  The position
// or -1.
int pktListSetHeader(PktList id, const PktContour* header, int position);
// Sets the level field only; the position or -1.
int pktListSetLevel(PktList id, int level, int position);
// The largest level of the list, 0 when it is empty or every level is
// negative; -1 for an unknown list.
int pktListMaxLevel(PktList id);
// The number of contours; 0 for an unknown list.
int pktListCount(PktList id);

// Inserts a new entry made of header with a copy of its elementCount
// elements (its element pointer replaced by the copy) at the position
// (0..count; -1 appends), moving the later entries up.  1; 0 when the
// position is out of range, the list is full or has no block, the element
// count is negative or above kPktMaxElements, memory runs out or the name is
// unknown.  A refused insert changes and allocates nothing.
int pktListInsert(PktList id, const PktElement* elements, const PktContour* header, int position);
// As insert, but overwrites the entry at the position (0..count - 1, -1 the
// last) and frees its previous element array.  1, or 0 (nothing changed).
int pktListReplace(PktList id, const PktElement* elements, const PktContour* header, int position);
