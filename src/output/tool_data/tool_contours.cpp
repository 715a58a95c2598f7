/*
 * Reads a kFY contour file into the four item lists of a ToolContours and writes one list back as
 * kFY text lines. The reader walks the element stream while tracking block depth. A "Contour"
 * object at depth 0 names the next block, opening that block picks the list by name, and each
 * first-level move element goes through addElement into toolContourStart, toolContourLine or the
 * arc calls. A list takes lines and arcs only after its start item has allocated storage, and it
 * grows by kToolContourGrowth items at a time. toolWriteContour emits an oContour header, one line
 * per item and the closing braces on the last item.
 */
#include "output/tool_data/tool_contours.h"

#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "formats/kfy/kfy_file.h"
#include "formats/kfy/kfy_points.h"
#include "formats/kfy/kfy_scanner.h"
#include "output/output_emitters.h"

namespace {

// The number at the start of text (C locale, leading blanks skipped), 0 when
// there is none: the reading of a coordinate field.
double fieldNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // std::from_chars does not accept a leading '+', so it is skipped here first.
  if (*text == '+') ++text;
  double v = 0;
  // The result is ignored: with no number at the start, v stays 0, and parsing stops at the first
  // non-number character, so "12.5abc" reads 12.5.
  std::from_chars(text, text + std::strlen(text), v);
  return v;
}

void append(ToolContourList* list, const ToolContourItem& item) {
  // An empty list has no storage yet, so a line or arc given before a start item is dropped.
  if (list->count == 0) return;
  if (list->count >= list->capacity) {
    // Example: count 32 and capacity 32 give a new 64-item array holding the 32 copied items. If
    // that allocation fails, the list is left as it was and the item is lost.
    const int32_t grown = list->capacity + kToolContourGrowth;
    std::unique_ptr<ToolContourItem[]> items(new (std::nothrow) ToolContourItem[grown]);
    if (!items) return;
    for (int32_t i = 0; i < list->count; ++i) items[i] = list->items[i];
    list->items = std::move(items);
    list->capacity = grown;
  }
  list->items[list->count++] = item;
}

void clearList(ToolContourList* list) {
  list->items.reset();
  list->count = 0;
  list->capacity = 0;
}

// An unknown name gives nullptr: the block's elements are still read but go nowhere.
ToolContourList* listByName(ToolContours* c, const std::string& name) {
  if (strEqualsNoCase(name, "Tool")) return &c->tool;
  if (strEqualsNoCase(name, "Extrusion")) return &c->extrusion;
  if (strEqualsNoCase(name, "Holder")) return &c->holder;
  if (strEqualsNoCase(name, "Head")) return &c->head;
  return nullptr;
}

// One move element of a selected block.
void addElement(const KfyElementCoords& xy, const char* name, ToolContourList* list) {
  // All three points are read for each element: p1 is the end point, p0 the start point and p2 the
  // arc centre.
  const double x = fieldNumber(xy.p1.x), y = fieldNumber(xy.p1.y);
  const double x0 = fieldNumber(xy.p0.x), y0 = fieldNumber(xy.p0.y);
  const double cx = fieldNumber(xy.p2.x), cy = fieldNumber(xy.p2.y);
  if (std::strcmp(name, "M") == 0) {
    toolContourStart(x, y, list);
  } else if (std::strcmp(name, "L") == 0) {
    // A line or arc that opens an empty list first places the start item at the element's p0.
    if (list->count == 0) toolContourStart(x0, y0, list);
    toolContourLine(x, y, list);
  } else if (std::strcmp(name, "A") == 0) {
    if (list->count == 0) toolContourStart(x0, y0, list);
    // The first character of the coordinate set's name picks the direction: '-' is clockwise,
    // anything else counter-clockwise.
    if (xy.name[0] == '-') {
      toolContourArcCw(x, y, cx, cy, list);
    } else {
      toolContourArcCcw(x, y, cx, cy, list);
    }
  }
}

std::string toolContoursNum(double v) {
  char buf[kNumTextSize];
  return numFormat(buf, v);
}

}  // namespace

