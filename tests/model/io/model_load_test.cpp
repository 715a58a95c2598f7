/*
 * Exercises the model loader from end to end. It covers how a reader is chosen by file name and
 * content, and how binary facet files of versions 1 and 2, 3DF/KFY text and ASCII or binary STL
 * load into facet or triangle models, alone or as groups with clip, extra and wall surfaces. The
 * ModelLoad fixture gives each test its own working directory, a ball tool of radius 5 that every
 * model points to, and a deque of models. Its TearDown frees those models and resets the loader's
 * global options, the diagonal switch and extents, and the frame. MessageCapture collects the
 * texts of the messages sent during a load, so tests can check strings such as "332," followed by
 * a path. Parallel cases set the OpenMP thread count around a single call and restore it before
 * asserting.
 */
#include "model/io/model_load.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/frame/working_frame.h"
#include "model/io/facet_client.h"
#include "model/io/model_test_files.h"
#include "model/io/stl_file.h"
#include "model/io/stl_triangle_packing.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/model_grid.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/output_record.h"
#include "support/temp_dir.h"
#include "support/test_models.h"

namespace {

using model_test::Bytes;
using model_test::facetFileBytes;
using model_test::SurfaceDesc;
using model_test::writeBytes;
using testmodels::poly3dfText;

// Collects the values of the numbered messages sent while it exists.
class MessageCapture {
 public:
  // Sets up channel 0 on a private context with writeOne for both writers, and registers listen
  // twice with this object's address as the user value. Only then does it make the context
  // current, so the listener is in place before any message can arrive.
  MessageCapture() {
    outRegisterChannel(&ctx_, 0, &writeOne, &writeOne, 1);
    outAddListener(&ctx_, 0, &listen, reinterpret_cast<intptr_t>(this), &listen,
                   reinterpret_cast<intptr_t>(this));
    outSetContext(&ctx_);
  }
  // Clears the current context before freeing its channels, so a message sent after this point is
  // not routed to channels that are already gone.
  ~MessageCapture() {
    outSetContext(nullptr);
    outFreeChannels(&ctx_);
  }
  std::vector<std::string> values;

 private:
  // Writes nothing and reports 1; the listener alone keeps the text.
  static int writeOne(CycleDescriptor*, OutputRecord*) { return 1; }
  // Casts the user value back to the capturing object and keeps the record's kRecValue text. Tests
  // compare these texts with strings such as "332,<path>", so each text begins with the message
  // number and a comma.
  static int listen(CycleDescriptor*, OutputRecord* rec, intptr_t user) {
    reinterpret_cast<MessageCapture*>(user)->values.push_back(outRecText(rec, kRecValue));
    return 1;
  }
  CycleDescriptor ctx_{};
};

// ---- Test-side writers --------------------------------------------------------

Facet quad(double z, uint16_t tag = 0, double x0 = 0) {
  // A unit square at height z, spanning x from x0 to x0+1 and y from 0 to 1, counterclockwise seen
  // from above; quad(2, 0, 5) covers x 5 to 6 at z 2.
  return Facet{tag, {{x0, 0, z}, {x0 + 1, 0, z}, {x0 + 1, 1, z}, {x0, 1, z}}};
}

// A triangle stored as a facet whose fourth vertex repeats the third, the form that
// facetRepeatLast reports with 1 and leaves in place.
Facet triangle(Vec3d a, Vec3d b, Vec3d c, uint16_t tag = 0) { return Facet{tag, {a, b, c, c}}; }

// Keeps only the first three vertices of each facet, so a quadrangle becomes the triangle of its
// first half. STL files written from quads therefore hold one triangle per quad.
std::vector<Tri> trisOf(const std::vector<Facet>& facets) {
  std::vector<Tri> out;
  for (const Facet& f : facets) out.push_back(Tri{{f.v[0], f.v[1], f.v[2]}});
  return out;
}

double facetTop(const Facet& f) { return facetTopZ(&f); }

// Facet i of a model's or group's own facets, whichever form holds them.
template <class Holder>
Facet facetAt(const Holder& h, int i) {
  // Works for both ModelRec and SurfaceGroup, since each holds facets with per-item minCorners and
  // maxCorners from which facetRecord rebuilds facet i.
  return facetRecord(h.facets, h.minCorners, h.maxCorners, i);
}

// All facets of a model in full.
std::vector<Facet> facetsOf(const ModelRec& m) {
  // Rebuilds the facets in stored order, so results line up index by index with arrays such as
  // diagMin.
  std::vector<Facet> out;
  for (int i = 0; i < m.facetCount; ++i) out.push_back(facetAt(m, i));
  return out;
}

std::vector<const SurfaceGroup*> groupsOf(const ModelRec& m) {
  // Follows the next links from m.groups in list order, which the group-order tests compare
  // against.
  std::vector<const SurfaceGroup*> out;
  for (const SurfaceGroup* g = m.groups; g != nullptr; g = g->next) out.push_back(g);
  return out;
}

int itemsOf(const SurfaceGroup* g) {
  // Facet groups count their facets; any other kind is counted through its triangle list.
  return g->kind == kModelKindFacets ? g->facetCount : g->triangles->count;
}

// Every test runs in its own working directory (readers may leave trace files
// there) with the loader options, the diagonal switch and the frame at rest.
class ModelLoad : public testing::Test {
 protected:
  // The radius of 5 is the base that group tests add allowances to: an allowance of 0.5 gives a
  // group radius of 5.5.
  ModelLoad() {
    tool_.type = kToolBall;
    tool_.radius = 5;
    tool_.cornerRadius = 5;
    tool_.shankDiameter = 10;
    tool_.length = 20;
  }
  void TearDown() override {
    // Frees every model's surfaces first, then returns the loader's global state to rest, so no
    // test sees another test's z limit, length scale, diagonal extents or working frame.
    for (ModelRec& m : models_) modelFreeSurfaces(&m);
    modelLoadReset();
    modelSetDiagonalBoxes(0);
    modelFreeDiagonalExtents();
    frameReset();
  }

  ModelRec& model(int kind) {
    // A deque keeps references to earlier models valid when emplace_back adds another, so a test
    // may hold several ModelRec& at once; every model shares the fixture's tool.
    models_.emplace_back();
    modelInit(&models_.back(), kind);
    models_.back().tool = &tool_;
    return models_.back();
  }
  std::string bytes(const std::string& name, const Bytes& b) {
    // Writes into the test's working directory and returns the full path; reusing a name
    // overwrites the earlier file.
    writeBytes(dir_.file(name), b);
    return dir_.file(name);
  }
  std::string text(const std::string& name, const std::string& t) {
    tsupport::writeFile(dir_.file(name), t);
    return dir_.file(name);
  }

  tsupport::ScopedWorkDir dir_;
  ToolShape tool_{};
  std::deque<ModelRec> models_;
};

// ---- File kinds --------------------------------------------------------------------

TEST_F(ModelLoad, FileKindByExtensionThenContent) {
  // Builds the same single quad in every format, so each row can be checked against the reader
  // that modelFileKind picks.
  const std::vector<Facet> facets = {quad(1)};
  const Bytes v1 = facetFileBytes(1.0f, facets);
  const std::string poly = poly3dfText(facets);
  const std::string ascii = model_test::stlAsciiText(trisOf(facets));
  const Bytes binaryStl = model_test::stlBinaryBytes(trisOf(facets), false, "");
  const Bytes noise = {'x', 'y', 'z', 'w', 0, 1, 2, 3};
  // A free-text header whose first four bytes read as the float 1.5.
  Bytes versionLike = binaryStl;
  // The float replaces the STL header's first four bytes. 1.5 lies between values that the
  // bad-file rows accept as versions (1.9 and 2.5), yet the rows still expect STL.
  const float onePointFive = 1.5f;
  std::memcpy(versionLike.data(), &onePointFive, 4);
  struct Row {
    const char* name;
    std::string file;
    const Bytes* content;  // null: written as text
    std::string textContent;
    int kind;
  };
  // The rows show the order of the decision. A known extension in any letter case wins even
  // against the content: facets named .stl go to the STL reader, and noise named .kfy goes to the
  // 3DF reader. A name ending in .stlx or with no extension leaves the choice to the content, and
  // content that matches no format gives the facet reader.
  const Row rows[] = {
      {"kfy upper case", "a.KFY", nullptr, poly, kModelFile3df},
      {"kfy", "a.kfy", nullptr, poly, kModelFile3df},
      {"3df upper case", "a.3DF", nullptr, poly, kModelFile3df},
      {"3df", "clip.3df", nullptr, poly, kModelFile3df},
      {"3DF text without extension", "mill", nullptr, poly, kModelFile3df},
      {"3DF text named stlx", "mill.stlx", nullptr, poly, kModelFile3df},
      {"ascii stl", "a.stl", nullptr, ascii, kModelFileStl},
      {"ascii stl without extension", "part", nullptr, ascii, kModelFileStl},
      {"binary stl", "a.Stl", &binaryStl, "", kModelFileStl},
      {"binary stl without extension", "part2", &binaryStl, "", kModelFileStl},
      {"binary stl whose header reads as a version", "v.stl", &versionLike, "", kModelFileStl},
      {"the same without extension", "v", &versionLike, "", kModelFileStl},
      {"facets named stlx", "a.stlx", &v1, "", kModelFileFacets},
      {"facets without a dot", "facets", &v1, "", kModelFileFacets},
      {"facets named 3df go to the 3DF reader", "wrong.3df", &v1, "", kModelFile3df},
      {"facets named kfy go to the 3DF reader", "wrong.kfy", &v1, "", kModelFile3df},
      {"facets named stl go to the STL reader", "wrong.stl", &v1, "", kModelFileStl},
      {"noise named kfy", "noise.kfy", &noise, "", kModelFile3df},
      {"noise without a dot", "noise", &noise, "", kModelFileFacets},
      {"a dot in the directory only", "d.stl/part", &v1, "", kModelFileFacets},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir_.file(r.file);
    // Creates the parent directory for the row whose file sits under "d.stl"; that row expects the
    // directory's dot to be ignored.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (r.content != nullptr) {
      writeBytes(path, *r.content);
    } else {
      tsupport::writeFile(path, r.textContent);
    }
    EXPECT_EQ(modelFileKind(path.c_str()), r.kind);
  }
  // Files that do not exist are judged by their extension alone. With no extension, an empty name
  // or a null pointer, the answer is the facet reader.
  EXPECT_EQ(modelFileKind(dir_.file("missing.kfy").c_str()), kModelFile3df);
  EXPECT_EQ(modelFileKind(dir_.file("missing.STL").c_str()), kModelFileStl);
  EXPECT_EQ(modelFileKind(dir_.file("missing").c_str()), kModelFileFacets);
  EXPECT_EQ(modelFileKind(""), kModelFileFacets);
  EXPECT_EQ(modelFileKind(nullptr), kModelFileFacets);
}

