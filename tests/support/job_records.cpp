/*
 * Compares two job records through the profile job's keyword table, one field at a time with a
 * byte size taken from the field's store type. It also writes a roof model and a boundary file and
 * fills the global working record for a roof test job.
 */
#include "support/job_records.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "support/temp_dir.h"
#include "support/test_models.h"

namespace tsupport {

namespace {

// Fixed sizes for the numeric store types (three doubles are 24 bytes, four are 32); any other
// type, text included, uses the row's own width.
std::size_t fieldSize(const JobKeywordTable& row) {
  switch (row.storeType) {
    case kJobStoreI16:
      return 2;
    case kJobStoreI32:
      return 4;
    case kJobStoreF64:
      return 8;
    case kJobStoreF64x3:
      return 24;
    case kJobStoreF64x4:
      return 32;
    default:
      return row.width;
  }
}

}  // namespace

std::string jobRecordDifferences(const JobRecord& a, const JobRecord& b) {
  std::string out;
  for (const JobKeywordTable* row = profJobKeywords; row->keyword != nullptr; ++row) {
    const auto* pa = static_cast<const char*>(jobRowField(*row, &a));
    const auto* pb = static_cast<const char*>(jobRowField(*row, &b));
    // Texts compare up to their terminator; bytes behind it are not values.
    const bool same = row->storeType == kJobStoreText ? std::strncmp(pa, pb, row->width) == 0
                                                      : std::memcmp(pa, pb, fieldSize(*row)) == 0;
    // A keyword already in the list is not added again, so each differing keyword appears once,
    // followed by a space.
    if (!same && out.find(row->keyword) == std::string::npos)
      out += std::string(row->keyword) + " ";
  }
  return out;
}

bool setRoofJob(const std::string& dir) {
  const std::string stl = dir + "/roof.stl";
  const std::string bnd = dir + "/square.bnd";
  if (!writeFile(stl, testmodels::roofStl()) ||
      !writeFile(bnd, "**BND\nX5 Y5 Z0\nX35 Y5 Z0\nX35 Y35 Z0\nX5 Y35 Z0\n**END\n")) {
    return false;
  }
  // snprintf cuts a path that is longer than the field and always terminates it.
  std::snprintf(jobRecord.approx, sizeof jobRecord.approx, "%s", stl.c_str());
  std::snprintf(jobRecord.boundary, sizeof jobRecord.boundary, "%s", bnd.c_str());
  std::snprintf(jobRecord.tmpDir, sizeof jobRecord.tmpDir, "%s", dir.c_str());
  jobRecord.frtyp = 1;
  jobRecord.frradius = 3;
  jobRecord.lauf = 2;
  jobRecord.tief = -1;
  jobRecord.sichebene = 50;
  jobRecord.precision = 0.01;
  return true;
}

}  // namespace tsupport
