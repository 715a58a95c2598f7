// The job reference must not call a key unused while the code reads it.
// The keys of the group "read and kept" and every key whose description
// says it is not built or read by nothing are looked up in the sources:
// a read of the key's field of the job record (job.spiral, run.job.profil)
// anywhere under src/ fails here, naming the key and the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/profile/job/job_key_info.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = TESSARO_SOURCE_DIR;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files that define the record and the descriptions name every field
// without reading it.
const std::set<std::string> kDefiningFiles = {"src/cycles/profile/job/profile_job_record.h",
                                              "src/cycles/profile/job/profile_job_record.cpp",
                                              "src/cycles/profile/job/job_key_info.cpp"};

// Keys whose values are read through a list of every line: the names
// that read them.
const std::map<std::string, std::vector<std::string>> kOutsideRecord = {
    {"*HBND", {"jobHbndList"}}, {"*HSYNC", {"jobHsyncList"}}};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The first place from from on where word stands as a whole word in text,
// or npos.
std::size_t wordAt(const std::string& text, const std::string& word, std::size_t from = 0) {
  for (std::size_t at = text.find(word, from); at != std::string::npos;
       at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || !isWordChar(text[at - 1])) &&
        (after == text.size() || !isWordChar(text[after]))) {
      return at;
    }
  }
  return std::string::npos;
}

// Keys copied into the link parameters whose members nothing reads: the
// member, and the only files that may name it.
struct Carried {
  const char* key;
  const char* member;
};
constexpr Carried kCarried[] = {
    {"*MACRO_SWIN", "approachAngle"},
    {"*MACRO_EWIN", "retractAngle"},
    {"*MACRO_TMODE", "plungeMode"},
};
const std::set<std::string> kCarryingFiles = {"src/cycles/profile/job/job_prepare.cpp",
                                              "src/links/params/link_params.h",
                                              "src/links/params/link_params.cpp"};

// Words of a description that say its key does nothing.
const char* const kUnusedWords[] = {"not built",  "not used", "unused",
                                    "read by no", "stand-in", "used by nothing"};

struct SourceFile {
  std::string path;  // relative to the source tree
  std::string text;
  // The members read through a name a JobRecord goes by in the file
  // (job.spiral, runJob().profil, job->tief), with the line of the first.
  std::map<std::string, int> recordMembers;
};

int lineOf(const std::string& text, std::ptrdiff_t position) {
  return static_cast<int>(std::count(text.begin(), text.begin() + position, '\n')) + 1;
}

std::size_t skipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The identifier that starts at at (empty when none does), with at moved
// past it.
std::string identifierAt(const std::string& text, std::size_t* at) {
  const std::size_t start = *at;
  while (*at < text.size() && isWordChar(text[*at])) ++*at;
  return text.substr(start, *at - start);
}

// Every place where word stands as a whole word in text.
std::vector<std::size_t> wordsAt(const std::string& text, const std::string& word) {
  std::vector<std::size_t> places;
  for (std::size_t at = wordAt(text, word, 0); at != std::string::npos;
       at = wordAt(text, word, at + 1)) {
    places.push_back(at);
  }
  return places;
}

std::vector<SourceFile> sources() {
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    SourceFile f;
    f.path = fs::relative(entry.path(), kSource).generic_string();
    if (kDefiningFiles.count(f.path)) continue;
    f.text = readText(entry.path());
    // The names a JobRecord goes by: "JobRecord& job", "JobRecord* j",
    // "const JobRecord& profRunJob()", and the record itself.
    std::set<std::string> names;
    for (const std::size_t at : wordsAt(f.text, "JobRecord")) {
      std::size_t p = skipBlanks(f.text, at + std::strlen("JobRecord"));
      if (p < f.text.size() && (f.text[p] == '&' || f.text[p] == '*')) ++p;
      p = skipBlanks(f.text, p);
      const std::string name = identifierAt(f.text, &p);
      if (!name.empty() && name != "const") names.insert(name);
    }
    if (wordAt(f.text, "jobRecord", 0) != std::string::npos) names.insert("jobRecord");
    // name.member, name->member, name().member
    for (const std::string& name : names) {
      for (const std::size_t at : wordsAt(f.text, name)) {
        std::size_t p = at + name.size();
        if (f.text.compare(p, 2, "()") == 0) p += 2;
        p = skipBlanks(f.text, p);
        if (f.text.compare(p, 1, ".") == 0) {
          p += 1;
        } else if (f.text.compare(p, 2, "->") == 0) {
          p += 2;
        } else {
          continue;
        }
        p = skipBlanks(f.text, p);
        const std::string member = identifierAt(f.text, &p);
        if (!member.empty()) f.recordMembers.emplace(member, lineOf(f.text, at));
      }
    }
    files.push_back(std::move(f));
  }
  return files;
}