// ---- Small helpers ----------------------------------------------------------------

TEST(FacetRepeatLast, MovesTheRepeatedVertexLast) {
  // aNear differs from a by 0.000005 in x, and the rows expect this to count as a repeat of a.
  const Vec3d a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
  const Vec3d aNear{0.000005, 0, 0};
  struct Row {
    const char* name;
    Facet in;
    int result;
    Facet out;
  };
  // A repeat among the first three vertices is moved last by one exchange: a b b d swaps vertices
  // 2 and 3 to give a b d b, and a a c d swaps vertices 0 and 3 to give d a c a. A repeat already
  // fourth stays, and only a true quadrangle returns 0.
  const Row rows[] = {
      {"fourth repeats third", {0, {a, b, c, c}}, 1, {0, {a, b, c, c}}},
      {"fourth repeats first", {0, {a, b, c, a}}, 1, {0, {a, b, c, a}}},
      {"fourth repeats second", {0, {a, b, c, b}}, 1, {0, {a, b, c, b}}},
      {"third repeats second", {0, {a, b, b, d}}, 1, {0, {a, b, d, b}}},
      {"third repeats first", {0, {a, b, a, d}}, 1, {0, {a, b, d, a}}},
      {"second repeats first", {0, {a, a, c, d}}, 1, {0, {d, a, c, a}}},
      {"equal within the tolerance", {0, {a, b, c, aNear}}, 1, {0, {a, b, c, aNear}}},
      {"quadrangle", {0, {a, b, c, d}}, 0, {0, {a, b, c, d}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Facet f = r.in;
    EXPECT_EQ(facetRepeatLast(&f), r.result);
    // Only x and y of each vertex are compared, exactly, so the vertex order after the exchange
    // must match the row.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(f.v[k].x, r.out.v[k].x) << k;
      EXPECT_EQ(f.v[k].y, r.out.v[k].y) << k;
    }
  }
}

TEST(ModelTriSnapZ, PairsInOrderSeeEarlierSnaps) {
  struct Row {
    const char* name;
    double in[3];
    double out[3];
  };
  // The rows fit pairs taken as (0,1), (0,2), (1,2), each close pair raised to its larger z before
  // the next pair is checked. In "order decides", 0 and 0.00015 stay apart, 0 and 0.00008 become
  // 0.00008, then 0.00015 and 0.00008 become 0.00015. In "a chain climbs", 0 rises to 0.00006 and
  // then to 0.00012.
  const Row rows[] = {
      {"close pair takes the larger", {1.0, 1.00004, 5}, {1.00004, 1.00004, 5}},
      {"first vertex larger", {1.00004, 1.0, 5}, {1.00004, 1.00004, 5}},
      {"apart stays", {1.0, 1.0002, 1.0004}, {1.0, 1.0002, 1.0004}},
      {"a chain climbs", {0, 0.00006, 0.00012}, {0.00012, 0.00012, 0.00012}},
      {"order decides", {0, 0.00015, 0.00008}, {0.00008, 0.00015, 0.00015}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only z varies between rows; x and y keep the triangle from being flat.
    Tri t{{{0, 0, r.in[0]}, {1, 0, r.in[1]}, {0, 1, r.in[2]}}};
    modelTriSnapZ(&t);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.v[k].z, r.out[k]) << k;
  }
}

// ---- Loads into the model itself -------------------------------------------------------

// An STL part file that is damaged, truncated or empty fails the load with
// -2 and the reader's message, never a model of the triangles read so far;
// as a clip file it is passed over with message 332.
TEST_F(ModelLoad, DamagedStlFailsTheLoadWithItsMessage) {
  // Two quads give two triangles. The binary copy loses its last byte, the ASCII text gains a
  // fourth vertex in its first loop, and 4000 zero bytes with no extension must still reach the
  // STL reader, since the expected message is that reader's.
  const std::vector<Tri> tris = trisOf({quad(1), quad(2, 0, 5)});
  Bytes truncated = model_test::stlBinaryBytes(tris, false);
  truncated.resize(truncated.size() - 1);
  std::string fourVertices = model_test::stlAsciiText(tris);
  fourVertices.insert(fourVertices.find("endloop"), "vertex 9 9 9\n");
  const Bytes zeros(4000, 0);
  struct Row {
    const char* name;
    std::string path;
    int message;
  };
  const Row rows[] = {
      {"truncated", bytes("cut.stl", truncated), kStlMsgTruncated},
      {"four vertices", text("four.STL", fourVertices), kStlMsgDamaged},
      {"zeros without a name", bytes("zeros", zeros), kStlMsgNoTriangle},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both model kinds must fail the same way and keep no items of their own.
    for (int kind : {kModelKindFacets, kModelKindTriangles}) {
      MessageCapture messages;
      ModelRec& m = model(kind);
      EXPECT_EQ(modelLoadFile(&m, r.path.c_str()), kModelLoadUnreadable);
      EXPECT_EQ(modelHasOwnItems(&m), 0);
      ASSERT_FALSE(messages.values.empty());
      // rfind at position 0 checks that the first message text begins with the reader's message
      // number and a comma.
      EXPECT_EQ(messages.values[0].rfind(std::to_string(r.message) + ",", 0), 0u)
          << messages.values[0];
    }
    MessageCapture messages;
    // As a clip file, the same damage does not fail the load. The ASCII part loads, the model
    // keeps a single group, and the last message is 332 with the clip's path.
    ModelRec& clipped = model(kModelKindTriangles);
    const std::string part = text("part.stl", model_test::stlAsciiText(tris));
    EXPECT_EQ(modelLoadWithClip(&clipped, part.c_str(), r.path.c_str(), nullptr, 0, 0.5), 0);
    EXPECT_EQ(groupsOf(clipped).size(), 1u);
    ASSERT_FALSE(messages.values.empty());
    EXPECT_EQ(messages.values.back(), "332," + r.path);
  }
}

TEST_F(ModelLoad, EveryFileKindLoadsIntoBothModelKinds) {
  // A quad at z 1, a triangle topping at 5 and a quad at z 3 give boxes from 1 to 5 in every
  // format.
  const std::vector<Facet> facets = {quad(1), triangle({0, 0, 5}, {2, 0, 3}, {0, 2, 4}),
                                     quad(3, 0, 5)};
  const std::string files[] = {
      bytes("part.bin", facetFileBytes(1.0f, facets)),
      bytes("part_v2", facetFileBytes(2.0f, facets)),
      text("part.kfy", poly3dfText(facets)),
      text("part.3df", poly3dfText(facets)),
      text("part.stl", model_test::stlAsciiText(trisOf(facets))),
  };
  // Facet models hold the facets as read (STL: its triangles); triangle
  // models split the quadrangles.
  const int facetCounts[] = {3, 3, 3, 3, 3};
  // STL counts 3 because trisOf kept one triangle of each quad; the other formats split both quads
  // into two, giving 2 + 1 + 2 = 5.
  const int triCounts[] = {5, 5, 5, 5, 3};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(files[i]);
    ModelRec& f = model(kModelKindFacets);
    ASSERT_EQ(modelLoadFile(&f, files[i].c_str()), 0);
    ASSERT_EQ(f.facetCount, facetCounts[i]);
    EXPECT_EQ(f.groups, nullptr);
    EXPECT_DOUBLE_EQ(f.boxMax.z, 5);
    EXPECT_DOUBLE_EQ(f.boxMin.z, 1);
    // Facets are ordered by top, highest first, so maxCorners[0] holds the highest top, 5.
    for (int k = 1; k < f.facetCount; ++k) {
      EXPECT_GE(facetTop(facetAt(f, k - 1)), facetTop(facetAt(f, k)));
    }
    EXPECT_DOUBLE_EQ(f.maxCorners[0].z, 5);
    ModelRec& t = model(kModelKindTriangles);
    ASSERT_EQ(modelLoadFile(&t, files[i].c_str()), 0);
    ASSERT_EQ(t.triangles->count, triCounts[i]);
    const Tri& top = t.triangles->items[0];
    EXPECT_DOUBLE_EQ(top.v[0].z, 5);  // top vertex first
    EXPECT_DOUBLE_EQ(t.boxMax.z, 5);
    // The last triangle is the lowest, with its minimum corner at z 1.
    EXPECT_DOUBLE_EQ(t.minCorners[t.triangles->count - 1].z, 1);
  }
}

