#include "model/io/stl_file.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/files/input_files.h"
#include "model/io/facet_file.h"
#include "model/io/model_test_files.h"
#include "support/message_capture.h"

namespace {

using model_test::Bytes;
using model_test::hemisphere;
using model_test::sameTri;
using model_test::stlAsciiText;
using model_test::stlBinaryBytes;
using model_test::TempDir;
using model_test::writeBytes;
using model_test::writeText;

struct ListDeleter {
  void operator()(TriList* l) const { listPt3Free(l); }
};
using ListPtr = std::unique_ptr<TriList, ListDeleter>;

ListPtr read(const std::string& path) { return ListPtr(stlReadFile(path.c_str())); }

void expectSameTris(const TriList* list, const std::vector<Tri>& want) {
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, static_cast<int>(want.size()));
  for (int i = 0; i < list->count; ++i) {
    EXPECT_TRUE(sameTri(list->items[i], want[i])) << "triangle " << i;
  }
}

const std::vector<Tri> kTwo = {
    Tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
    Tri{{{1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}},
};

// One model written in every form this system reads gives the same triangles
// in the same order.
TEST(StlFile, HemisphereReadsTheSameFromEveryForm) {
  TempDir dir;
  const std::vector<Tri> tris = hemisphere(40.0, 6, 16);
  writeBytes(dir.file("le.stl"), stlBinaryBytes(tris, false));
  writeBytes(dir.file("be.stl"), stlBinaryBytes(tris, true));
  writeBytes(dir.file("solid.stl"), stlBinaryBytes(tris, false, "solid made by a binary writer"));
  writeText(dir.file("ascii.stl"), stlAsciiText(tris));
  writeText(dir.file("upper.stl"), stlAsciiText(tris, true));
  writeText(dir.file("crlf.stl"), stlAsciiText(tris, false, "\r\n"));
  for (const char* name : {"le.stl", "be.stl", "solid.stl", "ascii.stl", "upper.stl", "crlf.stl"}) {
    SCOPED_TRACE(name);
    ListPtr list = read(dir.file(name));
    expectSameTris(list.get(), tris);
  }
  EXPECT_EQ(stlIsBinary(dir.file("solid.stl").c_str()), 1);
  EXPECT_EQ(stlIsBinary(dir.file("upper.stl").c_str()), 0);

  // The same surface as a binary facet file holds the same vertices.
  std::vector<Facet> facets;
  for (const Tri& t : tris) facets.push_back(model_test::facetOf(t));
  writeBytes(dir.file("hemi.bin"), model_test::facetFileBytes(1.0f, facets));
  ASSERT_EQ(facetFile1Open(dir.file("hemi.bin").c_str(), 1), 1);
  FacetFileHeader h;
  ASSERT_EQ(facetFile1ReadHeader(1, &h), 0);
  ListPtr ascii = read(dir.file("ascii.stl"));
  ASSERT_EQ(h.facetCount, ascii->count);
  for (int i = 0; i < h.facetCount; ++i) {
    Facet f;
    ASSERT_EQ(facetFile1ReadFacet(1, &f), 0);
    EXPECT_TRUE(sameTri(Tri{{f.v[0], f.v[1], f.v[2]}}, ascii->items[i]));
  }
  facetFile1Close(1);
}

TEST(StlFile, AsciiIsRecognisedFromTheBytesAShortFileHas) {
  TempDir dir;
  const std::string text = stlAsciiText({kTwo[0]});
  ASSERT_LT(text.size(), 1024u);
  writeText(dir.file("a.stl"), text);
  EXPECT_EQ(stlIsBinary(dir.file("a.stl").c_str()), 0);
  expectSameTris(read(dir.file("a.stl")).get(), {kTwo[0]});
}

TEST(StlFile, FormRule) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string bytes;
    int binary;
  };
  const Row rows[] = {
      {"ascii", "solid x\n facet normal 0 0 1\n", 0},
      {"capitals", "SOLID X\n FACET NORMAL 0 0 1\n", 0},
      {"mixed case", "Solid x\n Facet Normal 0 0 1\n", 0},
      {"no normal word", "solid x\n facet\n", 0},
      {"blanks and line ends first", " \r\n\n\tsolid x facet normal", 0},
      {"byte-order mark first", "\xEF\xBB\xBFsolid x\nfacet", 0},
      {"words after a zero byte", std::string("solid x\0 facet normal", 21), 0},
      {"facet far behind a long name", "solid " + std::string(5000, 'n') + "\nfacet", 0},
      {"no facet word", "solid x\n endsolid x\n", 1},
      {"text before solid", "x solid facet", 1},
      {"empty", "", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    writeText(dir.file("p"), r.bytes);
    EXPECT_EQ(stlIsBinary(dir.file("p").c_str()), r.binary);
  }
  EXPECT_EQ(stlIsBinary(dir.file("missing").c_str()), 1);
  EXPECT_EQ(stlContentForm(dir.file("missing").c_str()), -1);
}

