#include "cycles/pocket/pocket_run.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_check.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/job/geometry_reader.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/pocket_job_record.h"
#include "cycles/pocket/job/read_params.h"
#include "cycles/pocket/leftovers/cut_lists.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/output/deferred_output.h"
#include "cycles/pocket/output/move_output.h"
#include "cycles/pocket/rest/rest_file.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "cycles/pocket/stock/element_marks.h"
#include "output/output_emitters.h"

namespace {

constexpr int kPktCodeNotInPlace = 3021;
constexpr int kPktCodeOpenContour = 3011;
constexpr int kPktCodeNestingFailed = 3042;
constexpr int kPktCodeNestingStock = 3213;
constexpr int kPktCodeToolTypeCorrection = 3256;
constexpr double kZTol = 0.00001;
constexpr double kMinEffectiveDiameter = 0.1;
constexpr double kPocketRunMaxStepoverFactor = 0.99;
constexpr double kPocketRunRadiusOfStepover = 0.25;
// Tools with a smaller radius are worked in a magnified unit.
constexpr double kScaledToolRadius = 1.001;
constexpr double kMinStepoverRatio = 1e-7;
// Cut lists between rings are asked for by these parts of the diameter.
constexpr double kCutListStepover = 0.3;
constexpr double kStockCutListStepover = 0.2;
constexpr int kPocketRunDeferredBlock = 1000;
constexpr double kPocketRunDegToRad = 0.017453292519943295;
// Edges of later contours this near the stock contour are open.
constexpr double kStockOnlyReach = 0.07;

std::vector<double> levelAllowances;

// One contour of a list with its elements.
struct StoredContour {
  PktContour header{};
  std::vector<PktElement> elements;
};

bool readContour(PktList list, int position, StoredContour* out) {
  if (pktListGetHeader(list, &out->header, position) < 0) return false;
  try {
    out->elements.resize(static_cast<std::size_t>(out->header.elementCount));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return pktListGet(list, out->elements.data(), out->header.elementCount, &out->header, position) >=
         0;
}

bool notInPlace() {
  pktKernelError(kPktCodeNotInPlace);
  return false;
}

int contourDirection(const PktContour& h) { return h.orientation ? 1 : -1; }
bool isOuter(const PktContour& h) { return h.orientation == h.side; }

bool activeAt(const PktLevelRange& r, double z) {
  return z + kZTol <= r.top && (r.allDepths != 0 || z >= r.bottom - kZTol);
}

// The kernel settings text again, from the settings as they stand.
void parseKernelText() {
  const PktSettings& s = pktSettings;
  if (s.toolDiameter <= 0.0) return;
  pktKernelText = pktKernelSettingsText(s.toolDiameter * 0.5, s.stepover / s.toolDiameter,
                                        s.startGiven != 0, s.startX, s.startY);
  pktParamSwitches.infeedRadius = std::min(s.infeedRadius, s.stepover * kPocketRunRadiusOfStepover);
  pktParamSwitches.filletRadius = std::min(s.filletRadius, s.stepover * kPocketRunRadiusOfStepover);
  pktParseKernelSettings(pktKernelText.c_str());
}

// Multiplies every length of the job by the working scale of the tool.
bool scaleJob() {
  PktRunHooks& h = pktRunHooks;
  if (h.setWorkScale == nullptr || h.scaleValue == nullptr || h.scaleList == nullptr) {
    return notInPlace();
  }
  PktSettings& s = pktSettings;
  PktParamSwitches& w = pktParamSwitches;
  h.setWorkScale();
  for (double* v : {&w.stockTolerance, &w.filletRadius, &w.infeedRadius, &w.tolerance,
                    &s.toolDiameter, &pktKernelSettings.toolRadius, &s.planeAllowance, &s.stepover,
                    &s.startX, &s.startY, &pktKernelSettings.startX, &pktKernelSettings.startY,
                    &pktKernelSettings.amValue, &s.restMinLength, &s.referenceRadius,
                    &s.cornerRadius, &s.approachLength, &s.leavingLength}) {
    h.scaleValue(v);
  }
  h.scaleList(PktList::Input);
  if (!s.clampFile.empty()) h.scaleList(PktList::Clamps);
  return true;
}

// Marks the contour an outer contour (both bytes equal) or an island of the
// main orientation.
void setBytes(PktContour* header, bool outer) {
  const bool ccw = pktMainOrientation == 1;
  header->orientation = static_cast<uint8_t>(outer ? ccw : !ccw);
  header->side = static_cast<uint8_t>(ccw);
}

// Step 10 of the preparation for one INPUT contour.  False after a kernel
// code; *removed when the contour went away.
bool prepareContour(int position, bool first, bool* removed) {
  const PktSettings& s = pktSettings;
  *removed = false;
  StoredContour c;
  if (!readContour(PktList::Input, position, &c)) return false;
  int n = c.header.elementCount;
  if (!pktContourIsClosed(c.elements.data(), n)) {
    pktKernelError(kPktCodeOpenContour);
    return false;
  }
  if (s.oriMode == kPktOriFull) {
    pktMainOrientation = s.orientation < 0 ? -1 : 1;
  } else {
    int h = pktContourOrientation(c.elements.data(), n);
    if (first) {
      if (s.oriMode == kPktOriSingle && h != s.orientation) {
        pktReverseContour(c.elements.data(), n);
        h = -h;
      }
      pktMainOrientation = h == 1 ? 1 : -1;
      c.header.orientation = static_cast<uint8_t>(h == 1);
      c.header.side = static_cast<uint8_t>(h == 1);
    } else {
      const bool island = s.oriMode == kPktOriSingle || h == 0 || (h == 1 && c.header.side != 1) ||
                          (h == -1 && c.header.side != 0);
      if (island) {
        if (h == pktMainOrientation) pktReverseContour(c.elements.data(), n);
        setBytes(&c.header, false);
      } else {
        if (h != pktMainOrientation) pktReverseContour(c.elements.data(), n);
        setBytes(&c.header, true);
      }
    }
  }
  n = pktCleanContour(c.elements.data(), n);
  if (n <= 0) {
    pktListRemove(PktList::Input, position);
    *removed = true;
    return true;
  }
  if (!pktCheckContour(c.elements.data(), n)) {
    pktKernelError(kPktCodeOpenContour);
    return false;
  }
  c.header.elementCount = n;
  return pktListReplace(PktList::Input, c.elements.data(), &c.header, position) == 1;
}

// 1 when contour b crosses contour a or lies inside it.
bool crossesOrInside(const StoredContour& a, const StoredContour& b) {
  const int nA = static_cast<int>(a.elements.size());
  const int nB = static_cast<int>(b.elements.size());
  PktCrossing crossing;
  const int found = pktFindCrossings(a.elements.data(), nA, b.elements.data(), nB, &crossing, 1);
  return found != 0 || pktContourInside(b.elements.data(), nB, a.elements.data(), nA) == 1;
}

// The nesting level of the contour nearest to the point, among contours of
// a level other than 0; 0 for an empty list.
int nearestContourLevel(PktList list, const Vec2d& point) {
  int level = 0;
  double best = 0.0;
  for (int i = 0; i < pktListCount(list); ++i) {
    StoredContour c;
    if (!readContour(list, i, &c) || c.header.level == 0) continue;
    const double d =
        pktPointRingDistance(&point, c.elements.data(), static_cast<int>(c.elements.size()));
    if (level == 0 || d < best) {
      best = d;
      level = c.header.level;
    }
  }
  return level;
}

// -1 when levels are not numbered; 0 when every INPUT contour shares the
// first one's range and each plane is retracted from, so that each level is
// an output part of its own.
void partNumbersInit() {
  const PktSettings& s = pktSettings;
  pktPartNumber = -1;
  const int n = pktListCount(PktList::Input);
  if (!s.retractEachPlane || std::fabs(s.wallAngle) >= kZTol || n == 0) return;
  PktContour first;
  pktListGetHeader(PktList::Input, &first, 0);
  for (int i = 1; i < n; ++i) {
    PktContour h;
    pktListGetHeader(PktList::Input, &h, i);
    if (std::fabs(h.topZ - first.topZ) > kZTol || std::fabs(h.bottomZ - first.bottomZ) > kZTol) {
      return;
    }
  }
  pktPartNumber = 0;
}

void clearParts() {
  if (pktCollectMode) return;
  for (int part = 1; part < pktPartNumber; ++part) outPartClear(pktCycle, part);
}

// Appends to list2 every contour of list that is no outer contour, lies
// higher than z and has an ancestor of the given nesting level.
void addDeeperIslands(PktList list, PktList list2, int level, double z) {
  const int n = pktListCount(list);
  for (int i = 0; i < n; ++i) {
    StoredContour c;
    if (!readContour(list, i, &c)) continue;
    if (c.header.level == level || isOuter(c.header) || c.header.topZ < z + pktTolerance) {
      continue;
    }
    int parent = c.header.parent;
    for (int steps = 0; parent >= 0 && parent < n && steps < n; ++steps) {
      PktContour p;
      if (pktListGetHeader(list, &p, parent) < 0) break;
      if (p.level == level) {
        pktListInsert(list2, c.elements.data(), &c.header, -1);
        break;
      }
      parent = p.parent;
    }
  }
}

// Appends to MAIN as islands the clamps that cross its first contour or lie
// inside it.
void addClamps() {
  if (pktSettings.clampFile.empty() || pktListCount(PktList::Main) == 0) return;
  StoredContour first;
  if (!readContour(PktList::Main, 0, &first)) return;
  for (int i = 0; i < pktListCount(PktList::Clamps); ++i) {
    StoredContour clamp;
    if (readContour(PktList::Clamps, i, &clamp) && crossesOrInside(first, clamp)) {
      pktListInsert(PktList::Main, clamp.elements.data(), &clamp.header, -1);
    }
  }
}

// The allowance of each MAIN contour from its own header.
void takeLevelAllowances() {
  levelAllowances.clear();
  for (int i = 0; i < pktListCount(PktList::Main); ++i) {
    PktContour h;
    levelAllowances.push_back(pktListGetHeader(PktList::Main, &h, i) >= 0 ? h.allowance : 0.0);
  }
  pktContourAllowance = levelAllowances.empty() ? nullptr : levelAllowances.data();
  pktContourAllowanceCount = static_cast<int>(levelAllowances.size());
}

bool buildLevels(const std::vector<PktLevelRange>& ranges, double step,
                 std::vector<double>* levels) {
  levels->clear();
  if (ranges.empty()) return true;
  double top = ranges[0].top;
  double bottom = ranges[0].bottom;
  for (const PktLevelRange& r : ranges) {
    top = std::max(top, r.top);
    bottom = std::min(bottom, r.bottom);
  }
  // A range without height holds nothing to cut.
  if (top - bottom < kZTol) return true;
  if (pktRunHooks.depthLevels == nullptr) return notInPlace();
  if (pktRunHooks.depthLevels(ranges, step, levels) != 1) {
    outSendError(pktCycle, "103");
    return false;
  }
  return true;
}

std::vector<PktLevelRange> rangesOf(PktList list, int level) {
  std::vector<PktLevelRange> ranges;
  for (int i = 0; i < pktListCount(list); ++i) {
    PktContour h;
    if (pktListGetHeader(list, &h, i) < 0) continue;
    if (level >= 0 && h.level != level) continue;
    ranges.push_back({h.topZ, h.bottomZ, 0, i});
  }
  return ranges;
}

// Cuts the level in MAIN when it holds contours: the wall allowances, then
// the strategy, or the contour-only pass without a stepover.
bool cutMain(bool stockOnlyStep) {
  takeLevelAllowances();
  pktWallAllowances(PktList::Main);
  pktStockOnly = stockOnlyStep && pktSettings.stock == kPktStockOnly;
  if (pktStockOnly) {
    pktMarkStockOnlyEdges(PktList::Main);
    pktParamSwitches.stockMovement = 1;
  }
  int result = 0;
  if (pktKernelSettings.stepoverRatio > kMinStepoverRatio) {
    result = pktRunLevelStrategy();
  } else {
    pktResetKernelTolerances();
    if (pktRunHooks.contourOnlyPass == nullptr) return notInPlace();
    result = pktRunHooks.contourOnlyPass();
  }
  // A level whose strategy sent an error that fails the run leaves
  // material: the levels below are not cut over it.
  (void)result;
  return pktRunFailed == 0;
}

// The depth level from z[i] down to z[i + 1] becomes the current level.
void enterLevel(const std::vector<double>& z, std::size_t i) {
  pktLevelTop = z[i];
  pktLevelDepth = z[i] - z[i + 1];
  pktLevelsLeft = static_cast<int>(z.size() - 2 - i);
}

// MAIN for the depth level z of nesting level d: the contours of the list
// (by their ranges) active at z, the deeper islands and the clamps.  False
// after message "103".
bool fillLevel(PktList list, const std::vector<PktLevelRange>& ranges, int d, double z) {
  if (pktListOpen(PktList::Main) != 1) {
    outSendError(pktCycle, "103");
    return false;
  }
  for (const PktLevelRange& r : ranges) {
    StoredContour c;
    if (readContour(list, r.index, &c) && activeAt(r, z)) {
      pktListInsert(PktList::Main, c.elements.data(), &c.header, -1);
    }
  }
  addDeeperIslands(list, PktList::Main, d, z);
  addClamps();
  return true;
}

// Branch C: pockets by nesting level.
bool runByNesting() {
  PktSettings& s = pktSettings;
  const double infeedDepth = s.infeedDepth;
  const int orientation = s.orientation;
  const int mainOrientation = pktMainOrientation;
  const bool invert = pktParamSwitches.invertSequence != 0;
  const int step = invert ? -1 : 1;
  const int first = invert ? pktLastNest : pktFirstNest;
  const int last = invert ? pktFirstNest : pktLastNest;
  for (int d = first; invert ? d >= last : d <= last; d += step) {
    const std::vector<PktLevelRange> ranges = rangesOf(PktList::Input, d);
    if (ranges.empty()) continue;
    double depthStep = infeedDepth;
    double top = ranges[0].top;
    double bottom = ranges[0].bottom;
    for (const PktLevelRange& r : ranges) {
      top = std::max(top, r.top);
      bottom = std::min(bottom, r.bottom);
    }
    if (depthStep > top - bottom) depthStep = top - bottom;
    std::vector<double> z;
    if (!buildLevels(ranges, depthStep, &z)) return false;
    for (std::size_t i = 0; i + 1 < z.size(); ++i) {
      enterLevel(z, i);
      s.orientation = orientation;
      pktMainOrientation = mainOrientation;
      if (!fillLevel(PktList::Input, ranges, d, z[i + 1])) return false;
      if (pktListCount(PktList::Main) > 0) {
        PktContour firstMain;
        pktListGetHeader(PktList::Main, &firstMain, 0);
        pktStockActive = 0;
        pktMultiStock = 0;
        if ((s.stock == kPktStockOn && firstMain.stock) || s.stock == kPktStockForce ||
            s.stock == kPktStockOnly) {
          pktStockActive = 1;
        } else if (s.stock == kPktStockMulti) {
          const int first = pktStockContoursFirst(PktList::Main);
          // A level whose stock contour could not be put first is not cut
          // as a pocket without its stock.
          if (first < 0) {
            pktKernelError(kPktCodeNoMemory);
            pktListRemoveAll(PktList::Main);
            return false;
          }
          pktStockActive = first > 0 ? 1 : 0;
        }
        // Cuts from stock plunge straight down; the plunge asked for comes
        // back for the levels after, which may plunge into solid material.
        const int askedPlunge = s.plungeType;
        if (pktStockActive) s.plungeType = kPktPlungeStraight;
        pktParamSwitches.stockMovement = pktListCount(PktList::Main) == 1 ? 0 : s.stockMovement;
        const bool cut = !(pktStockActive || isOuter(firstMain)) || cutMain(true);
        s.plungeType = askedPlunge;
        if (!cut) return false;
      }
      pktListRemoveAll(PktList::Main);
    }
  }
  return true;
}

// Branch D: one level list over the ranges of INPUT contours; outer
// contours of the main orientation first.
bool runLevelsOf(const std::vector<PktLevelRange>& ranges, bool stockOnlyStep) {
  std::vector<double> z;
  if (!buildLevels(ranges, pktSettings.infeedDepth, &z)) return false;
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    enterLevel(z, i);
    if (pktListOpen(PktList::Main) != 1) {
      outSendError(pktCycle, "103");
      return false;
    }
    std::vector<StoredContour> others;
    int mains = 0;
    for (const PktLevelRange& r : ranges) {
      StoredContour c;
      if (!readContour(PktList::Input, r.index, &c) || !activeAt(r, z[i + 1])) continue;
      if (contourDirection(c.header) == pktMainOrientation) {
        pktListInsert(PktList::Main, c.elements.data(), &c.header, -1);
        ++mains;
      } else {
        others.push_back(std::move(c));
      }
    }
    for (StoredContour& c : others) pktListInsert(PktList::Main, c.elements.data(), &c.header, -1);
    if (pktListCount(PktList::Main) == 0) {
      pktListRemoveAll(PktList::Main);
      continue;
    }
    if (mains == 0) {
      outSendError(pktCycle, "207");
      pktListRemoveAll(PktList::Main);
      return false;
    }
    pktMultiStock = 0;
    pktStockActive = pktSettings.stock == kPktStockForce || pktSettings.stock == kPktStockOnly;
    // Without a stepover the rings would copy the contour until the pool
    // is full: the contour-only pass cuts the level as branch C does.
    if (!cutMain(stockOnlyStep)) return false;
    pktListRemoveAll(PktList::Main);
  }
  return true;
}

bool copyList(PktList from, PktList to) {
  if (pktListOpen(to) != 1) return false;
  for (int i = 0; i < pktListCount(from); ++i) {
    StoredContour c;
    if (!readContour(from, i, &c) || pktListInsert(to, c.elements.data(), &c.header, -1) != 1) {
      return false;
    }
  }
  return true;
}

bool noList() {
  outSendError(pktCycle, "103");
  return false;
}

bool restInPlace() {
  return pktRunHooks.referenceRest != nullptr && pktRunHooks.restPockets != nullptr;
}

// The rest regions of MAIN after a tool of the radius whose rings are built
// here; a tool that is not larger than the current one gets no rings, and
// the rest run says so.  False when the rings cannot be built or cut.
bool cutReferenceRest(double radius) {
  const PktRunHooks& h = pktRunHooks;
  if (radius > pktKernelSettings.toolRadius && h.referenceRest(radius) < 0) return false;
  return h.restPockets(PktList::Rest, radius) >= 0;
}

// With "stepStrategy" "pocket": the rest regions that cut() collects into
// POCKET, joined region by region and cut group by group.  Otherwise cut()
// alone.  POCKET is released afterwards.
template <typename Cut>
bool collectRestPockets(Cut cut) {
  if (pktParamSwitches.stepStrategyPocket == 0) return cut();
  const PktRunHooks& h = pktRunHooks;
  if (h.joinPocketGroups == nullptr || h.runPocketGroups == nullptr) return notInPlace();
  if (pktListOpen(PktList::Pocket) != 1) return noList();
  const bool ok =
      cut() && h.joinPocketGroups(PktList::Pocket) == 1 && h.runPocketGroups(PktList::Pocket) == 1;
  pktListClear(PktList::Pocket);
  return ok;
}

// The rest regions of the depth levels of nesting level d.
bool runRestDepths(double radius, int d) {
  const std::vector<PktLevelRange> ranges = rangesOf(PktList::Temp, d);
  if (ranges.empty()) return true;
  std::vector<double> z;
  if (!buildLevels(ranges, pktSettings.infeedDepth, &z)) return false;
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    enterLevel(z, i);
    if (!fillLevel(PktList::Temp, ranges, d, z[i + 1])) return false;
    if (pktListCount(PktList::Main) == 0) break;
    takeLevelAllowances();
    const bool cut = cutReferenceRest(radius) && pktRunFailed == 0;
    pktListRemoveAll(PktList::Main);
    if (!cut) return false;
  }
  return true;
}

