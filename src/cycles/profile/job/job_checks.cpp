#include "cycles/profile/job/job_checks.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "base/messages.h"

namespace {

int refuseNotFinite(const std::string& keyword, const std::string& value) {
  const std::string text = keyword + " " + value;
  msgNumbered(9, kMsgJobValueNotFinite, "* Error: %s is not a finite number", text.c_str());
  return -1;
}

// Number of reals a row of this store type holds (0 for texts and
// integers, which cannot hold a value that is not finite).
int realsOf(int32_t storeType) {
  switch (storeType) {
    case kJobStoreF64:
      return 1;
    case kJobStoreF64x3:
      return 3;
    case kJobStoreF64x4:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

int profCheckJobNumbers(const JobRecord& job) {
  if (!jobNumberFault.keyword.empty()) {
    return refuseNotFinite(jobNumberFault.keyword, jobNumberFault.value);
  }
  // Rows in table order: a field that synonyms share is named by its first
  // keyword.
  for (int row = 0; profJobKeywords[row].keyword != nullptr; ++row) {
    const JobKeywordTable& r = profJobKeywords[row];
    const int count = realsOf(r.storeType);
    if (count == 0) continue;
    // The table's targets lie in jobRecord; the same field of job lies at
    // the same offset.
    const std::ptrdiff_t offset =
        static_cast<const char*>(r.target) - reinterpret_cast<const char*>(&jobRecord);
    if (offset < 0 || offset >= static_cast<std::ptrdiff_t>(sizeof(JobRecord))) continue;
    const auto* field =
        reinterpret_cast<const double*>(reinterpret_cast<const char*>(&job) + offset);
    for (int k = 0; k < count; ++k) {
      if (std::isfinite(field[k])) continue;
      char value[32];
      std::snprintf(value, sizeof value, "%g", field[k]);
      return refuseNotFinite(r.keyword, value);
    }
  }
  return 1;
}
