/*
 * Implements the store's list operations on the global pktContourStore. Every operation first maps
 * its PktList value through listOf, which gives null outside 0..13, so such a value fails like an
 * unknown list. A list's block of kPktListCapacity headers is allocated by pktListOpen and
 * released only by pktListClear or the destructor. Entries fill positions 0..count-1, and each
 * owns a malloc'ed element array made by copyElements and released with free. Open must come
 * before insert, because insert refuses a list without a block.
 */
#include "cycles/pocket/contours/contour_store.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// Static storage, so every list starts with count 0 and a null block.
PktContourStore pktContourStore{};

namespace {

// In index order.
const char* const kListNames[kPktListCount] = {
    "MAIN", "GKT",    "SPAN",    "INSEL",    "REST",     "INPUT",  "ORIG",
    "TEMP", "CLAMPS", "CUT_GKT", "CUT_SPAN", "CUT_BACK", "POCKET", "SEC"};

// Range check on the raw integer: static_cast<PktList>(14) or -1 gives null.
PktContourList* listOf(PktList id) {
  const int index = static_cast<int>(id);
  return index < 0 || index >= kPktListCount ? nullptr : &pktContourStore.lists[index];
}

// Only the arrays are freed and nulled; the headers stay in the block but are never read once
// count is 0. Callers reach this only with a non-null block.
void freeEntries(PktContourList* list) {
  for (int i = 0; i < list->count; ++i) {
    std::free(list->block[i].elements);
    list->block[i].elements = nullptr;
  }
  list->count = 0;
}

// Resolves -1 to the last entry; -1 when the position names no entry.
int entryAt(const PktContourList* list, int position) {
  // For example, with count 3 position -1 gives 2; with count 0 it gives -1 and is refused.
  if (position == -1) position = list->count - 1;
  return position >= 0 && position < list->count ? position : -1;
}

// A copy of header's elements in a new array (null for none); false when the
// count is out of range or memory runs out.
bool copyElements(const PktElement* elements, const PktContour* header, PktElement** out) {
  *out = nullptr;
  const int n = header->elementCount;
  // A positive count needs an array; a count of 0 gives a null copy even when elements is null.
  if (n < 0 || n > kPktMaxElements || (n > 0 && elements == nullptr)) return false;
  if (n == 0) return true;
  *out = static_cast<PktElement*>(std::malloc(sizeof(PktElement) * static_cast<size_t>(n)));
  if (*out == nullptr) return false;
  std::memcpy(*out, elements, sizeof(PktElement) * static_cast<size_t>(n));
  return true;
}

}  // namespace

// delete[] on a list that was never opened deletes null.
PktContourStore::~PktContourStore() {
  for (PktContourList& list : lists) {
    if (list.block != nullptr) freeEntries(&list);
    delete[] list.block;
    list.block = nullptr;
  }
}

int pktListIndex(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kPktListCount; ++i) {
    if (std::strcmp(name, kListNames[i]) == 0) return i;
  }
  return -1;
}

const char* pktListName(PktList id) {
  const int index = static_cast<int>(id);
  return index < 0 || index >= kPktListCount ? "" : kListNames[index];
}

int pktListOpen(PktList id) {
  PktContourList* list = listOf(id);
  if (list == nullptr) return 0;
  // Only the first open allocates; a reopen keeps the block and just frees the entries.
  if (list->block == nullptr) {
    // Left uncleared: the store reads no header at or past the count, and
    // clearing the whole block would touch every page of it for the few
    // headers a run fills.
    static_assert(std::is_trivial_v<PktContour>);
    list->block = new (std::nothrow) PktContour[kPktListCapacity];
    if (list->block == nullptr) return 0;
    list->count = 0;
    return 1;
  }
  freeEntries(list);
  return 1;
}

int pktListClear(PktList id) {
  PktContourList* list = listOf(id);
  if (list == nullptr) return 0;
  if (list->block != nullptr) freeEntries(list);
  delete[] list->block;
  list->block = nullptr;
  list->count = 0;
  return 1;
}