// Branch A: rest machining by nesting levels.  The larger tool's rings are
// built about each level's contours with its radius (the reference radius,
// or the radius of the rest-information file).
bool runRestLevels(double radius) {
  for (int d = pktFirstNest; d <= pktLastNest; ++d) {
    if (!collectRestPockets([&] { return runRestDepths(radius, d); })) return false;
  }
  return true;
}

bool runRestByNesting() {
  const PktSettings& s = pktSettings;
  if (!restInPlace()) return notInPlace();
  double radius = s.referenceRadius;
  if (!s.useReference && pktRestFileRead(std::nullopt, &radius) < 0) {
    pktKernelError(kPktCodeRestDamaged);
    return false;
  }
  const bool ok = copyList(PktList::Input, PktList::Temp) ? runRestLevels(radius) : noList();
  pktListClear(PktList::Temp);
  return ok;
}

// Branch B: rest machining of the level in INPUT as a whole, from a
// reference radius or from the rings of the rest-information file.
bool runRest() {
  const PktSettings& s = pktSettings;
  if (!restInPlace()) return notInPlace();
  if (!copyList(PktList::Input, PktList::Main)) return noList();
  takeLevelAllowances();
  // Rings that cannot be built or read fail the run.
  const bool cut = collectRestPockets([&] {
    return s.useReference ? cutReferenceRest(s.referenceRadius)
                          : pktRunHooks.restPockets(std::nullopt, 0.0) >= 0;
  });
  pktListRemoveAll(PktList::Main);
  return cut;
}

}  // namespace

