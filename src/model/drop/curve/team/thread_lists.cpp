/*
 * Allocates the drivers' counted int arrays and per-thread int lists with the C allocator, and
 * fills and searches them. A team's lists are made once by threadIntListsNew, filled through
 * threadIntListsAddUnique and released by threadIntListsFree. The unique add reads every other
 * thread's list, and its backward search can stop early only because each list is kept ascending.
 */
#include "model/drop/curve/team/thread_lists.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>

CountedArray* countedArrayNewInt(int n) {
  auto* a = static_cast<CountedArray*>(std::calloc(1, sizeof(CountedArray)));
  if (a == nullptr) return nullptr;
  const int count = std::max(n, 0);
  // Room for at least one int, so an n of 0 or less still gets a buffer while count stays 0.
  a->data = std::malloc(sizeof(int32_t) * static_cast<std::size_t>(std::max(count, 1)));
  if (a->data == nullptr) {
    std::free(a);
    return nullptr;
  }
  a->count = count;
  return a;
}

void countedArraySet(CountedArray* array, int i, int value) {
  assert(array != nullptr && i >= 0 && i < array->count);
  if (array == nullptr || i < 0 || i >= array->count) return;
  static_cast<int32_t*>(array->data)[i] = value;
}

// *index is written before the null check, so index itself must never be null. The strict
// comparison keeps the first of equal minima: {3, 1, 1} gives 1 with index 1.
int countedArrayMinIndex(const CountedArray* array, int* index) {
  *index = 0;
  if (array == nullptr || array->count <= 0) return 0;
  const auto* v = static_cast<const int32_t*>(array->data);
  int best = v[0];
  for (int i = 1; i < array->count; ++i) {
    if (v[i] < best) {
      best = v[i];
      *index = i;
    }
  }
  return best;
}

ThreadIntLists* threadIntListsNew(int n) {
  n = std::max(n, 1);
  auto* head = static_cast<ThreadIntLists*>(std::calloc(1, sizeof(ThreadIntLists)));
  if (head == nullptr) return nullptr;
  // A zeroed pointer array, so a list whose allocation fails below stays null.
  head->lists =
      static_cast<ThreadIntList**>(std::calloc(static_cast<std::size_t>(n), sizeof(void*)));
  if (head->lists == nullptr) {
    std::free(head);
    return nullptr;
  }
  head->capacity = head->count = n;
  for (int t = 0; t < n; ++t) {
    auto* list = static_cast<ThreadIntList*>(std::calloc(1, sizeof(ThreadIntList)));
    if (list == nullptr) continue;
    list->items = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kThreadIntListCapacity));
    if (list->items == nullptr) {
      std::free(list);
      continue;
    }
    list->capacity = kThreadIntListCapacity;
    head->lists[t] = list;
  }
  return head;
}

int threadIntListsFree(ThreadIntLists* head) {
  if (head == nullptr) return 0;
  for (int t = 0; t < head->count; ++t) {
    if (head->lists[t] != nullptr) std::free(head->lists[t]->items);
    std::free(head->lists[t]);
  }
  std::free(head->lists);
  std::free(head);
  return 1;
}

int threadIntListsAddUnique(ThreadIntLists* head, int thread, int value) {
  assert(head != nullptr && thread >= 0 && thread < head->count);
  if (head == nullptr || thread < 0 || thread >= head->count) return -1;
  for (int t = 0; t < head->count; ++t) {
    const ThreadIntList* other = head->lists[t];
    if (t == thread || other == nullptr) continue;
    // Each other list is searched from its end and left at its first item below value, which finds
    // value only because the lists are ascending. The thread's own list is not searched, so a
    // repeat within it is appended again.
    for (int k = other->count - 1; k >= 0 && other->items[k] >= value; --k) {
      if (other->items[k] == value) return 0;
    }
  }
  ThreadIntList* own = head->lists[thread];
  if (own == nullptr) return 1;
  if (own->count >= own->capacity) {
    // Above two thirds of INT_MAX, growing by half could pass INT_MAX; below it, 1000 grows to
    // 1500, then 2250.
    if (own->capacity > INT_MAX / 3 * 2) return 1;
    const int grown = own->capacity + std::max(own->capacity / 2, 1);
    void* p = std::realloc(own->items, sizeof(int32_t) * static_cast<std::size_t>(grown));
    if (p == nullptr) return 1;
    own->items = static_cast<int32_t*>(p);
    own->capacity = grown;
  }
  own->items[own->count++] = value;
  return 1;
}
