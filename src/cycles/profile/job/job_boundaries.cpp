/*
 * Prepares boundary files for a job in four ways. It generates outline and offset boundaries from
 * the part surfaces through the boundary library, writes a box BND file around existing
 * boundaries, and rewrites profiles as kFY contours. Both automatic generations first call
 * prepareSurfaces, which finds or facets the 3DF surfaces, sends message 875 and points job.output
 * at the work directory's "cbnd.bnd"; the outline variant later overwrites job.output. Generated
 * files are recorded in gTempFiles through jobTempFileNote, and jobTempFilesRemove deletes them
 * all and empties the list at the end of the run.
 */
#include "cycles/profile/job/job_boundaries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/input_files.h"
#include "base/files/text_helpers.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "boundaries/generated/bnd_library.h"
#include "boundaries/generated/curve_fit.h"
#include "boundaries/records/bnd_file.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/curves/curve.h"
#include "geometry/errors/work_dir.h"
#include "geometry/frame/working_frame.h"
#include "model/io/facet_client.h"

namespace {

// The outline step of the boundary library.
constexpr double kOutlineStep = 0.2;
// The offset value handed to the boundary library.
constexpr double kOffsetValue = 0.01;

constexpr int kMsgNoSurfaces = 6023;
constexpr int kMsgCreating = 875;
constexpr int kMsgNoBoundary = 304;
constexpr int kMsgBoundaryCount = 5007;

// Paths in the order they were noted; duplicates are kept, and the result of each removal is
// ignored.
std::vector<std::string> gTempFiles;

// Null, empty, or starting with a blank all count as not named.
bool jobBoundariesNamed(const char* text) {
  return text != nullptr && text[0] != '\0' && text[0] != ' ';
}

// Steps common to both generations: the 3DF surfaces (facetted from the kFY
// file when missing) into file3df, and the default output name.  -1 when the
// surfaces cannot be had.
int prepareSurfaces(const AutoBoundaryJob& job, char (&file3df)[1024]) {
  const bool given = jobBoundariesNamed(job.file3df);
  if (given) {
    std::snprintf(file3df, sizeof file3df, "%s", job.file3df);
  } else if (pathJoin(file3df, sizeof file3df, job.workDir, "mill.3df") != 0) {
    return -1;
  }
  // Facetting runs when no 3DF file is given, or when vyrFileExists reports 0 for the given one.
  if (!given || vyrFileExists(file3df) == 0) {
    const int facetted = poly3dfFacetKfyFile(job.kfyFile, file3df, job.libraryDir, job.tolerance);
    // Noted for removal whatever facetting returned, including when file3df is the path the job
    // gave.
    jobTempFileNote(file3df);
    if (facetted != 0) {
      // Named: the 3DF file the job gives and why it cannot be read, or the
      // kFY file the surfaces were to be facetted from.
      std::string text;
      if (given) {
        const std::string reason = fileUnreadableReason(file3df);
        text = std::string("*MILL_3DF ") + file3df + ": " +
               (reason.empty() ? std::string("no surfaces in it") : reason);
      } else {
        text = std::string("none facetted from ") +
               (jobBoundariesNamed(job.kfyFile) ? job.kfyFile : "no kFY file");
      }
      // The detail text is kept below kMsgMaxText characters before it goes into the message.
      if (text.size() >= static_cast<std::size_t>(kMsgMaxText)) text.resize(kMsgMaxText - 1);
      msgNumbered(9, kMsgNoSurfaces, "* No surfaces selected", text.c_str());
      return -1;
    }
  }
  // Both generations get "cbnd.bnd" here; bndAutoOutlineBoundaries replaces it afterwards.
  if (pathJoin(job.output, job.cap, job.workDir, "cbnd.bnd") != 0) return -1;
  msgNumbered(9, kMsgCreating, "* Creating boundaries", nullptr);
  return 1;
}

}  // namespace

std::string bndDebugKfyHeader() { return kfyTemporaryHeader(); }

void jobTempFileNote(const char* path) {
  if (jobBoundariesNamed(path)) gTempFiles.emplace_back(path);
}

void jobTempFilesRemove() {
  for (const std::string& f : gTempFiles) std::remove(f.c_str());
  gTempFiles.clear();
}

void profStoreTransformation(double scale, const double origin[3], const double xAxis[3],
                             const double yAxis[3], const double zAxis[3]) {
  BndLibraryTransform t{};
  t.scale = scale;
  std::copy(origin, origin + 3, t.origin);
  std::copy(xAxis, xAxis + 3, t.xAxis);
  std::copy(yAxis, yAxis + 3, t.yAxis);
  std::copy(zAxis, zAxis + 3, t.zAxis);
  bndLibrarySetTransform(t);
}