const std::vector<double>& pktLevelAllowances() { return levelAllowances; }

int pktPrepareKernel(CycleDescriptor* ctx) {
  PktSettings& s = pktSettings;
  pktFirstNest = 1;
  pktLastNest = 1;
  pktStockActive = s.stock != kPktStockNone;
  pktOrientationReversed = 0;
  pktCollectMode = 0;
  pktStockOnly = 0;
  switch (s.strategy) {
    case kPktOutsideIn:
      pktStockActive = 0;
      pktCollectMode = 1;
      break;
    case kPktOutsideInDirect:
    case kPktStockOutin:
    case kPktOpenPocket:
      pktStockActive = 0;
      pktOrientationReversed = 1;
      s.orientation = -s.orientation;
      if (s.strategy == kPktOpenPocket) s.plungeAtLastPosition = 0;
      break;
    default:
      break;
  }
  pktCutState.effectiveRatio = 1.0;
  pktSwitches.stockOutin = s.strategy == kPktStockOutin ? 1 : 0;
  pktSwitches.openPocket = s.strategy == kPktOpenPocket ? 1 : 0;
  if (s.considerToolType && s.toolDiameter > 0.0) {
    double effective = s.toolDiameter;
    if (s.toolType == kPktBallMill) {
      effective = kMinEffectiveDiameter;
      pktKernelError(kPktCodeToolTypeCorrection);
    } else if (s.toolType == kPktRadiusMill) {
      effective = s.toolDiameter - 2.0 * s.cornerRadius;
    }
    if (effective < kMinEffectiveDiameter) {
      effective = kMinEffectiveDiameter;
      pktKernelError(kPktCodeToolTypeCorrection);
    }
    s.stepover = std::min(effective * (s.stepover / s.toolDiameter),
                          kPocketRunMaxStepoverFactor * s.toolDiameter);
    pktCutState.effectiveRatio = effective / s.toolDiameter;
    parseKernelText();
  }
  if (!cyc3dParam(ctx, "retractPlane") || s.clearancePlane <= s.retractPlane) {
    s.retractPlane = s.clearancePlane;
  }
  if (s.inch || pktKernelSettings.toolRadius < kScaledToolRadius) {
    if (!scaleJob()) return 0;
  }
  if (s.stock == kPktStockOnly) s.oriMode = kPktOriSingle;
  pktRestSwitches.generate = s.generateRest;
  pktRestSwitches.evaluate = s.evaluateRest;
  pktRestSwitches.name = pktJobRecord.RIF_NAME;
  if (s.evaluateRest && !s.useReference) {
    // A file that cannot be read stops the job here, before any work.
    double restRadius = 0.0;
    const int read = pktRestFileRead(std::nullopt, &restRadius);
    if (read < 0) return 0;
    // A file without the radius of its tool (random bytes, another kind
    // of file) has no rings to take the rest from.
    if (read == 0) {
      pktKernelError(kPktCodeRestDamaged);
      return 0;
    }
    if (read == 2) {
      s.oriMode = kPktOriNone;
      pktMainOrientation = s.orientation < 0 ? -1 : 1;
      return 1;
    }
  }
  if (s.tolerance > s.infeedDepth) s.infeedDepth = kPktWholeRangeInfeed;
  if (s.oriMode == kPktOriFull) {
    if (pktRunHooks.nestContours == nullptr) {
      notInPlace();
      return 0;
    }
    int groupReversed = 0;
    const int last = pktRunHooks.nestContours(PktList::Input, s.orientation,
                                              s.stock == kPktStockMulti, &groupReversed);
    if (last < 0) {
      if (s.stock != kPktStockNone) {
        pktKernelError(kPktCodeNestingStock);
      } else {
        pktKernelError(kPktCodeNestingFailed);
        return 0;
      }
    } else {
      pktLastNest = last;
    }
  }
  if (!s.clampFile.empty() && (pktListOpen(PktList::Clamps) != 1 || pktReadGeometry(ctx, 1) != 1)) {
    return 0;
  }
  for (int i = 0; i < pktListCount(PktList::Input);) {
    bool removed = false;
    if (!prepareContour(i, i == 0, &removed)) return 0;
    if (!removed) ++i;
  }
  for (int i = 0; !s.clampFile.empty() && i < pktListCount(PktList::Clamps); ++i) {
    StoredContour c;
    if (!readContour(PktList::Clamps, i, &c)) return 0;
    const int n = static_cast<int>(c.elements.size());
    if (!pktContourIsClosed(c.elements.data(), n)) {
      pktKernelError(kPktCodeOpenContour);
      return 0;
    }
    if (pktContourOrientation(c.elements.data(), n) == pktMainOrientation) {
      pktReverseContour(c.elements.data(), n);
    }
    if (c.header.orientation == c.header.side) pktReverseContour(c.elements.data(), n);
    setBytes(&c.header, false);
    pktListReplace(PktList::Clamps, c.elements.data(), &c.header, i);
  }
  if (s.oriMode == kPktOriSingle) {
    if (pktContoursWithinFirst(PktList::Input) != 1) return 0;
    pktStockActive = s.stock != kPktStockNone;
    pktPlungeNeeded = 1;
  }
  if (s.oriMode == kPktOriFull && s.startGiven) {
    const int level = nearestContourLevel(PktList::Input, Vec2d{s.startX, s.startY});
    pktFirstNest = level;
    pktLastNest = level;
  }
  return 1;
}