// The header count, in whichever byte order gives the file size, decides the
// order; where both counts fit, every record must be plausible.
TEST(StlFile, ByteOrderFromTheCountThatFitsTheSize) {
  struct Row {
    const char* name;
    uint32_t leCount;  // bytes 80-83 read little-endian
    long long size;
    bool fits;
    bool bigEndian;
    bool bothFit;
  };
  const Row rows[] = {
      {"le exact", 2, 184, true, false, false},
      {"be exact", 0x02000000u, 184, true, true, false},
      {"le with trailing bytes", 2, 200, true, false, false},
      {"le count too large", 3, 184, false, false, false},
      {"zero count", 0, 84, true, false, false},
      {"zero count with trailing bytes", 0, 1000, true, false, false},
      {"the same count either way", 0x01000001u, 84 + 50LL * 0x01000001u, true, false, true},
      {"short of the header count", 100, 5083, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned char header[kStlBinaryHeaderSize] = {};
    std::memcpy(header + 80, &r.leCount, 4);
    uint32_t count = 0;
    bool bigEndian = false;
    bool both = false;
    ASSERT_EQ(stlBinaryCount(r.size, header, &count, &bigEndian, &both), r.fits);
    if (!r.fits) continue;
    EXPECT_EQ(bigEndian, r.bigEndian);
    EXPECT_EQ(both, r.bothFit);
  }
}

TEST(StlFile, LittleEndianFileWithALongFirstNormalIsNotByteSwapped) {
  TempDir dir;
  Bytes b(84, 0);
  b[80] = 2;
  const Tri tris[2] = {{{{0, 0, 0}, {10, 0, 0}, {0, 10, 5}}}, {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}}};
  for (const Tri& t : tris) model_test::putStlRecord(b, Vec3d{10, 0, 0}, t, false);
  writeBytes(dir.file("n.stl"), b);
  expectSameTris(read(dir.file("n.stl")).get(), {tris[0], tris[1]});
}