int bndAutoOffsetBoundaries(const AutoBoundaryJob& job) {
  char file3df[1024];
  if (prepareSurfaces(job, file3df) < 0) return -1;
  // An outline is generated only when no boundary is given; it is written into job.boundary so
  // that the offset step reads it as its input.
  if (!jobBoundariesNamed(job.boundary)) {
    if (pathJoin(job.boundary, job.cap, job.workDir, "mill.bnd") != 0) return -1;
    jobTempFileNote(job.boundary);
    if (bndDllOutlineBoundary(job.libraryDir, file3df, kOutlineStep, job.boundary) < 0) {
      msgNumbered(9, kMsgNoBoundary, "* Cannot generate boundary", nullptr);
      return -1;
    }
  }
  jobTempFileNote(job.output);
  // n is the library's count of boundaries; zero is treated as a failure, like a negative value.
  const int n = bndDllOffsetBoundary(job.libraryDir, job.kfyFile, file3df, job.tool, kOffsetValue,
                                     job.boundary, job.output);
  if (n <= 0) {
    msgNumbered(9, kMsgNoBoundary, "* Cannot generate boundary", nullptr);
    return -1;
  }
  msgNumberedInt(9, kMsgBoundaryCount, "* Number of generated boundaries = %d", n);
  return 1;
}

int bndAutoOutlineBoundaries(const AutoBoundaryJob& job) {
  char file3df[1024];
  if (prepareSurfaces(job, file3df) < 0) return -1;
  // A given boundary is passed through without any library call, but the surfaces are still
  // prepared and message 875 is still sent.
  if (jobBoundariesNamed(job.boundary)) {
    std::snprintf(job.output, job.cap, "%s", job.boundary);
    return 1;
  }
  if (pathJoin(job.boundary, job.cap, job.workDir, "mill.bnd") != 0) return -1;
  jobTempFileNote(job.boundary);
  // job.output names "mill.bnd" before generation, so it holds that name even when generation
  // fails.
  std::snprintf(job.output, job.cap, "%s", job.boundary);
  const int n = bndDllOutlineBoundary(job.libraryDir, file3df, kOutlineStep, job.boundary);
  if (n <= 0) {
    msgNumbered(9, kMsgNoBoundary, "* Cannot generate boundary", nullptr);
    return -1;
  }
  msgNumberedInt(9, kMsgBoundaryCount, "* Number of generated boundaries = %d", n);
  return 1;
}

int bndWriteBoxFile(const char* bndPath, const char* outPath, double margin) {
  BoundaryRec* chain = bndReadFile(bndPath, 0, 0);
  if (chain == nullptr) return -1;
  // The box starts from the first boundary and is widened by each later one in the chain.
  double xMin = chain->xMin;
  double yMin = chain->yMin;
  double xMax = chain->xMax;
  double yMax = chain->yMax;
  for (const BoundaryRec* b = chain->next; b != nullptr; b = b->next) {
    xMin = std::min(xMin, b->xMin);
    yMin = std::min(yMin, b->yMin);
    xMax = std::max(xMax, b->xMax);
    yMax = std::max(yMax, b->yMax);
  }
  bndFreeList(chain);
  xMin -= margin;
  yMin -= margin;
  xMax += margin;
  yMax += margin;
  // Five corners, the last repeating the first to close the rectangle; a box of 0..10 by 0..5 with
  // margin 1 gives (-1,-1), (11,-1), (11,6), (-1,6), (-1,-1).
  const double corners[5][2] = {
      {xMin, yMin}, {xMax, yMin}, {xMax, yMax}, {xMin, yMax}, {xMin, yMin}};
  std::string text = "**BND 1\n";
  for (const auto& c : corners) text += bndWorldPointLine(Vec3d{c[0], c[1], 0});
  text += "**END\n";
  return textWriteFile(outPath, text) ? 1 : -1;
}

int bndWriteAsKfyContours(const char* prfPath, const char* outPath) {
  CurveRec* chain = curveReadPrfAll(prfPath, nullptr, 1, 0, 0);
  std::string text = bndDebugKfyHeader();
  for (const CurveRec* c = chain; c != nullptr; c = c->next) {
    text += "oContour[1]()\n{\n";
    for (int i = 1; c->points != nullptr && i <= c->count; ++i) {
      const auto& a = c->points[i - 1];
      const auto& b = c->points[i % c->count];
      text += "  oL( x[" + numFixed(a.x, 6) + "/" + numFixed(b.x, 6) + "] y[" + numFixed(a.y, 6) +
              "/" + numFixed(b.y, 6) + "] )\n";
    }
    text += "}\n";
  }
  curveFree(chain);
  // Unlike bndWriteBoxFile, a failed write returns 0, not -1.
  return textWriteFile(outPath, text) ? 1 : 0;
}