int pktRunLevels(CycleDescriptor*) {
  PktSettings& s = pktSettings;
  pktLevelTop = s.surface;
  pktLevelDepth = s.depth;
  pktLastPocketGroup = 0;
  partNumbersInit();
  bool ok = false;
  if (pktRunFailed != 0) {
    // An error of the settings or the contours already failed the run:
    // nothing is cut from them.
  } else if (s.evaluateRest && s.oriMode == kPktOriFull) {
    ok = runRestByNesting();
  } else if (s.evaluateRest || s.useReference) {
    ok = runRest();
  } else if (s.oriMode == kPktOriFull) {
    ok = runByNesting();
  } else {
    ok = runLevelsOf(rangesOf(PktList::Input, -1), true);
  }
  pktListRemoveAll(PktList::Main);
  pktContourAllowance = nullptr;
  pktContourAllowanceCount = 0;
  clearParts();
  if (!s.clampFile.empty()) pktListClear(PktList::Clamps);
  return ok && pktRunFailed == 0 ? 1 : 0;
}

int pktRunInputLevels(int orientation) {
  pktMainOrientation = orientation;
  std::vector<PktLevelRange> ranges;
  for (int i = 0; i < pktListCount(PktList::Input); ++i) {
    PktContour h;
    if (pktListGetHeader(PktList::Input, &h, i) < 0) continue;
    ranges.push_back({pktLevelTop, pktLevelTop - pktLevelDepth, h.level == 0 ? 1 : 0, i});
  }
  return runLevelsOf(ranges, false) ? 1 : 0;
}