// The header count says how many records are read; a file of whole records
// holds what its size says even where the count says fewer (streaming
// writers leave it 0), with a warning.  A count beyond the size refuses.
TEST(StlFile, BinaryRecordsAreTakenFromTheHeaderCountOrAWholeRecordSize) {
  TempDir dir;
  struct Row {
    const char* name;
    int64_t headerCount;
    int extraBytes;
    int triangles;  // 0: refused
    int message;    // the message sent, 0 for none
  };
  for (const Row& r :
       {Row{"count too large", 100, 0, 0, kStlMsgTruncated},
        Row{"count negative", -2, 0, 0, kStlMsgTruncated},
        Row{"count smaller than the records", 1, 0, 2, kStlMsgCountMismatch},
        Row{"count zero", 0, 0, 2, kStlMsgCountMismatch}, Row{"count exact", 2, 0, 2, 0},
        Row{"cut record trails", 2, 49, 2, 0}, Row{"trailing bytes", 2, 10, 2, 0},
        Row{"count smaller, a cut record trails", 1, 49, 1, 0},
        Row{"count zero, a cut record trails", 0, 49, 0, kStlMsgNoTriangle}}) {
    SCOPED_TRACE(r.name);
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(bigEndian);
      Bytes b = stlBinaryBytes(kTwo, bigEndian, "x", r.headerCount);
      if (r.extraBytes > 0) {
        Bytes more = stlBinaryBytes({kTwo[0]}, bigEndian);
        b.insert(b.end(), more.begin() + 84, more.begin() + 84 + r.extraBytes);
      }
      writeBytes(dir.file("c.stl"), b);
      tsupport::MessageCapture messages;
      if (r.triangles == 0) {
        EXPECT_EQ(read(dir.file("c.stl")), nullptr);
      } else {
        expectSameTris(read(dir.file("c.stl")).get(),
                       std::vector<Tri>(kTwo.begin(), kTwo.begin() + r.triangles));
      }
      if (r.message == 0) {
        EXPECT_TRUE(messages.values.empty()) << messages.values[0];
        continue;
      }
      ASSERT_EQ(messages.values.size(), 1u);
      EXPECT_EQ(messages.values[0].rfind(std::to_string(r.message) + ",", 0), 0u)
          << messages.values[0];
      if (r.message == kStlMsgCountMismatch) {
        const std::string stated = std::to_string(r.headerCount);
        EXPECT_NE(messages.values[0].find("c.stl: header " + stated + ", file 2 facets"),
                  std::string::npos)
            << messages.values[0];
      }
    }
  }
}

TEST(StlFile, BinaryTooShortForOneRecordGivesNothing) {
  TempDir dir;
  const Bytes full = stlBinaryBytes({kTwo[0]}, false);
  for (std::size_t len :
       {std::size_t{0}, std::size_t{50}, std::size_t{83}, std::size_t{84}, full.size() - 1}) {
    SCOPED_TRACE(len);
    writeBytes(dir.file("s.stl"), Bytes(full.begin(), full.begin() + len));
    EXPECT_EQ(read(dir.file("s.stl")), nullptr);
  }
}

TEST(StlFile, NonFiniteVertexFailsTheWholeFile) {
  TempDir dir;
  std::vector<Tri> tris = hemisphere(5, 2, 4);
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    std::vector<Tri> broken = tris;
    broken.back().v[1].z = bad;
    writeBytes(dir.file("b.stl"), stlBinaryBytes(broken, false));
    writeBytes(dir.file("bb.stl"), stlBinaryBytes(broken, true));
    writeText(dir.file("a.stl"), stlAsciiText(broken));
    EXPECT_EQ(read(dir.file("b.stl")), nullptr);
    EXPECT_EQ(read(dir.file("bb.stl")), nullptr);
    EXPECT_EQ(read(dir.file("a.stl")), nullptr);
  }
}