TEST_F(ModelLoad, WrongModelKindGivesMinusThree) {
  // 5 is no model kind: every entry point returns -3 for it, and the model stays empty.
  const std::string part = bytes("part.bin", facetFileBytes(1.0f, {quad(1)}));
  ModelRec& m = model(5);
  EXPECT_EQ(modelLoadFile(&m, part.c_str()), -3);
  EXPECT_EQ(modelLoadMultiFile(&m, part.c_str(), 0, 0), -3);
  EXPECT_EQ(modelAddSurfaceFile(&m, part.c_str(), 0, 0, 5, 0), -3);
  EXPECT_EQ(modelAddWallFile(&m, part.c_str(), 0, 0, 5, 1), -3);
  EXPECT_EQ(modelLoadWithClip(&m, part.c_str(), nullptr, nullptr, 0, 0), -3);
  EXPECT_EQ(modelIsEmpty(&m), 1);
}

TEST_F(ModelLoad, QuadrangleGivesTwoTrianglesRepeatedVertexOne) {
  // b's z, 1.00004, lies within the snap of a and d at 1, so it must never stay beside a vertex at
  // exactly 1 in one triangle.
  const Vec3d a{0, 0, 1}, b{1, 0, 1.00004}, c{1, 1, 2}, d{0, 1, 1};
  struct Row {
    const char* name;
    Facet facet;
    int triangles;
  };
  // A quadrangle splits into two triangles; a facet with a repeated vertex gives only one.
  const Row rows[] = {
      {"quadrangle", {0, {a, b, c, d}}, 2},
      {"fourth repeats first", {0, {a, b, c, a}}, 1},
      {"second repeats first", {0, {a, a, c, d}}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = bytes("q.bin", facetFileBytes(1.0f, {r.facet}));
    ModelRec& m = model(kModelKindTriangles);
    ASSERT_EQ(modelLoadFile(&m, file.c_str()), 0);
    ASSERT_EQ(m.triangles->count, r.triangles);
    for (int i = 0; i < m.triangles->count; ++i) {
      const Tri& t = m.triangles->items[i];
      // Each triangle keeps its highest vertex first.
      EXPECT_GE(t.v[0].z, t.v[1].z);
      EXPECT_GE(t.v[0].z, t.v[2].z);
      // 1 and 1.00004 never stay apart within a triangle.
      bool low = false, high = false;
      for (const Vec3d& v : t.v) {
        low = low || v.z == 1.0;
        high = high || v.z == 1.00004;
      }
      EXPECT_FALSE(low && high);
    }
  }
}

TEST_F(ModelLoad, BinaryAndStlVerticesAreMappedIntoWorkingCoordinates) {
  // The frame puts the tool origin at z 5 with unrotated axes, and the scale is then doubled, so a
  // world point maps to twice its offset from (0,0,5).
  const Vec3d origin{0, 0, 5}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  frameSetToolSystem(&origin, &x, &y, &z);
  ASSERT_EQ(frameActivate(), 1);
  ASSERT_EQ(frameScaleMultiply(2), 1);
  // Worked through: the top vertex (1,4,9) becomes (2,8,8). The lowest z, 7, gives boxMin.z =
  // (7-5)*2 = 4, and the largest x, 3, gives boxMax.x = 6.
  const std::vector<Facet> facets = {triangle({1, 2, 7}, {3, 2, 7}, {1, 4, 9})};
  const std::string files[] = {bytes("m.bin", facetFileBytes(1.0f, facets)),
                               text("m.stl", model_test::stlAsciiText(trisOf(facets)))};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (int kind : {kModelKindFacets, kModelKindTriangles}) {
      ModelRec& m = model(kind);
      ASSERT_EQ(modelLoadFile(&m, file.c_str()), 0);
      // first is a named local, so v may point into it for the whole iteration; triangle models
      // point into their list instead.
      const Facet first = kind == kModelKindFacets ? facetAt(m, 0) : Facet{};
      const Vec3d* v = kind == kModelKindFacets ? first.v : m.triangles->items[0].v;
      const Vec3d top =
          *std::max_element(v, v + 3, [](const Vec3d& a, const Vec3d& b) { return a.z < b.z; });
      EXPECT_DOUBLE_EQ(top.x, 2);
      EXPECT_DOUBLE_EQ(top.y, 8);
      EXPECT_DOUBLE_EQ(top.z, 8);
      EXPECT_DOUBLE_EQ(m.boxMin.z, 4);
      EXPECT_DOUBLE_EQ(m.boxMax.x, 6);
    }
  }
}

// An STL load into a facet model gives each triangle as the facet (P0, P1,
// P2, P2) with its top vertex first (turned, not mirrored), sorted top
// first with equal tops in file order, and the corners of those facets.
// Enough triangles, some sharing a top, that a facet written over a
// triangle not yet read, or a facet out of its place, shows.
// count triangles with area at random, on few heights: many share their top.
std::vector<Tri> randomTris(int count, unsigned seed) {
  // Coordinates are eighths from -50 to 50, and heights are quarters from 0 to 10. With only 41
  // height levels, many triangles share a top, which tests the order among equal tops.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coord(-400, 400), height(0, 40);
  std::vector<Tri> tris(static_cast<std::size_t>(count));
  for (Tri& t : tris) {
    // The reader skips triangles without area.
    for (bool flat = true; flat;) {
      for (Vec3d& v : t.v) v = {coord(rng) / 8.0, coord(rng) / 8.0, height(rng) / 4.0};
      const Vec3d a{t.v[1].x - t.v[0].x, t.v[1].y - t.v[0].y, t.v[1].z - t.v[0].z};
      const Vec3d b{t.v[2].x - t.v[0].x, t.v[2].y - t.v[0].y, t.v[2].z - t.v[0].z};
      // A zero cross product marks a triangle without area. All values are exact binary fractions,
      // so the products are exact and the comparison is not disturbed by rounding; such triangles
      // are drawn again.
      flat = a.y * b.z == a.z * b.y && a.z * b.x == a.x * b.z && a.x * b.y == a.y * b.x;
    }
  }
  return tris;
}

// The facets of an STL facet load of tris: each triangle top vertex first,
// highest top first, equal tops in file order, with their corners.
void expectStlFacetsOf(const std::vector<Tri>& tris, const ModelRec& m) {
  // Builds the expectation independently. Each triangle is rotated so that its first highest
  // vertex leads (the strict > keeps the earliest of equal tops), then a stable sort orders the
  // triangles by top, highest first, keeping ties in file order.
  std::vector<Tri> expected = tris;
  for (Tri& t : expected) {
    int top = 0;
    for (int k = 1; k < 3; ++k) top = t.v[k].z > t.v[top].z ? k : top;
    // rotate keeps the cyclic order of the vertices, so the facet is turned, never mirrored.
    std::rotate(t.v, t.v + top, t.v + 3);
  }
  const auto topOf = [](const Tri& t) { return std::max({t.v[0].z, t.v[1].z, t.v[2].z}); };
  std::stable_sort(expected.begin(), expected.end(),
                   [&](const Tri& a, const Tri& b) { return topOf(a) > topOf(b); });
  ASSERT_EQ(m.facetCount, static_cast<int>(tris.size()));
  for (int i = 0; i < m.facetCount; ++i) {
    const Facet f = facetAt(m, i);
    const Tri& t = expected[static_cast<std::size_t>(i)];
    EXPECT_EQ(f.tag, 0);
    for (int k = 0; k < 4; ++k) {
      // Facet vertices 0 to 2 are the triangle's, and vertex 3 repeats vertex 2.
      const Vec3d& want = t.v[std::min(k, 2)];
      ASSERT_TRUE(f.v[k].x == want.x && f.v[k].y == want.y && f.v[k].z == want.z)
          << "facet " << i << " vertex " << k;
    }
    // maxCorners must hold the top and minCorners the least x of each facet, index by index with
    // the facets.
    EXPECT_EQ(m.maxCorners[i].z, topOf(t));
    EXPECT_EQ(m.minCorners[i].x, std::min({t.v[0].x, t.v[1].x, t.v[2].x}));
  }
}

