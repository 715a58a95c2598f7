/*
 * Reads a kFY geometry file or clamp file element by element and turns each Contour object into a
 * stored contour. Block opens and closes track the nesting depth and the value store's scopes.
 * Values read in a block fill a ContourValues that is reset to defaults taken from pktSettings at
 * each block open. Lines and arcs that sit directly inside the contour's block are collected; when
 * a block close returns to the contour's depth, storeContour cleans the elements, reverses them if
 * asked, merges line pieces and inserts them with a header giving side, stock and z range. Reading
 * also changes pktSettings, the number precision and geometryStartGiven.
 */
#include "cycles/pocket/job/geometry_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/input_files.h"
#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/param_checks.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "formats/kfy/kfy_file.h"
#include "formats/kfy/kfy_reader.h"
#include "formats/settings/param_list.h"
#include "output/output_emitters.h"
#include "output/output_record.h"

namespace {

using GeometryReaderText = std::optional<std::string>;

// Both the gap between joined ends and a joint's distance from the merged line must be within
// this.
constexpr double kMergeTolerance = 1e-7;
constexpr int kPktCodeBadGeometryFile = 3025;
constexpr int kRecPrecision = 108;
// Contours of exactly this many lines enclose nothing.
constexpr int kTwoLines = 2;

// Reset at each pktReadGeometry and set when a point in the file supplies the start.
int geometryStartGiven = 0;

// Whether line b goes on in the direction of line a, its joint lying on
// the line from a's start to b's end: only such pieces make one line.
bool continuesStraight(const PktElement& a, const PktElement& b) {
  // off is the distance of a's end from the line running from a.p0 to b.p1 (the cross product
  // divided by the length); along is the dot product of the two directions. For example, a
  // (0,0)-(1,0) and b (1,0)-(2,0) give off 0 and along 1, so the result is true; with b
  // (1,0)-(0.5,0), along is -0.5, so the result is false.
  const double dx = b.p1.x - a.p0.x;
  const double dy = b.p1.y - a.p0.y;
  const double length = std::hypot(dx, dy);
  // When the outer ends coincide there is no line to measure against.
  if (length <= kMergeTolerance) return false;
  const double off = std::fabs(dx * (a.p1.y - a.p0.y) - dy * (a.p1.x - a.p0.x)) / length;
  const double along =
      (a.p1.x - a.p0.x) * (b.p1.x - b.p0.x) + (a.p1.y - a.p0.y) * (b.p1.y - b.p0.y);
  return off <= kMergeTolerance && along > 0.0;
}

double geometryReaderNumber(const char* text) {
  char* end = nullptr;
  const double v = strToDoubleC(text, &end);
  // Text that does not start with a number reads as 0.
  return end != text ? v : 0.0;
}

// The values that give a contour its allowance and z range.
bool isContourNumber(const char* name) {
  return std::strcmp(name, "planeAllowance") == 0 || std::strcmp(name, "depth") == 0 ||
         std::strcmp(name, "surface") == 0;
}

// The values one contour collects while it is read.
struct ContourValues {
  double allowance = 0.0;
  double depth = 0.0;
  double surface = 0.0;
  int side = 0;
  int stock = 0;
  int pocket = 0;
  int reverse = 0;
};

ContourValues contourDefaults() {
  const PktSettings& s = pktSettings;
  ContourValues v;
  v.allowance = s.planeAllowance;
  // Depth is reduced by depthOffset and clamped at zero: depth 5 with offset 7 gives 0.
  v.depth = std::max(0.0, s.depth - s.depthOffset);
  v.surface = s.surface;
  return v;
}

struct FileCloser {
  void operator()(FILE* f) const { kfyCloseFile(f); }
};
struct StoreFreer {
  void operator()(KfyValueStore* s) const { kfyStoreFree(s); }
};

// Stores one finished contour; false when the store refuses it.
bool storeContour(std::vector<PktElement>& elements, const ContourValues& v, PktList list,
                  int clampsFlag, double referenceOffset) {
  const PktSettings& s = pktSettings;
  int n = static_cast<int>(elements.size());
  // Cleaning runs before the two-line test and the merge, so both of them see the cleaned count.
  n = pktCleanContour(elements.data(), n);
  if (v.reverse) pktReverseContour(elements.data(), n);
  // The caller is told this contour was stored, so it is skipped without an error.
  if (n == kTwoLines && pktIsLine(&elements[0]) && pktIsLine(&elements[1])) return true;
  n = pktMergeLinePieces(elements.data(), n);
  PktContour header{};
  header.orientation = 1;
  // Only leftOfContour (1) gives side 1; rightOfContour and no side both give 0.
  header.side = v.side == 1 ? 1 : 0;
  // Clamp contours get level 0 and input contours get level 1.
  header.level = static_cast<int16_t>(clampsFlag ? 0 : 1);
  header.elementCount = n;
  // For example, reference offset 3, surface 10, surfaceOffset 0 and depth 5 give topZ 13 and
  // bottomZ 8.
  header.topZ = referenceOffset + v.surface + s.surfaceOffset;
  header.bottomZ = header.topZ - v.depth;
  header.parent = 1;
  header.stock = static_cast<int16_t>(v.stock);
  header.allowance = v.allowance;
  header.groupMark = static_cast<int16_t>(v.pocket);
  return pktListInsert(list, elements.data(), &header, -1) == 1;
}

}  // namespace