// A file cut inside a facet is damaged: it is refused with the line where it
// ends, never read as the facets before the cut.  A facet begins with its
// whole word "facet" and is complete once its end line has begun (the words
// of the end lines are not checked); a cut anywhere else is a whole file
// without its "endsolid", which gives the complete facets (none: message
// 336).
TEST(StlFile, AsciiCutInsideAFacetIsRefusedWithItsLine) {
  TempDir dir;
  const std::vector<Tri> tris = hemisphere(3, 1, 3);
  const std::string text = stlAsciiText(tris);
  std::vector<std::size_t> facetStarts;  // behind the word "facet"
  std::vector<std::size_t> facetEnds;    // the first letter of "endfacet"
  for (std::size_t p = text.find("facet normal"); p != std::string::npos;
       p = text.find("facet normal", p + 1)) {
    facetStarts.push_back(p + 5);
    facetEnds.push_back(text.find("endfacet", p));
  }
  ASSERT_EQ(facetEnds.size(), tris.size());
  const std::size_t endsolid = text.find("endsolid");
  for (std::size_t len = text.find("facet") + 1; len < endsolid; ++len) {
    SCOPED_TRACE(len);
    const std::string cut = text.substr(0, len);
    writeText(dir.file("cut.stl"), cut);
    std::size_t started = 0;
    while (started < facetStarts.size() && facetStarts[started] <= len) ++started;
    std::size_t complete = 0;
    while (complete < facetEnds.size() && facetEnds[complete] < len) ++complete;
    tsupport::MessageCapture messages;
    ListPtr list(stlReadAscii(dir.file("cut.stl").c_str()));
    if (started > complete) {
      EXPECT_EQ(list, nullptr);
      ASSERT_EQ(messages.values.size(), 1u);
      const long long lines = std::count(cut.begin(), cut.end(), '\n') + (cut.back() != '\n');
      EXPECT_EQ(messages.values[0].rfind("334,", 0), 0u) << messages.values[0];
      EXPECT_NE(messages.values[0].find(std::string(":") + std::to_string(lines) + ":"),
                std::string::npos)
          << messages.values[0];
      continue;
    }
    if (complete == 0) {
      EXPECT_EQ(list, nullptr);
      ASSERT_EQ(messages.values.size(), 1u);
      EXPECT_EQ(messages.values[0].rfind("336,", 0), 0u) << messages.values[0];
      continue;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, static_cast<int>(complete));
    for (std::size_t i = 0; i < complete; ++i) EXPECT_TRUE(sameTri(list->items[i], tris[i]));
  }
}

TEST(StlFile, AsciiVertexLinesMustHoldAWordAndThreeNumbers) {
  TempDir dir;
  struct Row {
    const char* name;
    const char* vertexLine;
    bool ok;
  };
  const Row rows[] = {
      {"two numbers", "vertex 1 2", false},
      {"text for a number", "vertex 1 two 3", false},
      {"no word", "1 2 3", false},
      {"nan", "vertex 1 nan 3", false},
      {"infinite", "vertex 1 2 -inf", false},
      {"signs and exponents", "vertex +1 +2e0 3.", true},
      {"two signs", "vertex 1 +-2 3", false},
      {"tabs and extra fields", "\tvertex\t1\t2\t3 extra words", true},
      {"another word", "v 1 2 3", true},
      {"hexadecimal floats", "vertex 0x1p0 0x1p1 0x1.8p1", true},
      {"a comma in a number", "vertex 1,0 2 3", false},
      {"very long line", "vertex 1 2 3", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string vertex = r.vertexLine;
    if (std::string(r.name) == "very long line") vertex += std::string(500, ' ') + "tail";
    const std::string text = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n" + vertex +
                             "\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    writeText(dir.file("v.stl"), text);
    ListPtr list(stlReadAscii(dir.file("v.stl").c_str()));
    if (!r.ok) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->items[0].v[1].x, 1.0);
    EXPECT_EQ(list->items[0].v[1].y, 2.0);
    EXPECT_EQ(list->items[0].v[1].z, 3.0);
  }
}