TEST_F(ModelLoad, StlFacetsAreTheTrianglesTopVertexFirstSortedTopFirst) {
  // A fixed seed keeps the file the same on every run.
  const std::vector<Tri> tris = randomTris(3001, 31);
  const std::string file = bytes("many.stl", model_test::stlBinaryBytes(tris, false));
  ModelRec& m = model(kModelKindFacets);
  ASSERT_EQ(modelLoadFile(&m, file.c_str()), 0);
  expectStlFacetsOf(tris, m);
}

// A thread's share of the load's steps that gives the models below teams of
// 3 and 8 threads (a load's own share would want them four times as large).
constexpr long long kTeamTestTrianglesPerThread = 1 << 13;

// A load large enough to be shared by a team of threads (the reading, the
// sort and the gathering of the facets) gives the facets of one thread's
// load, in the same order, whatever the team.  The file orders give the sort
// a permutation of short cycles and long ones (random), of pairs (tops
// rising) and of a single cycle through every triangle (one low triangle
// before the rest, highest first): a facet gathered to the wrong place, or a
// triangle overwritten by the packing before it was read, shows.
enum class FileOrder { kRandom, kTopsRising, kLowestFirst };

// One parameter row: the triangle count, the OpenMP thread count for the load, and the file order.
struct StlTeamCase {
  const char* name;
  int triangles;
  int threads;
  FileOrder order = FileOrder::kRandom;
};

std::vector<Tri> inFileOrder(std::vector<Tri> tris, FileOrder order) {
  // kRandom returns the triangles as drawn; the other orders sort them by top.
  const auto topOf = [](const Tri& t) { return std::max({t.v[0].z, t.v[1].z, t.v[2].z}); };
  if (order == FileOrder::kTopsRising) {
    std::stable_sort(tris.begin(), tris.end(),
                     [&](const Tri& a, const Tri& b) { return topOf(a) < topOf(b); });
  } else if (order == FileOrder::kLowestFirst) {
    // Sorting highest first and then moving the last triangle to the front forces the load's sort
    // to shift every triangle one place, a single cycle through all of them.
    std::stable_sort(tris.begin(), tris.end(),
                     [&](const Tri& a, const Tri& b) { return topOf(a) > topOf(b); });
    // The lowest triangle first, alone at its height.
    for (Vec3d& v : tris.back().v) v.z -= 100;
    // After being lowered by 100, the last triangle is alone at its height, so its place in the
    // sorted result is fixed.
    std::rotate(tris.begin(), tris.end() - 1, tris.end());
  }
  return tris;
}

class StlFacetsTeam : public ModelLoad, public testing::WithParamInterface<StlTeamCase> {};

TEST_P(StlFacetsTeam, FacetsAreThoseOfOneThread) {
  const StlTeamCase& c = GetParam();
  // Seed 47 fixes the triangles; the order then decides which permutation the load's sort must
  // apply.
  const std::vector<Tri> tris = inFileOrder(randomTris(c.triangles, 47), c.order);
  const std::string file = bytes("team.stl", model_test::stlBinaryBytes(tris, false));
  // The thread count is saved, set only around the load, and restored before the first assertion,
  // so a failing case does not leave the process at another count.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(c.threads);
  ModelRec& m = model(kModelKindFacets);
  const int rc = modelLoadStlFacets(&m, file.c_str(), kTeamTestTrianglesPerThread);
  omp_set_num_threads(saved);
  ASSERT_EQ(rc, 0);
  expectStlFacetsOf(tris, m);
}

// A load's teams at the shares it runs with, beside 8 threads: a model of
// 100,000 triangles loads on 3 and its grid is built by 3, as the runtime's
// waits at their barriers would cost more than a fourth thread saves; from
// 262,144 triangles every step takes all 8.
TEST(LoadTeams, AreSizedByTheSharesOfALoad) {
  // The team sizes that parallelTeam is expected to give with 8 threads available: 32767 triangles
  // get one thread, 65536 get two, 100000 get three, 262143 get seven, and from 262144 every
  // thread is used.
  const struct {
    long long triangles;
    int team;
  } rows[] = {{32767, 1}, {65536, 2}, {100000, 3}, {262143, 7}, {262144, 8}, {4000000, 8}};
  const int saved = omp_get_max_threads();
  omp_set_num_threads(8);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.triangles);
    // The three per-thread shares give the same team for each row, for reading, for the later
    // steps and for the grid.
    EXPECT_EQ(parallelTeam(row.triangles, kStlRecordsPerThread), row.team) << "reading";
    EXPECT_EQ(parallelTeam(row.triangles, kLoadTrianglesPerThread), row.team) << "later steps";
    EXPECT_EQ(parallelTeam(row.triangles, kGridItemsPerThread), row.team) << "grid";
  }
  omp_set_num_threads(saved);
}

// The lambda turns each row's name into the test name; the 20011-triangle case runs a smaller
// model on 8 threads.
INSTANTIATE_TEST_SUITE_P(
    Teams, StlFacetsTeam,
    testing::Values(StlTeamCase{"OneThread", 70001, 1}, StlTeamCase{"ThreeThreads", 70001, 3},
                    StlTeamCase{"EightThreads", 70001, 8},
                    StlTeamCase{"EightThreadsSmallModel", 20011, 8},
                    StlTeamCase{"TopsRisingOneThread", 70001, 1, FileOrder::kTopsRising},
                    StlTeamCase{"TopsRisingEightThreads", 70001, 8, FileOrder::kTopsRising},
                    StlTeamCase{"LowestFirstOneThread", 70001, 1, FileOrder::kLowestFirst},
                    StlTeamCase{"LowestFirstThreeThreads", 70001, 3, FileOrder::kLowestFirst},
                    StlTeamCase{"LowestFirstEightThreads", 70001, 8, FileOrder::kLowestFirst}),
    [](const testing::TestParamInfo<StlTeamCase>& info) { return std::string(info.param.name); });

// An STL load maps its vertices into working coordinates with the values
// of the frame's map bit for bit, the sign of a zero included, both when the
// map is the identity and when it is not.
TEST_F(ModelLoad, StlVerticesTakeTheMapsValuesBitForBit) {
  // Negative zeros appear in every coordinate, and the shifted frame moves z by 0.5, so any step
  // that loses the sign of a zero shows.
  const std::vector<Tri> tris = {Tri{{{-0.0, 1, 2}, {1, -0.0, -0.0}, {0.0, 2, 1}}},
                                 Tri{{{3, 3, -0.0}, {-0.0, 4, 7}, {5, -0.0, 0.5}}}};
  const std::string file = bytes("zeros.stl", model_test::stlBinaryBytes(tris, false));
  for (const bool shifted : {false, true}) {
    SCOPED_TRACE(shifted ? "shifted" : "identity");
    // Resets the frame in each round, so the shifted map does not carry into the identity round.
    frameReset();
    if (shifted) {
      const Vec3d origin{0, 0, -0.5}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
      frameSetToolSystem(&origin, &x, &y, &z);
      ASSERT_EQ(frameActivate(), 1);
    }
    std::vector<Vec3d> want;
    for (const Tri& t : tris) {
      for (Vec3d v : t.v) {
        // The file holds floats.
        v = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
        // Casting to float first gives the values the binary file stores; framePtWorldToTool then
        // gives the exact values the load must produce.
        framePtWorldToTool(&v);
        want.push_back(v);
      }
    }
    for (int kind : {kModelKindFacets, kModelKindTriangles}) {
      SCOPED_TRACE(kind == kModelKindFacets ? "facets" : "triangles");
      ModelRec& m = model(kind);
      ASSERT_EQ(modelLoadFile(&m, file.c_str()), 0);
      const int count = kind == kModelKindFacets ? m.facetCount : m.triangles->count;
      ASSERT_EQ(count, 2);
      for (int i = 0; i < count; ++i) {
        const Facet f = kind == kModelKindFacets ? facetAt(m, i) : Facet{};
        const Vec3d* v = kind == kModelKindFacets ? f.v : m.triangles->items[i].v;
        for (int k = 0; k < 3; ++k) {
          // memcmp compares bits, so -0.0 and 0.0 differ; any_of is used because the load reorders
          // both items and vertices.
          EXPECT_TRUE(
              std::any_of(want.begin(), want.end(),
                          [&](const Vec3d& w) { return std::memcmp(&w, &v[k], sizeof w) == 0; }))
              << "item " << i << " vertex " << k;
        }
      }
    }
  }
}

// An STL load tells whether a triangle has the short form, and writes it,
// by a search of its own: the answer and the record must be those of its
// facet (P0, P1, P2, P2), values that compare equal but differ in their bits
// (signed zeros, NaNs) included.
struct TriShortFormRow {
  const char* name;
  Tri tri;
};

class TriShortForm : public testing::TestWithParam<TriShortFormRow> {};