// The job record's field of every key, from the record's declaration: each
// member's comment names its key first ("double horizustel = 1; //
// *HORIZUSTEL = *HATCHDIST").
std::map<std::string, std::string> recordFields() {
  std::map<std::string, std::string> fields;
  std::istringstream text(readText(kSource / "src/cycles/profile/job/profile_job_record.h"));
  for (std::string line; std::getline(text, line);) {
    const std::size_t comment = line.find("// *");
    const std::size_t equals = line.find('=');
    if (comment == std::string::npos || equals == std::string::npos || equals > comment) continue;
    // "  double horizustel = 1;": the word before "=" (or before "[").
    std::size_t end = line.find_last_not_of(' ', equals - 1);
    const std::size_t bracket = line.rfind('[', end);
    if (bracket != std::string::npos && bracket > line.find_first_not_of(' ')) end = bracket - 1;
    std::size_t start = end + 1;
    while (start > 0 && isWordChar(line[start - 1])) --start;
    std::size_t k = comment + std::strlen("// *");
    const std::string key = "*" + identifierAt(line, &k);
    fields[key] = line.substr(start, end + 1 - start);
  }
  return fields;
}

class JobKeyReaders : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new std::vector<SourceFile>(sources());
    fields_ = new std::map<std::string, std::string>(recordFields());
  }
  static void TearDownTestSuite() {
    delete files_;
    delete fields_;
  }

  // The files that read key, with the line of the first read.
  static std::vector<std::string> readersOf(const std::string& key) {
    std::vector<std::string> found;
    const auto outside = kOutsideRecord.find(key);
    const auto field = fields_->find(key);
    for (const SourceFile& f : *files_) {
      if (outside != kOutsideRecord.end()) {
        for (const std::string& name : outside->second) {
          const std::size_t at = wordAt(f.text, name);
          if (at != std::string::npos) {
            found.push_back(f.path + ":" + std::to_string(lineOf(f.text, at)));
            break;
          }
        }
      } else if (field != fields_->end()) {
        const auto read = f.recordMembers.find(field->second);
        if (read != f.recordMembers.end()) {
          found.push_back(f.path + ":" + std::to_string(read->second));
        }
      }
    }
    return found;
  }

  static bool saysUnused(const JobKeyInfo& row) {
    for (const char* word : kUnusedWords) {
      if (std::string(row.what).find(word) != std::string::npos) return true;
    }
    return row.group == kKeyGroupKept;
  }

  static std::vector<SourceFile>* files_;
  static std::map<std::string, std::string>* fields_;
};

std::vector<SourceFile>* JobKeyReaders::files_ = nullptr;
std::map<std::string, std::string>* JobKeyReaders::fields_ = nullptr;

// The scan itself finds the readers of keys that the runs use: a scan that
// found nothing would pass every key.
TEST_F(JobKeyReaders, TheScanFindsTheReadersOfUsedKeys) {
  for (const char* key : {"*FRRADIUS", "*PROFIL", "*PROFIL2", "*SPIRAL", "*OFFSET", "*BAHN_CRV"}) {
    EXPECT_FALSE(readersOf(key).empty()) << key;
  }
  EXPECT_EQ(fields_->at("*HORIZUSTEL"), "horizustel");
}

TEST_F(JobKeyReaders, NoKeyDescribedAsUnusedIsReadByTheCode) {
  for (int i = 0; i < kJobKeyInfoCount; ++i) {
    const JobKeyInfo& row = jobKeyInfo[i];
    if (row.sameAs != nullptr || !saysUnused(row)) continue;
    const std::string key = row.keyword;
    ASSERT_TRUE(fields_->count(key) || kOutsideRecord.count(key)) << key << " has no field";
    std::vector<std::string> readers = readersOf(key);
    for (const Carried& c : kCarried) {
      if (key != c.key) continue;
      std::erase_if(readers, [](const std::string& at) {
        return kCarryingFiles.count(at.substr(0, at.find(':')));
      });
    }
    for (const std::string& at : readers) {
      ADD_FAILURE() << key << " is described as unused (\"" << row.what << "\") but " << at
                    << " reads it";
    }
  }
}

// A key copied into the link parameters counts as unused only while those
// members are read nowhere else.
TEST_F(JobKeyReaders, CarriedMembersAreReadByNothing) {
  for (const Carried& c : kCarried) {
    for (const SourceFile& f : *files_) {
      if (kCarryingFiles.count(f.path)) continue;
      EXPECT_EQ(wordAt(f.text, c.member), std::string::npos)
          << c.key << ": " << c.member << " in " << f.path;
    }
  }
}

}  // namespace