TEST(StlFile, AsciiSolidsFollowEachOtherAndALoneEndStops) {
  TempDir dir;
  const std::string facet =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
      "endfacet\n";
  const std::string text = "solid a " + std::string(3000, 'x') + "\n\n" + facet + "\n" + facet +
                           "endsolid a\nsolid b\n" + facet + "END\n" + facet;
  writeText(dir.file("m.stl"), text);
  ListPtr list(stlReadAscii(dir.file("m.stl").c_str()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 3);
}

// Outside a facet only "facet" and a lone "end" count; inside one only the
// vertex lines are read.  Other lines and words are passed over, but a
// facet whose vertex lines do not make one triangle, or a vertex line
// outside a facet, is refused with its line.
TEST(StlFile, AsciiPassesOverOtherLinesAndWordsButNotDamagedVertexLines) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string text;
    int triangles;  // -1: refused
    int line;       // the line named when refused
  };
  auto facet = [](const std::string& loop, const std::string& vertex, const std::string& endLoop,
                  const std::string& endFacet) {
    return "facet normal 0 0 1\n" + loop + "\n" + vertex + " 0 0 0\n" + vertex + " 1 0 0\n" +
           vertex + " 0 1 0\n" + endLoop + "\n" + endFacet + "\n";
  };
  const std::string plain = facet("outer loop", "vertex", "endloop", "endfacet");
  const Row rows[] = {
      {"end with more words", "solid a\n" + plain + "end of part\n" + plain, 2, 0},
      {"a comment between facets", "solid a\n\xE4 comment\n" + plain + "# note\n" + plain, 2, 0},
      // A vertex line outside a facet is a corner that was not read: the
      // facet line before it is damaged, and its triangle would be a hole.
      {"a stray vertex line outside", "vertex 1 2 3\n" + plain, -1, 1},
      {"a misspelt facet word",
       "solid a\n" + plain + "faket normal 0 0 1\nouter loop\nvertex 0 0 0\n", -1, 11},
      {"a facet without its facet line",
       "solid a\n" + plain + "outer loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n", -1, 10},
      {"other body words", "solid a\n" + facet("loop", "v", "end loop", "end facet") + plain, 2, 0},
      {"a lone end stops", plain + "end\n" + plain, 1, 0},
      {"a fourth vertex", "solid a\n" + facet("outer loop", "vertex", "vertex 5 5 5", "endloop"),
       -1, 7},
      {"two vertices",
       "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
       "endloop\nendfacet\n",
       -1, 6},
      {"a missing loop line",
       "solid a\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\n"
       "vertex 0 1 0\nendloop\nendfacet\n",
       -1, 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    writeText(dir.file("m.stl"), r.text);
    tsupport::MessageCapture messages;
    ListPtr list(stlReadAscii(dir.file("m.stl").c_str()));
    if (r.triangles >= 0) {
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->count, r.triangles);
      EXPECT_TRUE(messages.values.empty()) << messages.values[0];
      continue;
    }
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(messages.values.size(), 1u);
    EXPECT_EQ(messages.values[0].rfind(
                  "334," + dir.file("m.stl") + ":" + std::to_string(r.line) + ": ", 0),
              0u)
        << messages.values[0];
  }
}

TEST(StlFile, NamesThatGiveNothing) {
  TempDir dir;
  EXPECT_EQ(stlReadFile(nullptr), nullptr);
  EXPECT_EQ(stlReadFile(""), nullptr);
  EXPECT_EQ(read(dir.file("missing.stl")), nullptr);
  writeText(dir.file("empty.stl"), "");
  EXPECT_EQ(read(dir.file("empty.stl")), nullptr);
}

}  // namespace