TEST_P(TriShortForm, IsThatOfItsFacet) {
  // want and packs come from the facet path (modelFacetOfTri, its corners, then
  // facetTrianglePack). The triangle path must give the same answer and, when it packs, the same
  // bytes.
  const Tri& t = GetParam().tri;
  const Facet f = modelFacetOfTri(t);
  Vec3d lo, hi;
  modelFacetCorners(&f, 1, &lo, &hi);
  FacetTriangle want{};
  const bool packs = facetTrianglePack(f, lo, hi, &want);
  // modelTriPacks must agree with facetTrianglePack on whether the short form applies; when it
  // does not, there is no record to compare.
  ASSERT_EQ(modelTriPacks(t), packs);
  if (!packs) return;
  TriList* list = listTriNew(1);
  ASSERT_EQ(listTriAppend(list, &t), 1);
  // An order of one item packs the single triangle into got[0].
  const int order[1] = {0};
  FacetTriangle* got = modelPackTrisInOrder(list, order, 1);
  listPt3Free(list);
  ASSERT_NE(got, nullptr);
  // middle is compared with memcmp, so NaNs and signed zeros must match in their bits, where ==
  // would judge them differently.
  EXPECT_EQ(std::memcmp(got->middle, want.middle, sizeof want.middle), 0);
  EXPECT_EQ(got->order, want.order);
  EXPECT_EQ(got->tag, want.tag);
  // The packed records are released with std::free.
  std::free(got);
}

// The records of many triangles are written over their own block while
// other triangles are still to be read there, by a team in rounds: every
// record, at every place of the order, must be that of the triangle the
// order puts there, for counts that end a round anywhere and for one thread
// and a team.
TEST(PackTrisInOrder, EveryRecordIsThatOfItsTriangleInOrder) {
  // Seed 7 fixes both the coordinates and the shuffle, for every count and team.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  // 8193 is one more than kTeamTestTrianglesPerThread; 1 and 2 are the smallest cases.
  for (const int n : {1, 2, 8193, 20000, 70001}) {
    for (const int threads : {1, 4}) {
      std::vector<Tri> tris(static_cast<std::size_t>(n));
      for (Tri& t : tris) {
        for (Vec3d& v : t.v) v = {coord(rng), coord(rng), coord(rng)};
      }
      std::vector<int> order(tris.size());
      for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
      // A shuffled order sends records far from their triangles, so a record written over a
      // triangle not yet read shows.
      std::shuffle(order.begin(), order.end(), rng);
      TriList* list = listTriNew(n);
      // The assertion expects listTriAppend to return the list's new length, the index plus one.
      for (const Tri& t : tris) ASSERT_EQ(listTriAppend(list, &t), &t - tris.data() + 1);
      const int saved = omp_get_max_threads();
      omp_set_num_threads(threads);
      FacetTriangle* got = modelPackTrisInOrder(list, order.data(), n, kTeamTestTrianglesPerThread);
      omp_set_num_threads(saved);
      listPt3Free(list);
      ASSERT_NE(got, nullptr);
      // Mismatches are counted rather than asserted one by one, so a failure reports how many
      // records went wrong for that count and team.
      int wrong = 0;
      for (int i = 0; i < n; ++i) {
        // Each expected record is built from the triangle that the order puts at place i, through
        // the facet path.
        const Facet f = modelFacetOfTri(tris[static_cast<std::size_t>(order[i])]);
        Vec3d lo, hi;
        modelFacetCorners(&f, 1, &lo, &hi);
        FacetTriangle want{};
        ASSERT_TRUE(facetTrianglePack(f, lo, hi, &want));
        const bool same = std::memcmp(got[i].middle, want.middle, sizeof want.middle) == 0 &&
                          got[i].order == want.order && got[i].tag == want.tag;
        wrong += same ? 0 : 1;
      }
      std::free(got);
      EXPECT_EQ(wrong, 0) << n << " triangles, " << threads << " threads";
    }
  }
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The rows cover distinct values, equal coordinates across vertices, a single point, zeros of both
// signs and NaNs in several places: the cases where equality and identical bits part ways.
INSTANTIATE_TEST_SUITE_P(
    Triangles, TriShortForm,
    testing::Values(TriShortFormRow{"distinct", Tri{{{1, 5, 9}, {3, 2, 7}, {2, 8, 4}}}},
                    TriShortFormRow{"every_order_of_rows", Tri{{{3, 1, 2}, {1, 2, 3}, {2, 3, 1}}}},
                    TriShortFormRow{"two_equal_per_axis", Tri{{{1, 0, 2}, {1, 2, 2}, {3, 2, 5}}}},
                    TriShortFormRow{"one_point", Tri{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}}},
                    TriShortFormRow{"negative_zero_beside_zero",
                                    Tri{{{0.0, -0.0, 1}, {-0.0, 0.0, 1}, {1, 1, -0.0}}}},
                    TriShortFormRow{"zeros_of_both_signs_alike",
                                    Tri{{{0.0, 1, 2}, {-0.0, 2, 3}, {-0.0, 3, 1}}}},
                    TriShortFormRow{"zeros_in_y_of_both_signs_alike",
                                    Tri{{{1, -0.0, 2}, {2, 0.0, 3}, {3, 0.0, 1}}}},
                    TriShortFormRow{"nan_twice", Tri{{{kNan, 1, 2}, {kNan, 2, 3}, {1, 3, 1}}}},
                    TriShortFormRow{"nan_once", Tri{{{1, 1, 2}, {2, kNan, 3}, {3, 3, 1}}}},
                    TriShortFormRow{"nan_first", Tri{{{1, 1, kNan}, {2, 2, 3}, {3, 3, 1}}}}),
    [](const testing::TestParamInfo<TriShortFormRow>& info) { return info.param.name; });

// The limit drops a face with a vertex above it; a vertex exactly at it stays.
// Triangle loads ignore it, and a reset switches it off.
TEST_F(ModelLoad, ZLimitDropsFacetsAboveItInFacetLoads) {
  // The first triangle reaches 10.5 and goes, the second reaches exactly 10 and stays, and the
  // quad at 3 stays: two facets with a top of 10.
  const std::vector<Facet> facets = {triangle({0, 0, 9}, {1, 0, 10.5}, {0, 1, 9}),
                                     triangle({0, 0, 9}, {1, 0, 10}, {0, 1, 9}), quad(3)};
  const std::string files[] = {bytes("z.bin", facetFileBytes(1.0f, facets)),
                               text("z.3df", poly3dfText(facets))};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Set again in each round because the reset at the end of the previous round switches it off.
    modelSetLoadZLimit(10);
    ModelRec& f = model(kModelKindFacets);
    ASSERT_EQ(modelLoadFile(&f, file.c_str()), 0);
    ASSERT_EQ(f.facetCount, 2);
    EXPECT_DOUBLE_EQ(facetTop(facetAt(f, 0)), 10);
    EXPECT_DOUBLE_EQ(f.boxMax.z, 10);
    ModelRec& t = model(kModelKindTriangles);
    ASSERT_EQ(modelLoadFile(&t, file.c_str()), 0);
    // Triangle loads keep everything: 1 + 1 + 2 triangles = 4.
    EXPECT_EQ(t.triangles->count, 4);
    modelLoadReset();
    ModelRec& again = model(kModelKindFacets);
    ASSERT_EQ(modelLoadFile(&again, file.c_str()), 0);
    // After the reset no limit applies, and all three facets load.
    EXPECT_EQ(again.facetCount, 3);
  }
}

TEST_F(ModelLoad, FacetLoadWithDiagonalBoxesOrientsAndKeepsExtents) {
  // Clockwise seen from above.
  const std::vector<Facet> facets = {Facet{0, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}}};
  // A binary copy and an STL copy of the same facet are written; only the binary copy is loaded
  // with extents.
  const std::string files[] = {bytes("d.bin", facetFileBytes(1.0f, facets)),
                               text("d.stl", model_test::stlAsciiText(trisOf(facets)))};
  modelSetDiagonalBoxes(1);
  ModelRec& m = model(kModelKindFacets);
  ASSERT_EQ(modelLoadFile(&m, files[0].c_str()), 0);
  // With the switch on, a facet load fills the global diagMin and diagMax arrays.
  ASSERT_NE(diagMin, nullptr);
  const Facet first = facetAt(m, 0);
  EXPECT_DOUBLE_EQ(first.v[1].x, 1);  // vertices 1 and 3 exchanged
  double lo[2], hi[2];
  // The loaded facet's own extents must equal the global arrays, so those arrays describe the
  // stored, reoriented facet.
  modelFacetDiagExtents(&first, 1, lo, hi);
  EXPECT_EQ(diagMin[0], lo[0]);
  EXPECT_EQ(diagMax[1], hi[1]);
  modelFreeSurfaces(&m);
  // Extents never outlive their facets: an STL facet load has none, and
  // extents left from other facets go.
  ASSERT_EQ(modelBuildDiagonalExtents(facets.data(), 1), 1);
  ASSERT_EQ(modelLoadFile(&m, files[1].c_str()), 0);
  EXPECT_EQ(diagMin, nullptr);
  EXPECT_EQ(diagMax, nullptr);
}

// ---- Bad files ----------------------------------------------------------------------