double pktToolReferenceOffset(const CycleDescriptor* ctx) {
  const GeometryReaderText ref = ctx != nullptr ? cyc3dParam(ctx, "toolReference") : std::nullopt;
  // Any value other than center, or no value at all, gives no shift.
  if (!ref || *ref != "center") return 0.0;
  // A ball mill shifts by half its diameter, so diameter 6 gives 3; a radius mill shifts by its
  // corner radius; any other tool gives 0.
  if (pktSettings.toolType == kPktBallMill) return pktSettings.toolDiameter / 2.0;
  if (pktSettings.toolType == kPktRadiusMill) return pktSettings.cornerRadius;
  return 0.0;
}

int pktMergeLinePieces(PktElement* elements, int n) {
  if (n < 2) return n;
  // Compacts the array in place: out counts the kept elements, and a merge only extends the end of
  // the last kept line, so a run of pieces becomes one line and each later piece is tested against
  // that grown line. The first element is always kept, and the last is never joined to the first.
  int out = 1;
  for (int i = 1; i < n; ++i) {
    PktElement& prev = elements[out - 1];
    const PktElement& e = elements[i];
    if (pktIsLine(&prev) && pktIsLine(&e) && prev.tag == e.tag &&
        std::fabs(prev.p1.x - e.p0.x) <= kMergeTolerance &&
        std::fabs(prev.p1.y - e.p0.y) <= kMergeTolerance && continuesStraight(prev, e)) {
      prev.p1 = e.p1;
      continue;
    }
    elements[out++] = e;
  }
  return out;
}

int pktGeometryStartGiven() { return geometryStartGiven; }