void toolReadContourFile(const char* path, ToolContours* contours) {
  if (contours == nullptr) return;
  // Earlier contents are released, not abandoned.
  toolContoursClear(contours);
  if (path == nullptr) return;
  KfyHeader header;
  FILE* file = kfyOpenFile(path, &header);
  if (file == nullptr) return;
  KfyElementCoords coords;
  // The coordinate set is set up once, outside the loop, so each element's fields build on those
  // of the elements before it.
  kfyElementCoordsInit(&coords, nullptr, nullptr, nullptr);
  int depth = 0;
  std::string name;
  ToolContourList* list = nullptr;
  KfyElement element;
  while (kfyReadElement(file, &element) == 1) {
    switch (element.kind) {
      case kKfyObject:
        if (std::strcmp(element.name, "Contour") == 0) {
          // Only a "Contour" at the top level names a block. A null text gives an empty name,
          // which matches no list.
          if (depth == 0) name = element.text != nullptr ? element.text : "";
        } else if (depth == 1) {
          // Coordinates are read even when no list is selected, so the running values still follow
          // every first-level element; deeper elements are ignored.
          kfyElementCoordsRead(&coords, &element);
          if (list != nullptr) addElement(coords, element.name, list);
        }
        break;
      case kKfyBlockOpen:
        // The list is chosen only when depth goes from 0 to 1, using the name of the last
        // top-level "Contour".
        if (depth++ == 0) list = listByName(contours, name);
        break;
      case kKfyBlockClose:
        // The depth > 0 test keeps a stray close from driving depth negative. Back at depth 0, the
        // name and list are reset, so a block with no "Contour" before it selects nothing.
        if (depth > 0 && --depth == 0) {
          name.clear();
          list = nullptr;
        }
        break;
      default:
        break;
    }
  }
  kfyElementClear(&element);
  kfyCloseFile(file);
  kfyHeaderFree(&header);
}

void toolContourStart(double x, double y, ToolContourList* list) {
  // A start goes only on an empty list. It replaces any earlier storage with a fresh
  // kToolContourGrowth-item array.
  if (list == nullptr || list->count != 0) return;
  std::unique_ptr<ToolContourItem[]> items(new (std::nothrow) ToolContourItem[kToolContourGrowth]);
  if (!items) return;
  list->items = std::move(items);
  list->capacity = kToolContourGrowth;
  list->items[0] = {kToolContourStart, x, y, 0, 0};
  list->count = 1;
}

void toolContourLine(double x, double y, ToolContourList* list) {
  if (list != nullptr) append(list, {kToolContourLine, x, y, 0, 0});
}

void toolContourArcCw(double x, double y, double cx, double cy, ToolContourList* list) {
  if (list != nullptr) append(list, {kToolContourArcCw, x, y, cx, cy});
}

void toolContourArcCcw(double x, double y, double cx, double cy, ToolContourList* list) {
  if (list != nullptr) append(list, {kToolContourArcCcw, x, y, cx, cy});
}

void toolContoursClear(ToolContours* contours) {
  if (contours == nullptr) return;
  clearList(&contours->tool);
  clearList(&contours->extrusion);
  clearList(&contours->holder);
  clearList(&contours->head);
}

void toolWriteContour(CycleDescriptor* ctx, const char* prefix, const ToolContourList* list) {
  // A lone start item describes no outline, so lists with fewer than two items write nothing.
  if (list == nullptr || list->count < 2) return;
  const std::string pre = prefix != nullptr ? prefix : "";
  outSendVariableText(ctx, (pre + "oContour( )  {").c_str());
  for (int32_t i = 0; i < list->count; ++i) {
    const ToolContourItem& it = list->items[i];
    // The closing "  }" goes on the last item's line, so the block ends without a separate line.
    const char* close = i == list->count - 1 ? "  }" : "";
    std::string line;
    switch (it.kind) {
      case kToolContourStart:
        line = pre + " oM( x[/" + toolContoursNum(it.x) + "] y[/" + toolContoursNum(it.y) + "] )";
        break;
      case kToolContourLine:
        line = pre + " oL( x[/" + toolContoursNum(it.x) + "] y[/" + toolContoursNum(it.y) + "] )" +
               close;
        break;
      case kToolContourArcCw:
      case kToolContourArcCcw:
        // Arcs write the direction sign and the end and centre values, as in "<pre> oA( o[-]
        // x[/x/cx] y[/y/cy] )".
        line = pre + " oA( o[" + (it.kind == kToolContourArcCw ? "-" : "+") + "] x[/" +
               toolContoursNum(it.x) + "/" + toolContoursNum(it.cx) + "] y[/" +
               toolContoursNum(it.y) + "/" + toolContoursNum(it.cy) + "] )" + close;
        break;
      default:
        // An item of unknown kind produces no line at all.
        continue;
    }
    outSendVariableText(ctx, line.c_str());
  }
}