TEST_F(ModelLoad, BadBinaryFilesGiveTheirCodeAndLeaveTheModelEmpty) {
  const std::vector<Facet> facets = {quad(1), quad(2)};
  // Slot 0 announces -1 facets.
  Bytes negativeSlot = facetFileBytes(2.0f, facets, {{-1, "a"}});
  // Slot 0 announces 1 facet (room for 2) and receives 3.
  const std::vector<Facet> three = {quad(1), quad(2), quad(3)};
  Bytes overrun = facetFileBytes(2.0f, three, {{1, "a"}});
  Bytes badAllowance = facetFileBytes(2.0f, facets, {{2, "a", std::nan("")}});
  // A NaN double is copied into the version-1 file at a fixed offset; the row expects the load to
  // refuse it with -4.
  Bytes nanVertex = facetFileBytes(1.0f, facets);
  const double nan = std::nan("");
  std::memcpy(nanVertex.data() + 256 + 98 + 2, &nan, sizeof nan);
  struct Row {
    const char* name;
    Bytes file;
    int result;
  };
  // The rows take 1.9 as version 1 and 2.5 as version 2, and refuse 3.0 and 0.5 with -4. Three
  // bytes give -2, while a facet count of 0, a negative count, a count beyond the file or a huge
  // count gives -4.
  const Row rows[] = {
      {"version 1.9 is version 1", facetFileBytes(1.9f, facets), 0},
      {"version 2.5 is version 2", facetFileBytes(2.5f, facets, {{2, "a"}}), 0},
      {"version 3.0", facetFileBytes(3.0f, facets), -4},
      {"version 0.5", facetFileBytes(0.5f, facets), -4},
      {"three bytes", Bytes{1, 2, 3}, -2},
      {"no facets announced", facetFileBytes(1.0f, facets, {}, 0), -4},
      {"negative count", facetFileBytes(1.0f, facets, {}, -5), -4},
      {"count beyond the file", facetFileBytes(1.0f, facets, {}, 3), -4},
      {"huge count", facetFileBytes(2.0f, facets, {}, 0x7fffffff), -4},
      {"negative slot count", negativeSlot, -4},
      {"slot overrun", overrun, -4},
      {"allowance not a number", badAllowance, -4},
      {"vertex not a number", nanVertex, -4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = bytes("bad", r.file);
    for (int kind : {kModelKindFacets, kModelKindTriangles}) {
      ModelRec& m = model(kind);
      EXPECT_EQ(modelLoadMultiFile(&m, file.c_str(), 0, 0), r.result);
      // A failed load leaves the model empty; a successful one fills it.
      EXPECT_EQ(modelIsEmpty(&m), r.result == 0 ? 0 : 1);
      ModelRec& g = model(kind);
      // Except for the slot and allowance rows, every failure must give the same code here and add
      // no group.
      const int added = modelAddSurfaceFile(&g, file.c_str(), 0, 0, kind, 1);
      // Groups read every facet whatever its slot: slot counts do not matter.
      if (r.result != 0 && std::string(r.name).find("slot") == std::string::npos &&
          std::string(r.name).find("allowance") == std::string::npos) {
        EXPECT_EQ(added, r.result);
        EXPECT_EQ(g.groups, nullptr);
      }
    }
  }
  ModelRec& m = model(kModelKindFacets);
  // Missing files and an empty name give -2, whatever reader the extension picks.
  EXPECT_EQ(modelLoadFile(&m, dir_.file("missing").c_str()), -2);
  EXPECT_EQ(modelLoadFile(&m, ""), -2);
  EXPECT_EQ(modelLoadFile(&m, dir_.file("missing.stl").c_str()), -2);
  EXPECT_EQ(modelLoadFile(&m, dir_.file("missing.kfy").c_str()), -2);
}

// Every cut of a valid file is refused cleanly (run under the sanitizers).
TEST_F(ModelLoad, EveryTruncationOfAVersion2FileIsRefused) {
  std::vector<Facet> facets;
  // Six quads tagged 0, 1, 2 in turn fill three slots of two facets each, one of them named with a
  // leading %.
  for (int i = 0; i < 6; ++i) facets.push_back(quad(i, static_cast<uint16_t>(i % 3)));
  const Bytes whole = facetFileBytes(2.0f, facets, {{2, "a"}, {2, "%b"}, {2, "c"}});
  // Cuts every 7 bytes from the empty file upward. Below 4 bytes the load reports -2, from 4 bytes
  // on it reports -4, and the model stays empty either way.
  for (std::size_t len = 0; len < whole.size(); len += 7) {
    SCOPED_TRACE(len);
    const std::string file = bytes("cut", Bytes(whole.begin(), whole.begin() + len));
    ModelRec& m = model(kModelKindTriangles);
    const int rc = modelLoadMultiFile(&m, file.c_str(), 0, 0);
    EXPECT_EQ(rc, len < 4 ? -2 : -4);
    EXPECT_EQ(modelIsEmpty(&m), 1);
  }
  // Random bytes behind a valid header never crash a load.
  std::mt19937 rng(20261210);
  for (int round = 0; round < 40; ++round) {
    Bytes noisy = whole;
    for (int k = 0; k < 20; ++k) {
      // Twenty bytes are overwritten at random places from offset 1300 to the end; the load may
      // accept or refuse the file but must return 0 or -4.
      noisy[1300 + rng() % (whole.size() - 1300)] = static_cast<unsigned char>(rng());
    }
    const std::string file = bytes("noisy", noisy);
    // Odd rounds load facets, even rounds triangles.
    ModelRec& m = model(round % 2 ? kModelKindFacets : kModelKindTriangles);
    const int rc = modelLoadMultiFile(&m, file.c_str(), 0, 0);
    EXPECT_TRUE(rc == 0 || rc == -4) << rc;
  }
}

// ---- Version-2 files as groups ----------------------------------------------------------

TEST_F(ModelLoad, Version2SlotsBecomeGroupsPartFirst) {
  // Facets are tagged with their slot. Slot 0 holds the quads at 1 and 2, and slot 2 holds the
  // quad at 7. Tag 7 names no announced slot, so the quad at 100 is never read.
  const std::vector<Facet> facets = {quad(1, 0), quad(7, 2), quad(100, 7), quad(2, 0)};
  const std::string file =
      bytes("v2", facetFileBytes(2.0f, facets, {{2, "part", 0.5}, {}, {1, "%clip", 0.25}}));
  // A length scale of 2 doubles each allowance: 5 + 0.5*2 = 6 for the part and 5 + 0.25*2 = 5.5
  // for the clip.
  modelSetLoadLengthScale(2);
  for (int kind : {kModelKindFacets, kModelKindTriangles}) {
    SCOPED_TRACE(kind);
    ModelRec& m = model(kind);
    ASSERT_EQ(modelLoadMultiFile(&m, file.c_str(), 0, 0), 0);
    // Every facet goes into a group, and none remain on the model itself.
    EXPECT_FALSE(modelHasOwnItems(&m));
    const auto groups = groupsOf(m);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->clip, 0);
    EXPECT_EQ(groups[1]->clip, 1);
    // Triangle groups hold two triangles per quad.
    EXPECT_EQ(itemsOf(groups[0]), kind == kModelKindFacets ? 2 : 4);
    EXPECT_EQ(itemsOf(groups[1]), kind == kModelKindFacets ? 1 : 2);
    EXPECT_DOUBLE_EQ(groups[0]->boxMax.z, 2);
    EXPECT_DOUBLE_EQ(groups[1]->boxMin.z, 7);
    EXPECT_DOUBLE_EQ(groups[0]->tool.radius, 5 + 0.5 * 2);  // allowance x length scale
    EXPECT_DOUBLE_EQ(groups[1]->tool.radius, 5 + 0.25 * 2);
    EXPECT_EQ(groups[0]->grid, nullptr);  // grids come later
    if (kind == kModelKindFacets) {
      EXPECT_DOUBLE_EQ(facetTop(facetAt(*groups[0], 0)), 2);  // sorted
    }
    EXPECT_DOUBLE_EQ(m.boxMax.z, 7);  // slot 7 is not read
  }
}