int pktRunLevelStrategy() {
  PktSettings& s = pktSettings;
  if (pktSwitches.pocketContour) pktBuildLabelPieces();
  const int approachType = s.approachType;
  if (pktStockActive && !pktStockOnly && s.stock != kPktStockForce) s.approachType = 0;
  double centre[2];
  if (!pktOrientationReversed && !pktKernelSettings.startRingKnown &&
      pktSingleCircleCentre(PktList::Main, centre)) {
    pktKernelSettings.startX = centre[0];
    pktKernelSettings.startY = centre[1];
    pktKernelSettings.startGiven = 1;
  }
  pktResetKernelTolerances();
  int result = -1;
  const double radius = s.toolDiameter / 2.0;
  const bool cutLists = ((s.completePocket &&
                          (radius < s.stepover || pktParamSwitches.filletRadius > pktTolerance)) ||
                         (s.considerToolType && s.stepover > kCutListStepover * s.toolDiameter)) &&
                        !(pktStockActive && s.stepover < kStockCutListStepover * s.toolDiameter);
  const bool axis = s.strategy == kPktAxisParallel;
  // What the ring passes read of the settings.
  pktSwitches.filletCorners = s.filletCorners;
  pktSwitches.filletRadius = pktParamSwitches.filletRadius;
  pktSwitches.reduceContours = pktParamSwitches.reduceContours;
  pktSwitches.reduceFactor = pktParamSwitches.reduceFactor;
  pktSwitches.suppressReduction = pktParamSwitches.suppressReduction;
  pktSwitches.trochoidSteps = pktParamSwitches.trochoidSteps;
  pktSwitches.blendRadius = pktParamSwitches.infeedRadius;
  pktSwitches.rapidStock = pktParamSwitches.stockMovement;
  int (*strategy)() = axis ? pktRunHooks.axisParallel : pktRunHooks.contourParallel;
  if (s.strategy == kPktStockOutin) strategy = pktRunHooks.stockOutsideIn;
  if (s.strategy == kPktOpenPocket) strategy = pktRunHooks.openPocket;
  // The lanes take no cut lists: they leave nothing between rings.
  if (strategy == nullptr) {
    notInPlace();
  } else if (pktCutListsOpen(cutLists && !axis ? 1 : 0) < 0) {
    pktKernelError(kPktCodeNoMemory);
  } else {
    if (pktCollectMode) pktSetDeferred(pktDeferredNew(kPocketRunDeferredBlock));
    if (pktCollectMode && pktDeferred() == nullptr) pktCollectMode = 0;
    pktSwitches.axisParallel = axis ? 1 : 0;
    result = strategy();
    pktSwitches.axisParallel = 0;
    // The collected path goes out backwards; later levels collect nothing.
    if (pktCollectMode) pktFlushSplitList();
    pktCutListsClose();
  }
  if (pktSwitches.pocketContour) pktFreeLabelPieces();
  s.approachType = approachType;
  return result;
}