namespace {

// Hostile model files: each gives exactly its triangles, or null with its
// message, never other triangles.
struct HostileCase {
  const char* name;
  // Makes the file (or pipe, or directory) and returns its path.
  std::string (*make)(const TempDir& dir);
  std::vector<Tri> tris;  // empty: refused
  int message;            // the first message sent, 0 for none
  std::vector<std::string> messageHas;
};

std::string asciiTwo() { return stlAsciiText(kTwo); }

Bytes flipped(Bytes b, std::size_t byte, int bit) {
  b[byte] = static_cast<unsigned char>(b[byte] ^ (1u << bit));
  return b;
}

std::string put(const TempDir& dir, const std::string& text) {
  writeText(dir.file("h.stl"), text);
  return dir.file("h.stl");
}

std::string put(const TempDir& dir, const Bytes& b) {
  writeBytes(dir.file("h.stl"), b);
  return dir.file("h.stl");
}

const Tri kFlat = {{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}};

const HostileCase kHostile[] = {
    {"ByteOrderMark",
     [](const TempDir& d) { return put(d, "\xEF\xBB\xBF" + asciiTwo()); },
     kTwo,
     0,
     {}},
    {"LeadingLineEnds",
     [](const TempDir& d) { return put(d, "\n\r\n \n" + asciiTwo()); },
     kTwo,
     0,
     {}},
    {"FourKilobyteSolidName",
     [](const TempDir& d) {
       return put(d, "solid " + std::string(4096, 'n') + asciiTwo().substr(10));
     },
     kTwo,
     0,
     {}},
    {"BinaryWhoseHeaderSaysSolidFacet",
     [](const TempDir& d) { return put(d, stlBinaryBytes(kTwo, false, "solid x facet normal")); },
     kTwo,
     0,
     {}},
    // The top exponent bit of the first normal's z (1 becomes infinite): the
    // first record alone would say the other byte order; the size decides.
    {"FirstNormalWithAFlippedExponentBit",
     [](const TempDir& d) { return put(d, flipped(stlBinaryBytes(kTwo, false), 84 + 11, 6)); },
     kTwo,
     0,
     {}},
    {"BigEndianWithAFlippedExponentBit",
     [](const TempDir& d) { return put(d, flipped(stlBinaryBytes(kTwo, true), 84 + 8, 6)); },
     kTwo,
     0,
     {}},
    {"TruncatedBinary",
     [](const TempDir& d) {
       Bytes b = stlBinaryBytes(kTwo, false);
       b.resize(b.size() - 30);
       return put(d, b);
     },
     {},
     kStlMsgTruncated,
     {"154 bytes", "184"}},
    {"FourVertexFacet",
     [](const TempDir& d) {
       std::string t = asciiTwo();
       const std::size_t p = t.find("endloop");
       return put(d, t.insert(p, "vertex 5 5 5\n"));
     },
     {},
     kStlMsgDamaged,
     {":7: "}},
    {"TwoVertexFacet",
     [](const TempDir& d) {
       std::string t = asciiTwo();
       const std::size_t p = t.find("      vertex");
       return put(d, t.erase(p, t.find('\n', p) + 1 - p));
     },
     {},
     kStlMsgDamaged,
     {":6: "}},
    // The words of a facet's end lines are not checked.
    {"MisspeltEndOfFacet",
     [](const TempDir& d) {
       std::string t = asciiTwo();
       return put(d, t.replace(t.find("endfacet"), 8, "endfaset"));
     },
     kTwo,
     0,
     {}},
    {"NoFinalLineEndNoEndsolid",
     [](const TempDir& d) {
       const std::string t = asciiTwo();
       return put(d, t.substr(0, t.rfind("endfacet") + 8));
     },
     kTwo,
     0,
     {}},
    {"StrtodNumbers",
     [](const TempDir& d) {
       return put(d,
                  "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0x0p0 1e-400 0\n"
                  "vertex 0x1p0 0 0\nvertex 0 0x.8p1 0.0\nendloop\nendfacet\nendsolid s\n");
     },
     {kTwo[0]},
     0,
     {}},
    {"ZeroBytes",
     [](const TempDir& d) { return put(d, std::string()); },
     {},
     kStlMsgNoTriangle,
     {}},
    {"ZerosOnly",
     [](const TempDir& d) { return put(d, Bytes(100000, 0)); },
     {},
     kStlMsgNoTriangle,
     {}},
    {"DegenerateTrianglesSkipped",
     [](const TempDir& d) {
       return put(d, stlBinaryBytes({kTwo[0], kFlat, kFlat, kTwo[1]}, false));
     },
     kTwo,
     kStlMsgDegenerate,
     {": 2"}},
    {"NamedPipe",
     [](const TempDir& d) {
       const std::string path = d.file("pipe.stl");
       EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
       return path;
     },
     {},
     kMsgNotRegularFile,
     {"pipe.stl"}},
    {"Directory",
     [](const TempDir& d) {
       const std::string path = d.file("dir.stl");
       std::filesystem::create_directory(path);
       return path;
     },
     {},
     kMsgNotRegularFile,
     {"dir.stl"}},
};

class StlHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(StlHostile, GivesItsTrianglesOrACleanErrorWithItsMessage) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir);
  tsupport::MessageCapture messages;
  ListPtr list = read(path);
  if (c.tris.empty()) {
    EXPECT_EQ(list, nullptr);
  } else {
    expectSameTris(list.get(), c.tris);
  }
  if (c.message == 0) {
    EXPECT_TRUE(messages.values.empty()) << messages.values[0];
    return;
  }
  ASSERT_FALSE(messages.values.empty());
  const std::string& first = messages.values[0];
  EXPECT_EQ(first.rfind(std::to_string(c.message) + ",", 0), 0u) << first;
  for (const std::string& part : c.messageHas) {
    EXPECT_NE(first.find(part), std::string::npos) << first << " lacks " << part;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StlHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// Files of many records are read and decoded in pieces by several threads:
// the triangles, the box (to the sign of a zero bound) and the triangles
// without area come out as read one by one, and of two damaged records the
// first is named.
TEST(StlBinaryBlocks, ManyRecordsReadInOrderAndTheFirstDamageIsNamed) {
  TempDir dir;
  std::vector<Tri> tris = hemisphere(10, 100, 100);  // many pieces
  ASSERT_GT(tris.size(), 16384u + 3000u);
  // The lowest z is a zero: first -0, then +0 in a later chunk.
  tris[700].v[1].z = -0.0;
  tris[9000].v[2].z = 0.0;
  std::vector<Tri> file = tris;
  for (const std::size_t at : {5u, 8000u, 19000u}) file.insert(file.begin() + at, kFlat);
  writeBytes(dir.file("m.stl"), stlBinaryBytes(file, false));
  tsupport::MessageCapture flat;
  ListPtr list = read(dir.file("m.stl"));
  expectSameTris(list.get(), tris);
  ASSERT_EQ(flat.values.size(), 1u);
  EXPECT_NE(flat.values[0].find(": 3"), std::string::npos) << flat.values[0];
  Vec3d lo = file[0].v[0];
  Vec3d hi = lo;
  for (const Tri& t : file) {
    for (const Vec3d& v : t.v) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
  }
  const double got[6] = {list->minX, list->minY, list->minZ, list->maxX, list->maxY, list->maxZ};
  const double want[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(want[k])) << "bound " << k;
  }
  EXPECT_TRUE(std::signbit(list->minZ));

  Bytes bytes = stlBinaryBytes(tris, false);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::size_t record : {18999u, 4999u, 2999u}) {  // 1-based 19000, 5000 and 3000
    std::memcpy(bytes.data() + 84 + 50 * record + 12 + 4, &nan, sizeof nan);
  }
  writeBytes(dir.file("bad.stl"), bytes);
  tsupport::MessageCapture messages;
  EXPECT_EQ(read(dir.file("bad.stl")), nullptr);
  ASSERT_EQ(messages.values.size(), 1u);
  EXPECT_NE(messages.values[0].find("record 3000"), std::string::npos) << messages.values[0];
}

