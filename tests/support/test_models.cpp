/*
 * Builds triangle soups of closed-form test surfaces, turns them into model records for the
 * machining code, and writes them as STL or 3DF text. Most surfaces come from heightField, which
 * samples z = f(x, y) at grid corners and splits each cell a, b, c, d into (a, b, c) and (a, c,
 * d); box, step and the hemisphere emit quads with the same split. TestModel initialises a
 * ModelRec, points it at its own copy of the tool, and hands the soup to fillItems, which
 * allocates and fills the sorted items, the per-item corners and the overall box. addGroup does
 * the same for a surface group.
 */
#include "test_models.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/kfy/kfy_file.h"
#include "model/drop/point/contact_drop.h"
#include "model/mesh/model_grid.h"

namespace testmodels {

namespace {

constexpr double kPi = 3.14159265358979323846;

void addQuad(std::vector<Tri>* out, const Vec3d& a, const Vec3d& b, const Vec3d& c,
             const Vec3d& d) {
  out->push_back(Tri{{a, b, c}});
  out->push_back(Tri{{a, c, d}});
}

// Fills items sorted by top z, corners and the box of a facet or triangle set.
// With quads, a facet model joins each triangle (a, b, c) with the next one
// when that one is (a, c, d), as a quad splits, into the facet a, b, c, d.
void fillItems(const std::vector<Tri>& tris, int kind, FacetArray* facets, int32_t* facetCount,
               TriList** triangles, Vec3d** minCorners, Vec3d** maxCorners, Vec3d* boxMin,
               Vec3d* boxMax, bool quads = false) {
  // The corner arrays get at least one entry, so an empty soup still gets allocated buffers.
  const int n = static_cast<int>(tris.size());
  *minCorners = static_cast<Vec3d*>(std::malloc(sizeof(Vec3d) * std::max(n, 1)));
  *maxCorners = static_cast<Vec3d*>(std::malloc(sizeof(Vec3d) * std::max(n, 1)));
  if (kind == kModelKindFacets) {
    // Facet storage is allocated only when the record has none; an existing buffer is reused and
    // must hold n facets.
    if (*facets == nullptr)
      *facets = static_cast<Facet*>(std::malloc(sizeof(Facet) * std::max(n, 1)));
    const auto same = [](const Vec3d& a, const Vec3d& b) {
      return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    int count = 0;
    for (int i = 0; i < n; ++i) {
      const Vec3d* v = tris[i].v;
      Vec3d d = v[2];
      const Vec3d* w = i + 1 < n ? tris[i + 1].v : nullptr;
      // Quad joining: when the next triangle is (a, c, d) after (a, b, c), its third vertex
      // becomes the fourth corner and i skips past it. For example, a heightField cell gives w[0]
      // == v[0] == a and w[1] == v[2] == c. Without quads, or with no match, d repeats v[2];
      // poly3dfText writes such a facet as a triangle.
      if (quads && w != nullptr && same(w[0], v[0]) && same(w[1], v[2])) d = tris[++i].v[2];
      facets->full[count++] = Facet{0, {v[0], v[1], v[2], d}};
    }
    *facetCount = count;
    modelSortFacets(facets->full, count);
    modelFacetCorners(facets->full, count, *minCorners, *maxCorners);
  } else {
    // An existing list has its count reset to 0 before the n triangles are appended.
    if (*triangles == nullptr) *triangles = listTriNew(n);
    (*triangles)->count = 0;
    for (const Tri& t : tris) listTriAppend(*triangles, &t);
    modelSortTris((*triangles)->items, n);
    modelTriCorners((*triangles)->items, n, *minCorners, *maxCorners);
  }
  *boxMin = {1e300, 1e300, 1e300};
  *boxMax = {-1e300, -1e300, -1e300};
  // The box spans the items actually built, which with joined quads is facetCount, not n. With no
  // items the box stays inverted: min 1e300, max -1e300.
  const int items = kind == kModelKindFacets ? *facetCount : n;
  for (int i = 0; i < items; ++i) {
    boxMin->x = std::min(boxMin->x, (*minCorners)[i].x);
    boxMin->y = std::min(boxMin->y, (*minCorners)[i].y);
    boxMin->z = std::min(boxMin->z, (*minCorners)[i].z);
    boxMax->x = std::max(boxMax->x, (*maxCorners)[i].x);
    boxMax->y = std::max(boxMax->y, (*maxCorners)[i].y);
    boxMax->z = std::max(boxMax->z, (*maxCorners)[i].z);
  }
}

}  // namespace

std::vector<Tri> singleTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
  return {Tri{{a, b, c}}};
}

std::vector<Tri> heightField(const std::function<double(double, double)>& f, double x0, double x1,
                             double y0, double y1, int nx, int ny) {
  std::vector<Tri> out;
  // Two triangles per cell.
  out.reserve(static_cast<std::size_t>(2 * nx * ny));
  // Neighbouring cells compute a shared corner from the same (i, j), so the doubles are identical,
  // which the exact vertex comparison in fillItems needs to join quads.
  auto at = [&](int i, int j) {
    const double x = x0 + (x1 - x0) * i / nx;
    const double y = y0 + (y1 - y0) * j / ny;
    return Vec3d{x, y, f(x, y)};
  };
  // Cells are emitted row by row, and addQuad puts each cell's two triangles back to back, the
  // order that fillItems expects when joining.
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i)
      addQuad(&out, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return out;
}

std::vector<Tri> tiltedPlane(double angleDeg, double half, int n) {
  // Slope from degrees: 45 gives m = 1, so z runs from -half to half across x.
  const double m = std::tan(angleDeg * kPi / 180.0);
  return heightField([m](double x, double) { return m * x; }, -half, half, -half, half, n, n);
}

std::vector<Tri> roof(double angleDeg, double height, double half, int n) {
  const double m = std::tan(angleDeg * kPi / 180.0);
  auto f = [m, height](double x, double) { return height - m * std::fabs(x); };
  // Two halves, each n cells across x and 2n along y, meet at x = 0, so the ridge lies on cell
  // edges and no triangle straddles the kink.
  std::vector<Tri> out = heightField(f, -half, 0.0, -half, half, n, 2 * n);
  const std::vector<Tri> right = heightField(f, 0.0, half, -half, half, n, 2 * n);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

std::vector<Tri> vGroove(double angleDeg, double half, int n) {
  const double m = std::tan(angleDeg * kPi / 180.0);
  auto f = [m](double x, double) { return m * std::fabs(x); };
  // Split at x = 0 like roof, so the groove bottom lies on cell edges.
  std::vector<Tri> out = heightField(f, -half, 0.0, -half, half, n, 2 * n);
  const std::vector<Tri> right = heightField(f, 0.0, half, -half, half, n, 2 * n);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

std::vector<Tri> step(double height, double half, int n) {
  std::vector<Tri> out =
      heightField([](double, double) { return 0.0; }, -half, 0.0, -half, half, n, 2 * n);
  const std::vector<Tri> top =
      heightField([height](double, double) { return height; }, 0.0, half, -half, half, n, 2 * n);
  out.insert(out.end(), top.begin(), top.end());
  // The wall is one vertical quad at x = 0 from z 0 to height, joining the lower half's right edge
  // to the upper half's left edge.
  addQuad(&out, {0.0, -half, 0.0}, {0.0, half, 0.0}, {0.0, half, height}, {0.0, -half, height});
  return out;
}

std::vector<Tri> benchHeightField() {
  // 224 x 224 cells with two triangles each give 100,352 triangles.
  return heightField([](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); },
                     0.0, 100.0, 0.0, 100.0, 224, 224);
}

// 160 x 160 plate cells give 51,200 triangles; the dome gives 480 for ring 0 plus 49 x 960, so
// 98,720 in all.
std::vector<Tri> benchHemisphereOnPlate() { return hemisphereOnPlate(40.0, 50, 480, 60.0, 160); }

std::vector<Tri> box(const Vec3d& lo, const Vec3d& hi) {
  std::vector<Tri> out;
  const auto at = [&](int i, int j, int k) {
    return Vec3d{i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z};
  };
  // Each face is listed counter-clockwise as seen from outside; for the front, (b - a) x (c - a) =
  // (1,0,0) x (1,0,1) = (0,-1,0), which points out of the box.
  addQuad(&out, at(0, 0, 1), at(1, 0, 1), at(1, 1, 1), at(0, 1, 1));  // top
  addQuad(&out, at(0, 0, 0), at(0, 1, 0), at(1, 1, 0), at(1, 0, 0));  // bottom
  addQuad(&out, at(0, 0, 0), at(1, 0, 0), at(1, 0, 1), at(0, 0, 1));  // front
  addQuad(&out, at(0, 1, 0), at(0, 1, 1), at(1, 1, 1), at(1, 1, 0));  // back
  addQuad(&out, at(0, 0, 0), at(0, 0, 1), at(0, 1, 1), at(0, 1, 0));  // left
  addQuad(&out, at(1, 0, 0), at(1, 1, 0), at(1, 1, 1), at(1, 0, 1));  // right
  return out;
}

std::vector<Tri> plateWithWall(double half, int n, double wallX0, double wallX1,
                               double wallHeight) {
  std::vector<Tri> out =
      heightField([](double, double) { return 0.0; }, -half, half, -half, half, n, n);
  // The wall's bottom face lies on the plate at z 0, and the plate is not cut beneath it.
  const std::vector<Tri> wall = box({wallX0, -half, 0.0}, {wallX1, half, wallHeight});
  out.insert(out.end(), wall.begin(), wall.end());
  return out;
}

std::vector<Tri> hemisphereOnPlate(double r, int rings, int segments, double plateHalf,
                                   int plateN) {
  std::vector<Tri> out = heightField([](double, double) { return 0.0; }, -plateHalf, plateHalf,
                                     -plateHalf, plateHalf, plateN, plateN);
  auto at = [&](int ring, int seg) {
    // polar is 0 at the pole and pi/2 at ring == rings, where z is 0 and the dome meets the plate.
    const double polar = 0.5 * kPi * ring / rings;  // 0 at the top
    const double az = 2.0 * kPi * seg / segments;
    return Vec3d{r * std::sin(polar) * std::cos(az), r * std::sin(polar) * std::sin(az),
                 r * std::cos(polar)};
  };
  for (int ring = 0; ring < rings; ++ring) {
    for (int seg = 0; seg < segments; ++seg) {
      const Vec3d a = at(ring, seg), b = at(ring + 1, seg), c = at(ring + 1, seg + 1),
                  d = at(ring, seg + 1);
      // At ring 0, corners a and d both sit at the pole (0, 0, r), so the quad would be
      // degenerate; only (a, b, c) is emitted.
      if (ring == 0) {
        out.push_back(Tri{{a, b, c}});
      } else {
        addQuad(&out, a, b, c, d);
      }
    }
  }
  return out;
}

TestModel::TestModel(const std::vector<Tri>& tris, int kind, const ToolShape& tool, bool quads)
    : tool_(tool) {
  modelInit(&model_, kind);
  // The model points at tool_, so the pointer is valid only as long as this TestModel exists.
  model_.tool = &tool_;
  fillItems(tris, kind, &model_.facets, &model_.facetCount, &model_.triangles, &model_.minCorners,
            &model_.maxCorners, &model_.boxMin, &model_.boxMax, quads);
  // The floor lies one unit below the lowest item and the top 1000 above the highest.
  model_.floorZ = model_.boxMin.z - 1.0;
  model_.topZ = model_.boxMax.z + 1000.0;
}

TestModel::~TestModel() {
  // The candidate list is freed and nulled before modelFreeSurfaces runs.
  contactListFree(model_.candidates);
  model_.candidates = nullptr;
  modelFreeSurfaces(&model_);
}

void TestModel::buildGrid(double cellSize) { modelBuildGridsSized(&model_, cellSize); }

// Only the first call allocates; later calls keep the existing list.
void TestModel::enableCandidates() {
  if (model_.candidates == nullptr) {
    model_.candidates = modelCandidateListNew(kContactCandidateCapacity);
  }
}

SurfaceGroup* TestModel::addGroup(const std::vector<Tri>& tris, double allowance, int clip) {
  const int n = static_cast<int>(tris.size());
  SurfaceGroup* g = surfaceGroupNew(&model_, allowance, 0, model_.kind, clip, n);
  // A failed surfaceGroupNew is passed on as nullptr, and nothing is appended.
  if (g == nullptr) return nullptr;
  // fillItems allocates fresh corner arrays and overwrites these pointers, so the ones from
  // surfaceGroupNew are released first. quads is not passed, so a group's facets are never joined.
  std::free(g->minCorners);
  std::free(g->maxCorners);
  fillItems(tris, g->kind, &g->facets, &g->facetCount, &g->triangles, &g->minCorners,
            &g->maxCorners, &g->boxMin, &g->boxMax);
  surfaceGroupBuildLoadGrid(g);
  modelAppendGroup(&model_, g);
  return g;
}

// A ball has cornerRadius equal to radius. The flat and torus tools start from it and change only
// the type and corner radius, keeping length 30 and shank diameter 2r.
ToolShape ballTool(double r) {
  ToolShape t{};
  t.type = kToolBall;
  t.radius = r;
  t.cornerRadius = r;
  t.length = 30.0;
  t.shankDiameter = 2.0 * r;
  return t;
}

ToolShape flatTool(double r) {
  ToolShape t = ballTool(r);
  t.type = kToolFlat;
  t.cornerRadius = 0.0;
  return t;
}

ToolShape torusTool(double r, double rc) {
  ToolShape t = ballTool(r);
  t.type = kToolTorus;
  t.cornerRadius = rc;
  return t;
}

std::string roofStl() {
  // Each row holds the low edge point and the ridge point at one y: rows 0 and 1 are the left
  // slope at y 0 and 40, rows 2 and 3 the right slope.
  const double v[4][2][3] = {{{0, 0, 0}, {20, 0, 10}},
                             {{0, 40, 0}, {20, 40, 10}},
                             {{40, 0, 0}, {20, 0, 10}},
                             {{40, 40, 0}, {20, 40, 10}}};
  auto vtx = [](const double* p) {
    return "vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
           std::to_string(p[2]) + "\n";
  };
  auto tri = [&](const double* a, const double* b, const double* c) {
    return "facet normal 0 0 1\nouter loop\n" + vtx(a) + vtx(b) + vtx(c) + "endloop\nendfacet\n";
  };
  std::string text = "solid roof\n";
  text += tri(v[0][0], v[0][1], v[1][1]) + tri(v[0][0], v[1][1], v[1][0]);
  text += tri(v[2][0], v[3][0], v[3][1]) + tri(v[2][0], v[3][1], v[2][1]);
  return text + "endsolid roof\n";
}

bool writeBinaryStl(const std::string& path, const std::vector<Tri>& tris) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An 80-byte header left zero, then the triangle count copied into bytes 80..83.
  unsigned char header[84] = {};
  const auto count = static_cast<uint32_t>(tris.size());
  std::memcpy(header + 80, &count, 4);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  std::vector<unsigned char> block;
  block.reserve(50 * 4096);
  for (std::size_t t = 0; ok && t < tris.size(); ++t) {
    // Each 50-byte record is a normal left zero, three vertices as floats (48 bytes in all), and a
    // two-byte attribute left zero.
    float v[12] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
      v[3 + 3 * k] = static_cast<float>(tris[t].v[k].x);
      v[4 + 3 * k] = static_cast<float>(tris[t].v[k].y);
      v[5 + 3 * k] = static_cast<float>(tris[t].v[k].z);
    }
    unsigned char rec[50] = {};
    std::memcpy(rec, v, sizeof v);
    block.insert(block.end(), rec, rec + sizeof rec);
    // Records are buffered and written 4096 at a time, with the rest flushed after the last
    // triangle; with no triangles only the header is written. A short write clears ok and stops
    // the loop.
    if (block.size() >= 50 * 4096 || t + 1 == tris.size()) {
      ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
      block.clear();
    }
  }
  // fclose runs even after a failed write, and a failing fclose also makes the result false.
  return std::fclose(f) == 0 && ok;
}