int pktWallAllowances(PktList list) {
  const PktSettings& s = pktSettings;
  if (std::fabs(s.wallAngle) < kZTol) return 0;
  const double a = s.wallAngle * kPocketRunDegToRad;
  const double c = s.toolType == kPktBallMill     ? s.toolDiameter / 2.0 / pktWorkScale
                   : s.toolType == kPktRadiusMill ? s.cornerRadius / pktWorkScale
                                                  : 0.0;
  const double b = pktLevelTop - std::fabs(pktLevelDepth);
  for (int i = 0; i < pktListCount(list); ++i) {
    PktContour h;
    if (pktListGetHeader(list, &h, i) < 0 || h.topZ < b) continue;
    const double height = h.topZ - b;
    const double w =
        (std::tan(a) * (height - (1.0 - std::sin(a)) * c) - (1.0 - std::cos(a)) * c) * pktWorkScale;
    h.allowance += w;
    pktListSetHeader(list, &h, i);
    if (static_cast<std::size_t>(i) < levelAllowances.size()) levelAllowances[i] = h.allowance;
  }
  return 1;
}

int pktSingleCircleCentre(PktList list, double centre[2]) {
  if (pktListCount(list) != 1) return 0;
  StoredContour c;
  if (!readContour(list, 0, &c) || c.elements.empty()) return 0;
  const PktElement& a = c.elements[0];
  for (const PktElement& e : c.elements) {
    if (!pktIsArc(&e) || e.direction != a.direction || std::fabs(e.radius - a.radius) > kZTol ||
        std::fabs(e.p0.x - a.p0.x) > kZTol || std::fabs(e.p0.y - a.p0.y) > kZTol) {
      return 0;
    }
  }
  centre[0] = a.p0.x;
  centre[1] = a.p0.y;
  return 1;
}

void pktMarkStockOnlyEdges(PktList list) {
  const int n = pktListCount(list);
  if (n < 2) return;
  StoredContour first;
  if (!readContour(list, 0, &first)) return;
  const int nFirst = static_cast<int>(first.elements.size());
  for (int i = 1; i < n; ++i) {
    StoredContour c;
    if (!readContour(list, i, &c)) continue;
    for (PktElement& e : c.elements) {
      Vec2d mid;
      if (!pktElementPoint(&e, &mid, 3)) continue;
      if (pktPointRingDistance(&mid, first.elements.data(), nFirst) <= kStockOnlyReach ||
          pktWindingNumber(first.elements.data(), nFirst, &mid) == 0) {
        e.tag = kPktTagOpen;
      }
    }
    pktListReplace(list, c.elements.data(), &c.header, i);
  }
}