// A read of a binary file gives the same list from a team of any size: the
// pieces the threads read end anywhere in the file, and the triangles, the
// box (to the sign of a zero bound), the triangles without area and the
// first damaged record come out as one thread reading from the start gives
// them.  Counts put the file's end at a piece's edge, one past it, one short
// of it, and spread odd numbers of pieces over the threads.
struct PieceCase {
  const char* name;
  int records;
};

// A thread's share of the records in these reads: 4 pieces, so that their
// few pieces are shared by teams of 3 and 8 (a load's own share is 32).
constexpr long long kTeamTestRecordsPerThread = 4 * kStlPieceRecords;

const PieceCase kPieceCases[] = {
    {"OneRecord", 1},
    {"OneShortOfAPiece", kStlPieceRecords - 1},
    {"OnePiece", kStlPieceRecords},
    {"OnePastAPiece", kStlPieceRecords + 1},
    {"ThirteenPiecesForThreeThreads", 12 * kStlPieceRecords + 1},
    {"ThirtyThreePiecesOneShort", 33 * kStlPieceRecords - 1},
};

class StlBinaryPieces : public testing::TestWithParam<PieceCase> {
 protected:
  // The list read from path with a team of at most threads threads, and the
  // messages of the read.
  static ListPtr readWith(const std::string& path, int threads, std::vector<std::string>* sent) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    tsupport::MessageCapture messages;
    ListPtr list(stlReadFile(path.c_str(), kTeamTestRecordsPerThread));
    omp_set_num_threads(saved);
    *sent = messages.values;
    return list;
  }
};