std::string poly3dfText(const std::vector<Facet>& faces) {
  std::string points, refs;
  int id = 0;
  char buf[160];
  for (const Facet& f : faces) {
    // A facet whose third and fourth corners are byte-identical is written with three corners.
    const int corners = std::memcmp(&f.v[2], &f.v[3], sizeof(Vec3d)) == 0 ? 3 : 4;
    refs += " oFace(";
    for (int k = 0; k < corners; ++k) {
      // Every corner gets its own point with a running id starting at 1, even when facets share
      // it. %.17g lets each double read back unchanged.
      std::snprintf(buf, sizeof buf, "  oP[%d](x[%.17g] y[%.17g] z[%.17g])\n", ++id, f.v[k].x,
                    f.v[k].y, f.v[k].z);
      points += buf;
      refs += "vx[1/" + std::to_string(id) + "] ";
    }
    refs += ")\n";
  }
  // The header gives the face count, then all points in one point set, then the face references.
  return std::string(kfyBanner) + "\nkFY-Version: 1.0\nPolyhedron\ntest\noPolyhedron[p](nFace[" +
         std::to_string(faces.size()) + "])\n{\n oPset[1]()\n {\n" + points + " }\n" + refs + "}\n";
}

std::string poly3dfText(const std::vector<Tri>& tris) {
  std::vector<Facet> faces;
  // Each triangle becomes a facet with its third vertex repeated, which the facet overload writes
  // with three corners.
  for (const Tri& t : tris) faces.push_back(Facet{0, {t.v[0], t.v[1], t.v[2], t.v[2]}});
  return poly3dfText(faces);
}

}  // namespace testmodels