// Part groups before clip groups by exchanging the first clip slot from the
// front with the last part slot from the back: A% B C% D gives D B C% A%.
TEST_F(ModelLoad, Version2GroupOrderExchangesFromBothEnds) {
  struct Row {
    const char* name;
    std::vector<std::string> names;  // one per slot, "" unused
    std::vector<double> order;       // slot heights in group order
  };
  // Trace of "gaps": the used slots are %A(0), B(3), %C(5), D(6). The first clip from the front,
  // %A, swaps with the last part from the back, D, giving D B %C %A with tops 6, 3, 5, 0.
  const Row rows[] = {
      {"alternating", {"%A", "B", "%C", "D"}, {3, 1, 2, 0}},
      {"clips first", {"%A", "%B", "C", "D"}, {3, 2, 1, 0}},
      {"parts first stay", {"A", "B", "%C", "%D"}, {0, 1, 2, 3}},
      {"gaps are passed over", {"%A", "", "", "B", "", "%C", "D"}, {6, 3, 5, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Facet> facets;
    std::vector<SurfaceDesc> surfaces;
    for (std::size_t s = 0; s < r.names.size(); ++s) {
      // Unused slots announce no facets and add none; each used slot gets one quad at height s,
      // tagged s.
      surfaces.push_back({r.names[s].empty() ? 0 : 1, r.names[s]});
      if (!r.names[s].empty()) facets.push_back(quad(static_cast<double>(s), s));
    }
    const std::string file = bytes("order", facetFileBytes(2.0f, facets, surfaces));
    ModelRec& m = model(kModelKindFacets);
    ASSERT_EQ(modelLoadFacetGroups(&m, file.c_str(), 0), 0);
    const auto groups = groupsOf(m);
    ASSERT_EQ(groups.size(), r.order.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_DOUBLE_EQ(groups[i]->boxMax.z, r.order[i]) << i;
      // A slot's height equals its index, so the expected height also names its slot.
      const std::string& name = r.names[static_cast<int>(r.order[i])];
      EXPECT_EQ(groups[i]->clip, name[0] == '%' ? 1 : 0) << i;
    }
  }
}

// A 3DF file loaded as a multi-surface file keeps the groups the model holds;
// a single-file load leaves none.
TEST_F(ModelLoad, GroupsSurviveOnlyAMultiFileLoadOf3df) {
  // The clip group is added before the 3DF part is loaded.
  const std::string clip = bytes("clip.bin", facetFileBytes(1.0f, {quad(4)}));
  const std::string part = text("part.3df", poly3dfText({quad(1), quad(2)}));
  ModelRec& multi = model(kModelKindFacets);
  ASSERT_EQ(modelAddSurfaceFile(&multi, clip.c_str(), 0, 0, kModelKindFacets, 1), 1);
  // A multi-file 3DF load fills the model's own facets and keeps the one clip group already there.
  ASSERT_EQ(modelLoadMultiFile(&multi, part.c_str(), 0, 0), 0);
  EXPECT_EQ(multi.facetCount, 2);
  EXPECT_EQ(groupsOf(multi).size(), 1u);
  ModelRec& single = model(kModelKindFacets);
  ASSERT_EQ(modelAddSurfaceFile(&single, clip.c_str(), 0, 0, kModelKindFacets, 1), 1);
  // A single-file load keeps the two facets but leaves no groups.
  ASSERT_EQ(modelLoadFile(&single, part.c_str()), 0);
  EXPECT_EQ(single.facetCount, 2);
  EXPECT_EQ(single.groups, nullptr);
}

TEST_F(ModelLoad, Version1FileLoadsIntoTheModelItself) {
  const std::string file = bytes("v1", facetFileBytes(1.0f, {quad(1), quad(2)}));
  ModelRec& m = model(kModelKindFacets);
  // Even through the group loader, a version-1 file puts its facets on the model itself.
  ASSERT_EQ(modelLoadFacetGroups(&m, file.c_str(), 0), 0);
  EXPECT_EQ(m.facetCount, 2);
  EXPECT_EQ(m.groups, nullptr);
}

// ---- Composite loaders ------------------------------------------------------------------

class CompositeLoad : public ModelLoad {
 protected:
  // Each part file holds quads at z 1 (x 0 to 1) and z 2 (x 3 to 4). The 3DF clip lies at z 5 over
  // x -4 to -3, the binary STL clip at z 6 over x 8 to 9, and the wall profile runs through
  // (0,0,1), (10,0,1) and (10,10,4).
  void SetUp() override {
    part3df_ = text("part.3df", poly3dfText({quad(1), quad(2, 0, 3)}));
    partKfy_ = text("part.kfy", poly3dfText({quad(1), quad(2, 0, 3)}));
    partStl_ = text("part.stl", model_test::stlAsciiText(trisOf({quad(1), quad(2, 0, 3)})));
    partBin_ = bytes("part.bin", facetFileBytes(1.0f, {quad(1), quad(2, 0, 3)}));
    clip3df_ = text("clip.3df", poly3dfText({quad(5, 0, -4)}));
    clipStl_ = bytes("clip2.stl", model_test::stlBinaryBytes(trisOf({quad(6, 0, 8)}), false));
    wall_ = text("wall.prf", "**PRF 1\nX0 Y0 Z1\nX10 Y0 Z1\nX10 Y10 Z4\n**END\n");
  }
  std::string part3df_, partKfy_, partStl_, partBin_, clip3df_, clipStl_, wall_;
};

TEST_F(CompositeLoad, PartAndClipSurfacesOfEveryKindBecomeGroupsInOrder) {
  for (const std::string& part : {part3df_, partKfy_, partStl_, partBin_}) {
    for (int kind : {kModelKindFacets, kModelKindTriangles}) {
      SCOPED_TRACE(part + " kind " + std::to_string(kind));
      modelSetDiagonalBoxes(1);
      MessageCapture messages;
      ModelRec& m = model(kind);
      // The part becomes group 0 with the bare radius 5, and both clip files follow in argument
      // order with the clip allowance, 5 + 0.5 = 5.5.
      ASSERT_EQ(modelLoadWithClip(&m, part.c_str(), clip3df_.c_str(), clipStl_.c_str(), 1, 0.5), 0);
      // Diagonal boxes are on before the load and off after it.
      EXPECT_EQ(modelDiagonalBoxesOn(), 0);
      EXPECT_FALSE(modelHasOwnItems(&m));
      const auto groups = groupsOf(m);
      ASSERT_EQ(groups.size(), 3u);
      EXPECT_EQ(groups[0]->clip, 0);
      EXPECT_DOUBLE_EQ(groups[0]->tool.radius, 5);
      EXPECT_DOUBLE_EQ(groups[0]->boxMax.z, 2);
      EXPECT_EQ(groups[1]->clip, 1);
      EXPECT_DOUBLE_EQ(groups[1]->tool.radius, 5.5);
      EXPECT_DOUBLE_EQ(groups[1]->boxMax.z, 5);
      EXPECT_EQ(groups[2]->clip, 1);
      EXPECT_DOUBLE_EQ(groups[2]->boxMax.z, 6);
      // These composite loads build a grid for every group.
      for (const SurfaceGroup* g : groups) EXPECT_NE(g->grid, nullptr);
      // The model box spans all groups: x runs from -4 (3DF clip) to 9 (STL clip).
      EXPECT_DOUBLE_EQ(m.boxMin.x, -4);
      EXPECT_DOUBLE_EQ(m.boxMax.x, 9);
      // No message is sent when every file loads.
      EXPECT_TRUE(messages.values.empty());
    }
  }
}

TEST_F(CompositeLoad, MissingClipFileIsReportedAndPassedOver) {
  const std::string missing = dir_.file("nowhere.3df");
  MessageCapture messages;
  ModelRec& m = model(kModelKindFacets);
  // The empty second clip name is passed over without a message; only the missing clip gives 332.
  ASSERT_EQ(modelLoadWithClip(&m, partBin_.c_str(), missing.c_str(), "", 0, 0.5), 0);
  ASSERT_EQ(groupsOf(m).size(), 1u);
  EXPECT_EQ(m.groups->clip, 0);
  EXPECT_EQ(messages.values, std::vector<std::string>{"332," + missing});
}

TEST_F(CompositeLoad, MissingPartFailsTheLoad) {
  ModelRec& m = model(kModelKindTriangles);
  // A missing or empty part name makes each composite entry point return -2, and the model stays
  // empty.
  EXPECT_EQ(modelLoadWithClip(&m, dir_.file("none.bin").c_str(), clip3df_.c_str(), nullptr, 0, 0),
            -2);
  EXPECT_EQ(modelLoadMerged(&m, dir_.file("none.stl").c_str(), clip3df_.c_str()), -2);
  EXPECT_EQ(modelLoadMultiWithClip(&m, "", clip3df_.c_str(), nullptr, 0, 0), -2);
  EXPECT_EQ(modelIsEmpty(&m), 1);
}

TEST_F(CompositeLoad, WallBecomesALastClipGroupOfDegenerateItems) {
  // The profile's three points give two segments, so the wall group holds two items, and its
  // radius takes the wall allowance, 5 + 0.25.
  for (int kind : {kModelKindFacets, kModelKindTriangles}) {
    SCOPED_TRACE(kind);
    ModelRec& m = model(kind);
    ASSERT_EQ(modelLoadWithClipAndWall(&m, partStl_.c_str(), clip3df_.c_str(), nullptr,
                                       wall_.c_str(), 0, 0.5, 0.25),
              0);
    const auto groups = groupsOf(m);
    ASSERT_EQ(groups.size(), 3u);
    const SurfaceGroup* wall = groups[2];
    EXPECT_EQ(wall->clip, 1);
    EXPECT_DOUBLE_EQ(wall->tool.radius, 5.25);
    ASSERT_EQ(itemsOf(wall), 2);
    EXPECT_DOUBLE_EQ(wall->boxMax.z, 4);
    EXPECT_DOUBLE_EQ(wall->boxMax.y, 10);
    if (kind == kModelKindFacets) {
      // The segment rising to z 4 sorts first; its facet starts at the segment's start (y 0), and
      // its other three vertices sit at the end's height.
      const Facet top = facetAt(*wall, 0);  // (10,0,1) -> (10,10,4), sorted first
      EXPECT_DOUBLE_EQ(top.v[0].y, 0);
      for (int k = 1; k < 4; ++k) EXPECT_DOUBLE_EQ(top.v[k].z, 4);
    } else {
      // The triangle's vertices 1 and 2 lie at the segment's end, y 10.
      const Tri& top = wall->triangles->items[0];
      EXPECT_DOUBLE_EQ(top.v[1].y, 10);
      EXPECT_DOUBLE_EQ(top.v[2].y, 10);
    }
  }
  MessageCapture messages;
  ModelRec& m = model(kModelKindFacets);
  const std::string missing = dir_.file("none.prf");
  // A missing wall file is reported with 332 and passed over, leaving only the part's group.
  ASSERT_EQ(modelLoadWithClipAndWall(&m, partStl_.c_str(), nullptr, nullptr, missing.c_str(), 0,
                                     0.5, 0.25),
            0);
  EXPECT_EQ(groupsOf(m).size(), 1u);
  EXPECT_EQ(messages.values, std::vector<std::string>{"332," + missing});
}

// Extra surfaces join the part's own items, sorted together.
TEST_F(CompositeLoad, ExtraSurfacesAreAppendedToThePart) {
  // The extra quad at z 9 spans x 20 to 21, above and beside the part.
  const std::string extra = text("extra.3df", poly3dfText({quad(9, 0, 20)}));
  for (int kind : {kModelKindFacets, kModelKindTriangles}) {
    SCOPED_TRACE(kind);
    // The switch is set for facet loads only, to check that the merged load leaves it as it found
    // it.
    modelSetDiagonalBoxes(kind == kModelKindFacets);
    ModelRec& m = model(kind);
    ASSERT_EQ(modelLoadMerged(&m, partBin_.c_str(), extra.c_str()), 0);
    EXPECT_EQ(modelDiagonalBoxesOn(), kind == kModelKindFacets ? 1 : 0);  // restored
    const int n = kind == kModelKindFacets ? m.facetCount : m.triangles->count;
    // Merged facets number 2 + 1 = 3; the triangle model splits each of the three quads in two,
    // giving 6.
    EXPECT_EQ(n, kind == kModelKindFacets ? 3 : 6);
    // Sorted together with the part, the extra quad's top, 9, comes first.
    EXPECT_DOUBLE_EQ(m.maxCorners[0].z, 9);
    EXPECT_DOUBLE_EQ(m.boxMax.x, 21);
    EXPECT_DOUBLE_EQ(m.boxMin.z, 1);
    if (kind == kModelKindFacets) {
      ASSERT_NE(diagMin, nullptr);
      std::vector<double> lo(2 * n), hi(2 * n);
      // The global extents must match those computed from the merged facets in stored order.
      modelFacetDiagExtents(facetsOf(m).data(), n, lo.data(), hi.data());
      EXPECT_EQ(std::vector<double>(diagMin, diagMin + 2 * n), lo);
    }
    modelFreeSurfaces(&m);
    modelSetDiagonalBoxes(0);
  }
  MessageCapture messages;
  ModelRec& m = model(kModelKindTriangles);
  const std::string missing = dir_.file("none.3df");
  // A missing extra file is reported with 332, and the part alone loads, as two STL triangles.
  ASSERT_EQ(modelLoadMultiMerged(&m, partStl_.c_str(), missing.c_str(), 0, 0), 0);
  EXPECT_EQ(m.triangles->count, 2);
  EXPECT_EQ(messages.values, std::vector<std::string>{"332," + missing});
  ModelRec& quiet = model(kModelKindTriangles);
  // An empty extra name loads the part without adding a message, so the capture still holds one
  // text.
  ASSERT_EQ(modelLoadMerged(&quiet, partStl_.c_str(), ""), 0);
  EXPECT_EQ(messages.values.size(), 1u);
}

// A multi-surface part, a multi-surface clip file moved in as clip groups,
// and a second clip file.
TEST_F(CompositeLoad, MultiSurfaceFilesWithClipKeepTheirGroupOrder) {
  // The part file's slot 0 is a clip ("%fixture", quad at 1) and slot 1 is a part ("wing", quad at
  // 2). The clip file's two slots, a with its own allowance 0.1 and b, become clip groups.
  const std::string part = bytes(
      "part_v2", facetFileBytes(2.0f, {quad(1, 0), quad(2, 1)}, {{1, "%fixture"}, {1, "wing"}}));
  const std::string clip =
      bytes("clip_v2", facetFileBytes(2.0f, {quad(3, 0), quad(4, 1)}, {{1, "a", 0.1}, {1, "b"}}));
  for (int kind : {kModelKindFacets, kModelKindTriangles}) {
    SCOPED_TRACE(kind);
    MessageCapture messages;
    ModelRec& m = model(kind);
    ASSERT_EQ(modelLoadMultiWithClip(&m, part.c_str(), clip.c_str(), clip3df_.c_str(), 0, 0.5), 0);
    const auto groups = groupsOf(m);
    ASSERT_EQ(groups.size(), 5u);
    const double tops[] = {2, 1, 3, 4, 5};
    const int clips[] = {0, 1, 1, 1, 1};
    // Worked: wing is the part at radius 5, and %fixture from the part file also stays at 5. The
    // clip-file groups add the clip allowance 0.5 to their own, giving 5.6 for a and 5.5 for b,
    // and the 3DF clip gets 5.5.
    const double radii[] = {5, 5, 5.6, 5.5, 5.5};
    for (int i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(groups[i]->boxMax.z, tops[i]) << i;
      EXPECT_EQ(groups[i]->clip, clips[i]) << i;
      EXPECT_DOUBLE_EQ(groups[i]->tool.radius, radii[i]) << i;
    }
    EXPECT_DOUBLE_EQ(m.boxMax.z, 5);
    EXPECT_TRUE(messages.values.empty());
  }
  // A single-surface clip file becomes one clip group copied from its items.
  ModelRec& m = model(kModelKindFacets);
  // With an STL part, the 3DF clip file becomes the only group, while the part's two triangles
  // stay on the model as facets.
  ASSERT_EQ(modelLoadMultiWithClip(&m, partStl_.c_str(), clip3df_.c_str(), nullptr, 0, 0.5), 0);
  EXPECT_EQ(m.facetCount, 2);
  const auto groups = groupsOf(m);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->clip, 1);
  EXPECT_DOUBLE_EQ(groups[0]->boxMax.z, 5);
}

// The facetting client's output names end in ".3df": they load as 3DF files,
// both as the part and as clip or extra surfaces.
TEST_F(CompositeLoad, FacettedSurfacesLoadAsClipAndExtraSurfaces) {
  const std::string kfy = text("surfaces.kfy", poly3dfText({quad(5, 0, -4)}));
  const std::string libDir = std::string(TESSARO_BINARY_DIR) + "/lib/facet_library";
  // Facets the same KFY surface twice, with the value 0.01, into files named clip.3df and
  // extra.3df, which then load through the 3DF reader.
  ASSERT_EQ(poly3dfFacetKfyFile(kfy.c_str(), dir_.file("clip.3df").c_str(), libDir.c_str(), 0.01),
            0);
  ASSERT_EQ(poly3dfFacetKfyFile(kfy.c_str(), dir_.file("extra.3df").c_str(), libDir.c_str(), 0.01),
            0);
  ModelRec& clipped = model(kModelKindFacets);
  ASSERT_EQ(
      modelLoadWithClip(&clipped, partBin_.c_str(), dir_.file("clip.3df").c_str(), nullptr, 0, 0.5),
      0);
  ASSERT_EQ(groupsOf(clipped).size(), 2u);
  EXPECT_EQ(groupsOf(clipped)[1]->clip, 1);
  ModelRec& merged = model(kModelKindTriangles);
  ASSERT_EQ(modelLoadMerged(&merged, partBin_.c_str(), dir_.file("extra.3df").c_str()), 0);
  // The part's two quads give four triangles, and the facetted surface supplies the rest, six in
  // all.
  EXPECT_EQ(merged.triangles->count, 6);
}

// ---- Options -------------------------------------------------------------------------------

TEST_F(ModelLoad, ResetRestoresTheOptions) {
  // Both options are set to values that would change this load: a limit of 1 would drop the quad
  // at 1e5, and 25.4 would scale the file's lengths.
  modelSetLoadZLimit(1);
  modelSetLoadLengthScale(25.4);
  modelLoadReset();
  EXPECT_EQ(modelLoadLengthScale(), 1.0);
  const std::string file = bytes("high", facetFileBytes(1.0f, {quad(1e5)}));
  ModelRec& m = model(kModelKindFacets);
  // After the reset the quad at 1e5 loads, so no limit remains.
  ASSERT_EQ(modelLoadFile(&m, file.c_str()), 0);
  EXPECT_EQ(m.facetCount, 1);
}

}  // namespace