TEST_P(StlBinaryPieces, AnyTeamGivesTheListOfOneThread) {
  const int records = GetParam().records;
  TempDir dir;
  // Distinct triangles, a flat one on both sides of every piece edge, and
  // the lowest z a zero met first as -0 at a piece's last record, then as
  // +0 at the next piece's first.
  const std::vector<Tri> sphere = hemisphere(10, 200, 200);
  ASSERT_GE(sphere.size(), static_cast<std::size_t>(records));
  std::vector<Tri> file(sphere.begin(), sphere.begin() + records);
  std::vector<Tri> kept;
  for (int r = 0; r < records; ++r) {
    const int inPiece = r % kStlPieceRecords;
    if (r > 0 && (inPiece == 0 || inPiece == kStlPieceRecords - 1)) {
      file[static_cast<std::size_t>(r)] = kFlat;
    } else {
      kept.push_back(file[static_cast<std::size_t>(r)]);
    }
  }
  if (records > kStlPieceRecords + 1) {
    file[kStlPieceRecords - 2].v[1].z = -0.0;
    file[kStlPieceRecords + 1].v[2].z = 0.0;
    kept[kStlPieceRecords - 2].v[1].z = -0.0;
    kept[kStlPieceRecords - 1].v[2].z = 0.0;
  }
  writeBytes(dir.file("p.stl"), stlBinaryBytes(file, false));
  std::vector<std::string> oneSent;
  const ListPtr one = readWith(dir.file("p.stl"), 1, &oneSent);
  expectSameTris(one.get(), kept);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> sent;
    const ListPtr team = readWith(dir.file("p.stl"), threads, &sent);
    expectSameTris(team.get(), kept);
    const double got[6] = {team->minX, team->minY, team->minZ, team->maxX, team->maxY, team->maxZ};
    const double want[6] = {one->minX, one->minY, one->minZ, one->maxX, one->maxY, one->maxZ};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(want[k])) << "bound " << k;
    }
    EXPECT_EQ(sent, oneSent);
  }
  if (records > kStlPieceRecords + 1) {
    EXPECT_TRUE(std::signbit(one->minZ));
  }

  // Damage at the last record of the file, at the first record of a later
  // piece and at the last of an earlier one: the earliest is named.
  Bytes bytes = stlBinaryBytes(file, false);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<int> bad = {records - 1};
  if (records > 2 * kStlPieceRecords) bad.push_back(2 * kStlPieceRecords);
  if (records > kStlPieceRecords) bad.push_back(kStlPieceRecords - 1);
  for (const int r : bad) {
    std::memcpy(bytes.data() + 84 + 50 * static_cast<std::size_t>(r) + 12 + 8, &nan, sizeof nan);
  }
  writeBytes(dir.file("bad.stl"), bytes);
  const std::string named = "record " + std::to_string(bad.back() + 1) + ":";
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> sent;
    EXPECT_EQ(readWith(dir.file("bad.stl"), threads, &sent), nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(named), std::string::npos) << sent[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, StlBinaryPieces, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