int pktReadGeometry(CycleDescriptor* ctx, int clampsFlag) {
  PktSettings& s = pktSettings;
  // Reset first, so a read that finds no start point reports 0 even after an earlier read found
  // one.
  geometryStartGiven = 0;
  const double referenceOffset = pktToolReferenceOffset(ctx);
  PktList list = clampsFlag ? PktList::Clamps : PktList::Input;
  // Only the input list is opened here; clamp contours go into the clamps list as it stands.
  if (!clampsFlag && pktListOpen(PktList::Input) != 1) {
    outSendError(ctx, "103");
    return 0;
  }
  std::string file = clampsFlag ? s.clampFile : s.geometryFile;
  if (file.empty()) {
    outSendError(ctx, "5");
    return 0;
  }
  // Names from the settings may use either separator.
  std::replace(file.begin(), file.end(), '\\', '/');
  KfyHeader header;
  // FileCloser closes the file on every return. The header is freed at once because nothing later
  // reads it.
  std::unique_ptr<FILE, FileCloser> in(kfyOpenFile(file.c_str(), &header));
  kfyHeaderFree(&header);
  if (!in) {
    // A file that opens but whose header is not that of a kFY file (another
    // kind of file, a damaged or newer one) says so: "7", not "6".
    const bool opens =
        file == kKfyStdinName || fileUnreadableReason(kfyExpandHome(file.c_str()).c_str()).empty();
    outSendError(ctx, ((opens ? "7,(" : "6,(") + file + ")").c_str());
    return 0;
  }
  std::unique_ptr<KfyValueStore, StoreFreer> store(kfyStoreNew());
  if (!store) {
    outSendError(ctx, "4");
    return 0;
  }
  // The store is seeded with the cycle's surface and depth parameters when they are given.
  for (const char* key : {"surface", "depth"}) {
    if (const GeometryReaderText v = cyc3dParam(ctx, key))
      kfyStoreSet(store.get(), key, v->c_str());
  }
  const GeometryReaderText curX = cyc3dParam(ctx, "currentX");
  const GeometryReaderText curY = cyc3dParam(ctx, "currentY");
  // The current point, as text, is passed to each element's coordinate reading. It then moves to
  // the end of each element, or to each point.
  std::string pointX = curX ? *curX : "";
  std::string pointY = curY ? *curY : "";
  // Clip values count only when stock is on, when the strategy lies from kPktOutsideInDirect to
  // kPktOpenPocket, or when evaluateRest is set.
  const bool clipRead = s.stock != kPktStockNone ||
                        (s.strategy >= kPktOutsideInDirect && s.strategy <= kPktOpenPocket) ||
                        s.evaluateRest != 0;

  ContourValues values = contourDefaults();
  std::vector<PktElement> elements;
  int depth = 0;
  int contourDepth = 0;
  bool inContour = false;
  bool dropContour = false;
  int edge = 0;
  KfyElement el;
  int result = 1;
  // result becomes 0 on any refusal, which ends the loop.
  while (result == 1 && kfyReadElement(in.get(), &el) == 1) {
    const char* name = el.name != nullptr ? el.name : "";
    const char* text = el.text != nullptr ? el.text : "";
    if (el.kind == kKfyBlockOpen) {
      ++depth;
      kfyStorePushScope(store.get());
      // Every block open restarts the contour values, so a contour keeps only the values read
      // since the last block opened.
      values = contourDefaults();
      continue;
    }
    if (el.kind == kKfyBlockClose) {
      --depth;
      kfyStorePopScope(store.get());
      // The contour ends when a block close brings the depth back to the level of its Contour
      // object. The elements are kept until the next Contour clears them.
      if (inContour && depth == contourDepth) {
        inContour = false;
        if (!dropContour && !storeContour(elements, values, list, clampsFlag, referenceOffset)) {
          outSendError(ctx, "103");
          result = 0;
        }
      }
      continue;
    }
    if (el.kind == kKfyValue) {
      // A bad allowance, depth or surface stops the whole read.
      if (isContourNumber(name) &&
          !pktCheckGeometryValue(file.c_str(), name, geometryReaderNumber(text))) {
        result = 0;
        break;
      }
      if (std::strcmp(name, "precision") == 0) {
        // A precision given to the cycle takes priority. Otherwise the file's value sets the
        // number precision, is recorded with runtime origin and is sent as a status record.
        if (!cyc3dParam(ctx, "precision")) {
          numSetPrecision(static_cast<int>(geometryReaderNumber(text)));
          ctx->params = paramListSet(ctx->params, "precision", text, kParamOriginRuntime);
          cycSendStatusRecord(ctx, kRecPrecision, "precision", text);
        }
      } else if (std::strcmp(name, "sideOfCompensation") == 0) {
        values.side = std::strcmp(text, "leftOfContour") == 0    ? 1
                      : std::strcmp(text, "rightOfContour") == 0 ? -1
                                                                 : 0;
      } else if (std::strcmp(name, "planeAllowance") == 0) {
        values.allowance = geometryReaderNumber(text);
      } else if (std::strcmp(name, "depth") == 0) {
        values.depth = std::max(0.0, geometryReaderNumber(text) - s.depthOffset);
      } else if (std::strcmp(name, "surface") == 0) {
        values.surface = geometryReaderNumber(text);
      } else if (std::strcmp(name, "stock") == 0) {
        values.stock = std::strcmp(text, "true") == 0;
      } else if (std::strcmp(name, "pocket") == 0) {
        values.pocket = std::strcmp(text, "true") == 0;
      } else if (std::strcmp(name, "reverse") == 0) {
        // Any text other than "false" reverses the contour, while stock and pocket need exactly
        // "true".
        values.reverse = std::strcmp(text, "false") != 0;
      } else if (std::strcmp(name, "clip") == 0) {
        if (clipRead) {
          if (std::strcmp(text, "true") == 0) {
            // A clip set outside a stock contour also turns on stockMovement.
            edge = kPktTagOpen;
            if (!values.stock) s.stockMovement = 1;
          } else {
            edge = 0;
          }
        }
      } else if (std::strcmp(name, "bnd") == 0) {
        // bnd only refines an edge that clip has already opened; the bound tag lasts for the next
        // point or element read and then reverts at the end of the loop.
        if (std::strcmp(text, "false") != 0 && edge < 0) edge = kPktTagOpenBnd;
      }
      // Every value, whether it belongs to a contour or not, also goes into the store's current
      // scope.
      kfyStoreSet(store.get(), name, text);
      continue;
    }
    if (el.kind != kKfyObject) continue;
    if (std::strcmp(name, "Contour") == 0) {
      inContour = true;
      dropContour = false;
      contourDepth = depth;
      elements.clear();
      continue;
    }
    // Only direct children of the contour's block count; objects nested deeper are ignored.
    if (!inContour || depth != contourDepth + 1) continue;
    const bool line = std::strcmp(name, "L") == 0;
    const bool arc = std::strcmp(name, "A") == 0;
    const bool point = std::strcmp(name, "P") == 0;
    if (!line && !arc && !point) continue;
    KfyElementCoords c;
    kfyElementCoordsInit(&c, pointX.c_str(), pointY.c_str(), nullptr);
    kfyElementCoordsRead(&c, &el);
    const Vec2d p0{geometryReaderNumber(c.p0.x), geometryReaderNumber(c.p0.y)};
    const Vec2d p1{geometryReaderNumber(c.p1.x), geometryReaderNumber(c.p1.y)};
    const Vec2d p2{geometryReaderNumber(c.p2.x), geometryReaderNumber(c.p2.y)};
    // A coordinate that is not finite or lies beyond any part refuses the
    // file, naming the value: no ring could be made from it.
    const auto usable = [&file](const Vec2d& p) {
      return pktCheckGeometryValue(file.c_str(), "x", p.x) &&
             pktCheckGeometryValue(file.c_str(), "y", p.y);
    };
    // The first point is checked for every kind, the second for lines and arcs, and the third only
    // for arcs.
    if (!usable(p0) || (!point && !usable(p1)) || (arc && !usable(p2))) {
      result = 0;
      break;
    }
    if (point) {
      // The first point takes effect only when the settings gave no start; later points just move
      // the current point.
      if (!s.startGiven) {
        s.startGiven = 1;
        s.startX = p0.x;
        s.startY = p0.y;
        geometryStartGiven = 1;
      }
      // A contour that holds a point is still read but is never stored.
      dropContour = true;
      pointX = c.p0.x;
      pointY = c.p0.y;
    } else {
      if (elements.size() >= static_cast<std::size_t>(kPktMaxElements)) {
        // The element buffers of the whole computation hold no more.
        pktKernelError(kPktCodeTooManyElements);
        result = 0;
        break;
      }
      PktElement e{};
      e.tag = edge;
      if (line) {
        e.type = kPktLine;
        e.p0 = p0;
        e.p1 = p1;
      } else {
        e.type = kPktArc;
        // A name starting with '-' gives direction -1. The file's third point is the centre, its
        // first point the start and its second the end. The radius is the distance from centre to
        // start, so the end is not checked against it.
        e.direction = c.name[0] == '-' ? -1 : 1;
        e.p0 = p2;
        e.p1 = p0;
        e.p2 = p1;
        e.radius = pktPointDistance(&e.p0, &e.p1);
      }
      elements.push_back(e);
      pointX = c.p1.x;
      pointY = c.p1.y;
    }
    if (edge == kPktTagOpenBnd) edge = kPktTagOpen;
  }
  kfyElementClear(&el);
  // The reader's own failure counts only when nothing else failed first, so it does not replace an
  // earlier error with 3025.
  if (result == 1 && kfyLastReadFailed()) {
    pktKernelError(kPktCodeBadGeometryFile);
    result = 0;
  }
  return result;
}