int pktListRemove(PktList id, int position) {
  PktContourList* list = listOf(id);
  if (list == nullptr || list->count == 0 || position >= list->count) return 0;
  // Any negative position means the last entry here, not only -1 as in entryAt.
  if (position < 0) position = list->count - 1;
  std::free(list->block[position].elements);
  // Headers move by value with their element pointers, so ownership of each array moves with its
  // entry.
  for (int i = position + 1; i < list->count; ++i) list->block[i - 1] = list->block[i];
  --list->count;
  // Clears the freed slot so it keeps no second pointer to an array now owned by the moved entry.
  list->block[list->count] = PktContour{};
  return 1;
}

int pktListRemoveAll(PktList id) {
  PktContourList* list = listOf(id);
  if (list == nullptr) return 0;
  while (list->count > 0) pktListRemove(id, list->count - 1);
  return 1;
}

int pktListGet(PktList id, PktElement* buffer, int capacity, PktContour* header, int position) {
  const PktContourList* list = listOf(id);
  if (list == nullptr) return -1;
  const int at = entryAt(list, position);
  if (at < 0) return -1;
  const PktContour& entry = list->block[at];
  // The capacity is checked before anything is written, so a refusal leaves header and buffer
  // untouched.
  if (entry.elementCount > capacity) return -1;
  *header = entry;
  if (entry.elementCount > 0) {
    std::memcpy(buffer, entry.elements,
                sizeof(PktElement) * static_cast<size_t>(entry.elementCount));
  }
  return at;
}

int pktListGetHeader(PktList id, PktContour* header, int position) {
  const PktContourList* list = listOf(id);
  if (list == nullptr) return -1;
  const int at = entryAt(list, position);
  if (at < 0) return -1;
  *header = list->block[at];
  return at;
}

int pktListSetHeader(PktList id, const PktContour* header, int position) {
  PktContourList* list = listOf(id);
  if (list == nullptr) return -1;
  const int at = entryAt(list, position);
  if (at < 0) return -1;
  // The entry owns its array: a header from elsewhere would leak it or free
  // another entry's.
  assert(header->elements == list->block[at].elements &&
         header->elementCount == list->block[at].elementCount);
  list->block[at] = *header;
  return at;
}

int pktListSetLevel(PktList id, int level, int position) {
  PktContourList* list = listOf(id);
  if (list == nullptr) return -1;
  const int at = entryAt(list, position);
  if (at < 0) return -1;
  list->block[at].level = static_cast<int16_t>(level);
  return at;
}

int pktListMaxLevel(PktList id) {
  const PktContourList* list = listOf(id);
  if (list == nullptr) return -1;
  // Starting at 0 turns an empty list or all-negative levels into 0. Unassigned entries (level
  // 1000) count, so levels {-1, 1000, 2} give 1000.
  int level = 0;
  for (int i = 0; i < list->count; ++i) {
    if (list->block[i].level > level) level = list->block[i].level;
  }
  return level;
}

int pktListCount(PktList id) {
  const PktContourList* list = listOf(id);
  return list == nullptr ? 0 : list->count;
}

int pktListInsert(PktList id, const PktElement* elements, const PktContour* header, int position) {
  PktContourList* list = listOf(id);
  // A full list or a list with no block is refused before anything is allocated.
  if (list == nullptr || list->block == nullptr || list->count >= kPktListCapacity) return 0;
  if (position == -1) position = list->count;
  if (position < 0 || position > list->count) return 0;
  PktElement* copy = nullptr;
  // The copy is made before count changes, so a failed copy leaves the list as it was.
  if (!copyElements(elements, header, &copy)) return 0;
  // The new entry goes to the end and is swapped down to its place.
  int at = list->count++;
  list->block[at] = *header;
  list->block[at].elements = copy;
  for (; at > position; --at) {
    const PktContour swap = list->block[at - 1];
    list->block[at - 1] = list->block[at];
    list->block[at] = swap;
  }
  return 1;
}

int pktListReplace(PktList id, const PktElement* elements, const PktContour* header, int position) {
  PktContourList* list = listOf(id);
  if (list == nullptr) return 0;
  const int at = entryAt(list, position);
  if (at < 0) return 0;
  PktElement* copy = nullptr;
  if (!copyElements(elements, header, &copy)) return 0;
  // The old array is freed only after the copy succeeded, so a refused replace keeps the entry
  // intact, even when elements points into that old array.
  std::free(list->block[at].elements);
  list->block[at] = *header;
  list->block[at].elements = copy;
  return 1;
}
