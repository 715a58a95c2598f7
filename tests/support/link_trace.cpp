/*
 * Turns each event of the link output into one text line in a global list. The events come from
 * the move, piece and element hooks and from listeners on three channels of a private output
 * context. The constructor clears the list and installs everything; the destructor removes the
 * hooks and the context. The file also builds link parameters with straight, distance-free macros.
 */
#include "support/link_trace.h"

#include <cstdio>

#include "links/output/move_hooks.h"
#include "output/adapter/output_adapter.h"
#include "output/adapter/path_output.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_record.h"

namespace tsupport {

LinkParams straightMacroLinkParams(double maxLinkDistance) {
  LinkParams params = linkParamsDefaults();
  params.maxLinkDistance = maxLinkDistance;
  params.macro.approachKind = 0;
  params.macro.retractKind = 0;
  params.macro.approachDistance = 0;
  params.macro.retractDistance = 0;
  return params;
}

namespace {

// Shared by the free hook functions, which get no pointer to a LinkTrace; lines() hands it out by
// reference, and the next LinkTrace clears it.
std::vector<std::string> gLines;

std::string xyz(const char* tag, double x, double y, double z) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %.2f %.2f %.2f", tag, x, y, z);
  return buf;
}

// Move type 0 is written as positioning "r" and any other type as feed "f", with two decimals,
// e.g. "f 1.50 2.00 -0.25".
int onMove(const double p[3], int type) {
  gLines.push_back(xyz(type == 0 ? "r" : "f", p[0], p[1], p[2]));
  return 0;
}
void onPieceBegin() { gLines.emplace_back("piece+"); }
void onPieceEnd() { gLines.emplace_back("piece-"); }
int onElementBegin(int, double, double) {
  gLines.emplace_back("path+");
  return 0;
}
int onElementEnd(int, double, double) {
  gLines.emplace_back("path-");
  return 0;
}

// The first matching case wins: a move-kind marker gives "m" plus its kind; a marker named "link"
// gives link+ on the begin code and link- otherwise; an argument named T gives "T" plus its value;
// any display record gives its point. Other records leave no line.
int onRecord(CycleDescriptor*, OutputRecord* r, intptr_t channel) {
  if (channel == kChanMarkers && r->code == kRecMarkMoveKind) {
    gLines.push_back(std::string("m") + std::to_string(outRecGetI32(r, kRecMarkKind)));
  } else if (channel == kChanMarkers && std::string(outRecText(r, kRecMarkName)) == "link") {
    gLines.emplace_back(r->code == kRecMarkBegin ? "link+" : "link-");
  } else if (channel == kChanArguments && std::string(outRecText(r, kRecName)) == "T") {
    gLines.push_back(std::string("T") + std::string(outRecText(r, kRecValue)));
  } else if (channel == kChanGeometry36) {
    gLines.push_back(xyz("aux", outRecGetF64(r, kRecGeoX), outRecGetF64(r, kRecGeoY),
                         outRecGetF64(r, kRecGeoZ)));
  }
  return 1;
}
int writeNothing(CycleDescriptor*, OutputRecord*) { return 1; }

}  // namespace

LinkTrace::LinkTrace() {
  gLines.clear();
  for (uint16_t ch : {kChanArguments, kChanMarkers, kChanGeometry36}) {
    outRegisterChannel(&ctx_, ch, &writeNothing, &writeNothing, 1);
    outAddListener(&ctx_, ch, &onRecord, ch, &onRecord, ch);
  }
  outSetContext(&ctx_);
  outAdapterResetRun();
  linkSetMoveHooks(onMove, onPieceBegin, onPieceEnd);
  linkSetElementHooks(33, onElementBegin, onElementEnd);
  linkResetLastMove();
}

LinkTrace::~LinkTrace() {
  linkSetMoveHooks(nullptr, nullptr, nullptr);
  linkSetElementHooks(0, nullptr, nullptr);
  outSetContext(nullptr);
  outFreeChannels(&ctx_);
}

std::vector<std::string>& LinkTrace::lines() { return gLines; }

}  // namespace tsupport
