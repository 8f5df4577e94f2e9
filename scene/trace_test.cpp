// The road of a ray through qmTracer: mirrors that show what geometry
// predicts, glass that flips what is behind it, total internal reflection,
// shadows through glass, soft shadows, the smooth-shading terminator and
// secondary rays that never meet their own surface.
#include "scene/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "scene/scene.h"
#include "tests/capture.h"
#include "tests/test_util.h"

namespace {

std::unique_ptr<qmScene> Load(const std::string& text) {
    TempDir dir;
    WriteFile(dir.File("scene.scn"), text);
    auto scene = std::make_unique<qmScene>();
    scene->SetCull(false);  // as velt loads
    bool loaded = false;
    const std::string log = CaptureStderr([&] {
        loaded = scene->Load(dir.File("scene.scn").c_str());
        scene->BuildGrid();
    });
    EXPECT_TRUE(loaded) << log;
    return scene;
}

qmRay Ray(const qmVector& from, const qmVector& towards) {
    qmRay ray;
    ray.origin = from;
    ray.direction = Sub(towards, from);
    return ray;
}

// The clamped colour seen along the ray, as a pixel gets it.
qmVector See(const qmScene& scene, const qmRay& ray, qmShadeOptions options = qmShadeOptions(),
             const qmSampleKey& key = qmSampleKey()) {
    return qmTracer(scene, options).Trace(ray, 0, qmVector(1, 1, 1), key).Clamp();
}

bool Is(const qmVector& c, float r, float g, float b, float tolerance = 1e-6f) {
    return std::fabs(c.x - r) <= tolerance && std::fabs(c.y - g) <= tolerance && std::fabs(c.z - b) <= tolerance;
}

std::string Text(const qmVector& c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
}

// The smallest distance from point c to the ray's half-line beyond its
// origin, in doubles.
double Miss(const qmVector& o, const qmVector& d, const qmVector& c) {
    const double dx = d.x, dy = d.y, dz = d.z, len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double lx = c.x - o.x, ly = c.y - o.y, lz = c.z - o.z;
    const double along = (lx * dx + ly * dy + lz * dz) / len;
    if (along < 0) return 1e30;
    return std::sqrt(std::fmax(0.0, lx * lx + ly * ly + lz * lz - along * along));
}

// A mirror in the plane z = 0 facing the eye at (0, 0, 5), a red ball in
// front of it, ambient light only, a blue background.
const std::string kMirror =
    "background < 0 0 1 >\nambient < 1 1 1 >\n"
    "box { p0 < -50 -50 -1 > p1 < 50 50 0 > material { ambient < 0 0 0 > diffuse < 0 0 0 > reflect < 1 1 1 > } }\n"
    "sphere { center < 1.5 0.5 2 > radius 0.5 color < 1 0 0 > }\n";

TEST(Trace, MirrorShowsTheBallWhereGeometryPutsIt) {
    const auto scene = Load(kMirror);
    const qmVector eye(0, 0, 5), ball(1.5f, 0.5f, 2), image(1.5f, 0.5f, -2);  // the ball mirrored
    int red = 0, blue = 0;
    // Rays through a grid of points of the mirror: each sees the ball
    // directly, or in the mirror where its continuation meets the mirrored
    // ball, or the background. Rays within 0.01 of an outline are left out.
    for (int j = 0; j <= 40; ++j) {
        for (int i = 0; i <= 40; ++i) {
            const qmVector at(-0.5f + 0.075f * i, -0.5f + 0.05f * j, 0);
            const qmRay ray = Ray(eye, at);
            const double direct = Miss(eye, ray.direction, ball), mirrored = Miss(eye, ray.direction, image);
            if (std::fabs(direct - 0.5) < 0.01 || std::fabs(mirrored - 0.5) < 0.01) continue;
            const bool sees = direct < 0.5 || mirrored < 0.5;
            const qmVector c = See(*scene, ray);
            EXPECT_TRUE(sees ? Is(c, 1, 0, 0) : Is(c, 0, 0, 1)) << i << ", " << j << " " << Text(c);
            (sees ? red : blue) += 1;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    // With the primary ray alone the mirror shows its own black.
    qmShadeOptions primaryOnly;
    primaryOnly.depth = 1;
    const qmRay atImage = Ray(eye, qmVector(1.5f * 5 / 7, 0.5f * 5 / 7, 0));
    EXPECT_TRUE(Is(See(*scene, atImage, primaryOnly), 0, 0, 0));
    EXPECT_TRUE(Is(See(*scene, atImage), 1, 0, 0));
}

// A glass ball at the origin before a wall at z = -5, red above y = 0 and
// green below.
std::string GlassBall(const std::string& glass) {
    return "background < 0 0 0 >\nambient < 1 1 1 >\n"
           "box { p0 < -20 0 -6 > p1 < 20 20 -5 > color < 1 0 0 > }\n"
           "box { p0 < -20 -20 -6 > p1 < 20 0 -5 > color < 0 1 0 > }\n"
           "sphere { center < 0 0 0 > radius 1 material { ambient < 0 0 0 > diffuse < 0 0 0 > " +
           glass + " } }\n";
}

TEST(Trace, GlassBallFlipsWhatIsBehindIt) {
    const qmVector eye(0, 0, 5);
    const auto glass = Load(GlassBall("transmit < 1 1 1 > ior 1.5"));
    // Past the ball the wall is as it is; through it, upside down.
    EXPECT_TRUE(Is(See(*glass, Ray(eye, qmVector(0, 1.3f, 0))), 1, 0, 0));
    EXPECT_TRUE(Is(See(*glass, Ray(eye, qmVector(0, -1.3f, 0))), 0, 1, 0));
    for (float y : {0.2f, 0.5f, 0.8f}) {
        EXPECT_TRUE(Is(See(*glass, Ray(eye, qmVector(0.1f, y, 0))), 0, 1, 0)) << y;
        EXPECT_TRUE(Is(See(*glass, Ray(eye, qmVector(0.1f, -y, 0))), 1, 0, 0)) << y;
    }
    // An index of 1 bends nothing.
    const auto air = Load(GlassBall("transmit < 1 1 1 > ior 1"));
    EXPECT_TRUE(Is(See(*air, Ray(eye, qmVector(0.1f, 0.5f, 0))), 1, 0, 0));
    // With Fresnel, a little of the black background is mirrored in.
    const auto fresnel = Load(GlassBall("transmit < 1 1 1 > ior 1.5 fresnel true"));
    const qmVector c = See(*fresnel, Ray(eye, qmVector(0.1f, 0.5f, 0)));
    EXPECT_GT(c.y, 0.85f) << Text(c);
    EXPECT_LT(c.y, 0.97f) << Text(c);
    EXPECT_LT(c.x, 0.02f);
}

// A long glass slab (a box, then the same as triangles) with a green wall
// beyond its far end and a red floor below. A ray entering the near end
// meets the slab's bottom and top beyond the critical angle: only total
// internal reflection carries it to the far end and on to the green wall;
// refracted out of the bottom it would see red, sent to black it would be
// black.
TEST(Trace, TotalInternalReflectionCarriesLightAlongASlab) {
    const std::string setting =
        "background < 0 0 0 >\nambient < 1 1 1 >\n"
        "box { p0 < -8 -5 -5 > p1 < -7 5 5 > color < 0 1 0 > }\n"
        "box { p0 < -20 -3 -5 > p1 < 20 -1 5 > color < 1 0 0 > }\n";
    const std::string glass = "material \"glass\" { ambient < 0 0 0 > diffuse < 0 0 0 > transmit < 1 1 1 > ior 1.5 }\n";
    std::string triangles;
    // The slab's six faces, corners counter-clockwise seen from outside.
    const float x0 = -5, x1 = 5, y0 = -0.5f, y1 = 0.5f, z0 = -2, z1 = 2;
    auto quad = [&](qmVector a, qmVector b, qmVector c, qmVector d) {
        auto p = [](const qmVector& v) {
            return "{ p < " + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + " > }";
        };
        triangles += "triangle { a " + p(a) + " b " + p(b) + " c " + p(c) + " material \"glass\" }\n";
        triangles += "triangle { a " + p(a) + " b " + p(c) + " c " + p(d) + " material \"glass\" }\n";
    };
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});  // +z
    quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0});  // -z
    quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1});  // +x
    quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});  // -x
    quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0});  // +y
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});  // -y
    qmShadeOptions deep;
    deep.depth = 8;  // in, three reflections, out, the wall
    const qmRay ray = Ray(qmVector(8, 1.1f, 0), qmVector(7, 0.8f, 0));
    for (const std::string& slab : {std::string("box { p0 < -5 -0.5 -2 > p1 < 5 0.5 2 > material \"glass\" }\n"),
                                    triangles}) {
        const auto scene = Load(setting + glass + slab);
        const qmVector c = See(*scene, ray, deep);
        EXPECT_TRUE(Is(c, 0, 1, 0)) << Text(c) << slab.substr(0, 3);

    }
}

// Shares that add up to more than 1 never fall below the cut-off; the
// rays that follow one ray are bounded all the same, even at depth 64.
TEST(Trace, SharesAboveOneStillComeToAnEnd) {
    const auto scene = Load(
        "background < 0.2 0.3 0.5 >\nambient < 0.2 0.2 0.2 >\n"
        "sphere { center < 0 0 0 > radius 1 material { reflect < 1 1 1 > transmit < 1 1 1 > ior 1.5 } }\n"
        "sphere { center < 2.2 0 0 > radius 1 material { reflect < 1 1 1 > transmit < 1 1 1 > ior 1.5 } }\n");
    qmShadeOptions deepest;
    deepest.depth = kMaxDepth;
    const qmVector c = See(*scene, Ray(qmVector(1, 0.3f, 5), qmVector(0.6f, 0.2f, 0)), deepest);
    EXPECT_TRUE(c.x >= 0 && c.x <= 1 && c.y >= 0 && c.y <= 1 && c.z >= 0 && c.z <= 1) << Text(c);
}

// A white floor under a light straight above, and a ball between them.
std::string Shadowed(const std::string& ball) {
    return "background < 0 0 0 >\n"
           "light { position < 0 10 0 > diffuse < 1 1 1 > }\n"
           "box { p0 < -20 -1 -20 > p1 < 20 0 20 > material { ambient < 0 0 0 > diffuse < 1 1 1 > } }\n"
           "sphere { center < 0 3 0 > radius 1 material { ambient < 0 0 0 > diffuse < 0 0 0 > " +
           ball + " } }\n";
}

TEST(Trace, GlassCastsATintedLighterShadow) {
    const qmVector eye(6, 6, 0);
    const qmRay under = Ray(eye, qmVector(0, 0, 0)), beside = Ray(eye, qmVector(0, 0, 5));
    // Through the ball the shadow ray crosses its surface twice.
    const auto glass = Load(Shadowed("transmit < 0.5 1 0.8 > ior 1.5"));
    const qmVector tinted = See(*glass, under);
    EXPECT_TRUE(Is(tinted, 0.25f, 1, 0.64f)) << Text(tinted);
    const float slant = 10 / std::sqrt(125.0f);  // the cosine at the point beside
    EXPECT_TRUE(Is(See(*glass, beside), slant, slant, slant, 1e-6f));
    // An opaque ball blocks as before.
    const auto opaque = Load(Shadowed("reflect < 1 1 1 >"));
    EXPECT_TRUE(Is(See(*opaque, under), 0, 0, 0));
    // Without shadows the ball is not looked for.
    qmShadeOptions none;
    none.shadows = false;
    EXPECT_TRUE(Is(See(*glass, under, none), 1, 1, 1));
}

// The floor below a ball lit from straight above by a light of the given
// radius and samples: at how many of a row of points across the shadow's
// edge the light is neither wholly there nor wholly blocked.
int PenumbraWidth(float radius, int samples) {
    const auto scene = Load("background < 0 0 0 >\nlight { position < 0 10 0 > diffuse < 1 1 1 > radius " +
                            std::to_string(radius) + " samples " + std::to_string(samples) +
                            " }\n"
                            "box { p0 < -20 -1 -20 > p1 < 20 0 20 > material { ambient < 0 0 0 > } }\n"
                            "sphere { center < 0 5 0 > radius 1 color < 0 0 0 > }\n");
    qmShadeOptions open;
    open.shadows = false;
    int partial = 0, lit = 0, dark = 0;
    for (int i = 0; i <= 200; ++i) {
        const float x = 0.03f * i;
        const qmRay ray = Ray(qmVector(x, 1, 0.5f), qmVector(x, 0, 0));
        const qmVector c = See(*scene, ray, qmShadeOptions(), qmSampleKey{i, 0, 0}), full = See(*scene, ray, open);
        EXPECT_EQ(c.x, c.y);
        if (c.x == 0.0f)
            ++dark;
        else if (c.x == full.x)
            ++lit;
        else
            ++partial;
    }
    EXPECT_GT(dark, 0) << radius;
    EXPECT_GT(lit, 0) << radius;
    return partial;
}

TEST(Trace, PenumbraGrowsWithTheLightsRadius) {
    EXPECT_EQ(PenumbraWidth(2, 1), 0);  // a point light, whatever its radius
    const int narrow = PenumbraWidth(0.5f, 16), wide = PenumbraWidth(1.5f, 16);
    EXPECT_GT(narrow, 5);
    EXPECT_GT(wide, narrow + 20);
    // Samples beyond a square number still make a penumbra.
    EXPECT_GT(PenumbraWidth(1.5f, 7), 20);
}

TEST(Trace, SoftShadowsLeaveFullyLitPointsAsAPointLightShadesThem) {
    const std::string scene = "background < 0 0 0 >\nambient < 0.1 0.1 0.1 >\n"
                              "box { p0 < -20 -1 -20 > p1 < 20 0 20 > material { ambient < 0.3 0.3 0.3 > "
                              "diffuse < 0.6 0.5 0.4 > specular < 1 1 1 > exponent 20 } }\n";
    const auto point = Load(scene + "light { position < 1 6 2 > specular < 1 1 1 > }\n");
    const auto soft = Load(scene + "light { position < 1 6 2 > specular < 1 1 1 > radius 2 samples 9 }\n");
    for (float x : {-3.0f, 0.0f, 2.5f}) {
        const qmRay ray = Ray(qmVector(0, 4, 6), qmVector(x, 0, 0));
        const qmVector a = See(*point, ray), b = See(*soft, ray);
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << x;
    }
}

// A coarse ball of 8 x 5 facets with the sphere's normals at its corners,
// lit from the side: under smooth shading no point whose blended normal
// faces the light may be left in the shadow of its own facets.
TEST(Trace, SmoothShadingShowsNoFacetShadowsAtTheTerminator) {
    std::string mesh = "mesh { material { ambient < 0.1 0.1 0.1 > diffuse < 0.8 0.8 0.8 > }\n";
    const int segments = 8, rings = 5;
    for (int i = 0; i <= rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const double th = 3.14159265358979 * i / rings, ph = 2 * 3.14159265358979 * j / segments;
            const double x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
            mesh += " v < " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " > n < " +
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " >\n";
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const int a = i * segments + j, b = i * segments + (j + 1) % segments, c = a + segments,
                      d = b + segments;
            mesh += " t < " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b) + " > t < " +
                    std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + " >\n";
        }
    }
    mesh += "}\n";
    // Far off, 10 degrees in front of the ball's side: the terminator runs
    // through the facets just left of the front column.
    const qmVector light(98.5f, 5, 17.4f);
    const auto scene = Load("background < 0 0 0 >\nlight { position < 98.5 5 17.4 > }\n" + mesh);
    qmShadeOptions smooth, flat, open;
    smooth.smooth = open.smooth = true;
    open.shadows = false;
    int facing = 0, selfShadowedFlat = 0;
    for (int j = -20; j <= 20; ++j) {
        for (int i = -20; i <= 20; ++i) {
            const qmRay ray = Ray(qmVector(0, 0, 4), qmVector(0.045f * i, 0.045f * j, 0));
            qmRange range = {0.0f, 1e30f};
            qmHit hit;
            if (!scene->NearestHit(ray, range, hit)) continue;
            const qmHitRecord h = MakeHitRecord(ray, hit, true);
            const float nl = h.normal.Dot(Sub(light, h.point).Normalized());
            if (nl < 0.02f) continue;
            ++facing;
            const qmVector lifted = See(*scene, ray, smooth), unshadowed = See(*scene, ray, open);
            EXPECT_TRUE(Is(lifted, unshadowed.x, unshadowed.y, unshadowed.z)) << i << ", " << j;
            // Shadow rays from the flat facets themselves do meet the ball.
            const qmRay fromFacet = Ray(h.point, light);
            selfShadowedFlat += scene->Occluded(fromFacet, qmRange{0.0001f, 1.0f});
        }
    }
    EXPECT_GT(facing, 300);
    EXPECT_GT(selfShadowedFlat, 20);  // what the lifting mends
}

// The guide's two coarse balls lit from behind and the side: under smooth
// shading every point whose blended normal faces away from the light is in
// the ball's own shadow (its ambient colour), wherever shadow rays from its
// facets or from the lifted point would have got out.
TEST(Trace, SmoothSurfaceTurnedAwayFromTheLightIsInItsOwnShadow) {
    const std::string text = ReadFile(std::string(VELT_SOURCE_DIR) + "/docs/examples/terminator.scn");
    const std::string lit = "diffuse < 0.9 0.9 0.85 > specular < 0.6 0.6 0.6 >";
    const size_t at = text.find(lit);
    ASSERT_NE(at, std::string::npos);
    std::string dark = text;
    dark.replace(at, lit.size(), "diffuse < 0 0 0 > specular < 0 0 0 >");
    const auto scene = Load(text), unlit = Load(dark);
    const qmVector eye(0, 1.3f, 5), light(6, 3, -1);
    qmShadeOptions smooth, open;
    smooth.smooth = open.smooth = true;
    open.shadows = false;
    int away = 0;
    for (int j = 0; j <= 120; ++j) {
        for (int i = 0; i <= 160; ++i) {
            const qmRay ray = Ray(eye, qmVector(-1.6f + 0.02f * i, 0.1f + 0.02f * j, 0));
            qmRange range = {0.0f, 1e30f};
            qmHit hit;
            if (!scene->NearestHit(ray, range, hit)) continue;
            const qmHitRecord h = MakeHitRecord(ray, hit, true);
            if (h.point.y < 0.01f || h.normal.Dot(Sub(light, h.point)) >= 0.0f) continue;  // the floor, or lit
            ++away;
            const qmVector seen = See(*scene, ray, smooth), ambient = See(*unlit, ray, open);
            EXPECT_TRUE(Is(seen, ambient.x, ambient.y, ambient.z)) << i << ", " << j;
        }
    }
    EXPECT_GT(away, 500);
}

// No secondary ray meets the surface it leaves: before a flat background a
// flat mirror and a mirror ball show exactly that background, and a glass
// ball shows it less only what Fresnel sends back and the depth cuts off,
// near the origin and 10,000 units away from it.
TEST(Trace, SecondaryRaysLeaveTheirSurfaceCleanlyNearAndFar) {
    const std::string mirror = "material { ambient < 0 0 0 > diffuse < 0 0 0 > reflect < 1 1 1 > }";
    const std::string glass = "material { ambient < 0 0 0 > diffuse < 0 0 0 > transmit < 1 1 1 > ior 1.5 fresnel true }";
    for (float at : {0.0f, 10000.0f}) {
        SCOPED_TRACE(at);
        auto v = [&](float x, float y, float z) {
            return "< " + std::to_string(x + at) + " " + std::to_string(y + at) + " " + std::to_string(z + at) + " >";
        };
        const std::string setting = "background < 0.4 0.6 0.8 >\nambient < 0.2 0.2 0.2 >\n";
        const std::string scenes[] = {
            "triangle { a { p " + v(-3, -3, 0) + " } b { p " + v(3, -3, 0) + " } c { p " + v(0, 3, 0) + " } " + mirror +
                " }\n",
            "sphere { center " + v(0, 0, 0) + " radius 1 " + mirror + " }\n",
            "sphere { center " + v(0, 0, 0) + " radius 1 " + glass + " }\n",
        };
        for (int k = 0; k < 3; ++k) {
            const auto scene = Load(setting + scenes[k]);
            const qmVector eye(at + 0.3f, at + 0.2f, at + 6);
            int seen = 0;
            for (int j = -30; j <= 30; ++j) {
                for (int i = -30; i <= 30; ++i) {
                    const qmRay ray = Ray(eye, qmVector(at + 0.05f * i, at + 0.05f * j, at));
                    qmRange range = {0.0f, 1e30f};
                    qmHit hit;
                    if (!scene->NearestHit(ray, range, hit)) continue;
                    ++seen;
                    const qmVector c = See(*scene, ray);
                    if (k < 2)
                        EXPECT_TRUE(Is(c, 0.4f, 0.6f, 0.8f)) << k << ": " << i << ", " << j << " " << Text(c);
                    else
                        EXPECT_GT(c.z, 0.8f * 0.8f) << i << ", " << j << " " << Text(c);  // no black speckles
                }
            }
            EXPECT_GT(seen, 1000) << k;
        }
    }
}

}  // namespace

std::string Sheets(bool mesh);

// Glass of different colours that overlaps: three balls, a box, a ball
// and its double of another colour (every crossing a tie), a glass
// triangle, a mesh of 96 triangles in two colours (walked by the wide
// tree) and one of 4 (by the binary one), and an opaque ball among them.
std::string Crossings() {
    const std::string text =
        "background < 0 0 0 >\n"
        "material \"a\" { transmit < 0.9 0.7 0.3 > }\n"
        "material \"b\" { transmit < 0.6 0.95 0.8 > }\n"
        "material \"c\" { transmit < 0.71 0.33 0.97 > }\n"
        "material \"d\" { transmit < 0.83 0.59 0.47 > }\n"
        "material \"e\" { transmit < 0.37 0.91 0.61 > }\n"
        "sphere { center < 0 0 0 > radius 1.2 material \"a\" }\n"
        "sphere { center < 0.7 0.3 0 > radius 0.9 material \"b\" }\n"
        "sphere { center < -0.4 -0.5 0.6 > radius 0.7 material \"c\" }\n"
        "box { p0 < -1.5 -0.2 -1.5 > p1 < 1.1 0.4 1.3 > material \"d\" }\n"
        "sphere { center < 0.2 1.1 -0.9 > radius 0.6 material \"e\" }\n"
        "sphere { center < 0.2 1.1 -0.9 > radius 0.6 material \"c\" }\n"
        "triangle { a { p < -2 -2 0.3 > } b { p < 2 -2 0.1 > } c { p < 0 2 0.2 > } material \"e\" }\n"
        "sphere { center < 1.2 -1.1 0.8 > radius 0.25 material { diffuse < 1 1 1 > } }\n"
        "mesh { v < -2 -2 1.6 > v < 2 -2 1.6 > v < 2 2 1.7 > v < -2 2 1.7 > material \"b\" t < 0 1 2 > "
        "material \"e\" t < 0 2 3 > v < -2 -2 -1.7 > v < 2 -2 -1.6 > v < 2 2 -1.6 > v < -2 2 -1.7 > "
        "material \"a\" t < 4 5 6 > t < 4 6 7 > }\n";
    return text + Sheets(true);
}

// Three wavy sheets across z of 4 x 4 quads each, the triangles of the
// colours a and c taking turns: one mesh, or triangles of their own of
// which some are of the opaque material o.
std::string Sheets(bool mesh) {
    auto corner = [](int sheet, int i, int j) {
        const float x = -2.0f + i, y = -2.0f + j, z = -0.9f + 0.8f * sheet + 0.13f * ((i + j) % 2);
        return "< " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " >";
    };
    std::string text = mesh ? "mesh {\n" : "";
    if (mesh)
        for (int sheet = 0; sheet < 3; ++sheet)
            for (int j = 0; j <= 4; ++j)
                for (int i = 0; i <= 4; ++i) text += "v " + corner(sheet, i, j) + "\n";
    for (int sheet = 0; sheet < 3; ++sheet)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                if (mesh) {
                    const int v = sheet * 25 + j * 5 + i;
                    const std::string p = std::to_string(v), q = std::to_string(v + 1),
                                      r = std::to_string(v + 6), s = std::to_string(v + 5);
                    text += "material \"a\" t < " + p + " " + q + " " + r + " >\n";
                    text += "material \"c\" t < " + p + " " + r + " " + s + " >\n";
                    continue;
                }
                const std::string p = corner(sheet, i, j), q = corner(sheet, i + 1, j),
                                  r = corner(sheet, i + 1, j + 1), s = corner(sheet, i, j + 1);
                const char* second = (i + j + sheet) % 5 == 0 ? "o" : "c";
                text += "triangle { a { p " + p + " } b { p " + q + " } c { p " + r + " } material \"a\" }\n";
                text += "triangle { a { p " + p + " } b { p " + r + " } c { p " + s + " } material \"" + second +
                        "\" }\n";
            }
    return mesh ? text + "}\n" : text;
}

enum class Accelerator { Grid, Hierarchy, SortedHierarchy, List };

std::unique_ptr<qmScene> LoadWith(const std::string& text, Accelerator accelerator) {
    TempDir dir;
    WriteFile(dir.File("scene.scn"), text);
    auto scene = std::make_unique<qmScene>();
    scene->SetCull(false);
    bool loaded = false;
    const std::string log = CaptureStderr([&] {
        loaded = scene->Load(dir.File("scene.scn").c_str());
        if (accelerator == Accelerator::Grid) scene->BuildGrid();
        if (accelerator == Accelerator::Hierarchy) scene->BuildBVH(false);
        if (accelerator == Accelerator::SortedHierarchy) scene->BuildBVH(true);
    });
    EXPECT_TRUE(loaded) << log;
    return scene;
}

// The one walk's product is the crossing-by-crossing product bit for bit,
// in every accelerator: a crossing taken out of order, left out or taken
// twice changes the float product's rounding on some of the rays.
TEST(Trace, LightThroughGlassIsTheProductOfItsCrossingsInOrder) {
    // The second scene, of triangles alone, makes the scene's own
    // hierarchy a wide tree.
    const std::string header = "background < 0 0 0 >\n"
                               "material \"a\" { transmit < 0.9 0.7 0.3 > }\n"
                               "material \"c\" { transmit < 0.71 0.33 0.97 > }\n"
                               "material \"o\" { diffuse < 1 1 1 > }\n";
    const std::string texts[] = {Crossings(), header + Sheets(false)};
    // Below these the light has come through several crossings.
    const float severalBelow[] = {0.25f, 0.65f};
    const Accelerator accelerators[] = {Accelerator::Grid, Accelerator::Hierarchy, Accelerator::SortedHierarchy,
                                        Accelerator::List};
    for (int k = 0; k < 2 * 4; ++k) {
        const std::string& text = texts[k / 4];
        const Accelerator accelerator = accelerators[k % 4];
        const auto scene = LoadWith(text, accelerator);
        ASSERT_TRUE(scene);
        const qmTracer tracer(*scene, qmShadeOptions());
        uint32_t state = 12345;
        auto uniform = [&](float lo, float hi) {
            state = state * 1664525u + 1013904223u;
            return lo + (hi - lo) * static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
        };
        int blocked = 0, tinted = 0, differing = 0;
        for (int n = 0; n < 4000; ++n) {
            const qmVector from(uniform(-2.5f, 2.5f), uniform(-2.5f, 2.5f), uniform(-2.5f, 2.5f));
            const qmVector to(uniform(-2.5f, 2.5f), uniform(-2.5f, 2.5f), uniform(-2.5f, 2.5f));
            const qmRay ray = Ray(from, to);
            const qmRange range = {0.0001f, 1.0f};
            const qmVector walk = tracer.Transmittance(ray, range);
            const qmVector steps = tracer.TransmittanceStepwise(ray, range);
            if (walk.x != steps.x || walk.y != steps.y || walk.z != steps.z) {
                if (++differing <= 3)
                    ADD_FAILURE() << "scene " << k / 4 << ", accelerator " << k % 4 << ", ray " << n << ": "
                                  << Text(walk) << " against " << Text(steps);
            }
            if (Is(steps, 0, 0, 0, 0)) ++blocked;
            else if (steps.x < severalBelow[k / 4]) ++tinted;
        }
        EXPECT_EQ(differing, 0);
        // The fixture shows the faults: many rays cross several surfaces,
        // some are blocked.
        EXPECT_GT(tinted, 400);
        EXPECT_GT(blocked, 20);
    }
}

// A ray through more crossings than one walk gathers (24 balls, 48
// crossings) is answered crossing by crossing, with the same product.
TEST(Trace, LightThroughMoreGlassThanOneWalkGathersIsStillTheWholeProduct) {
    std::string text = "background < 0 0 0 >\n"
                       "material \"a\" { transmit < 0.97 0.93 0.99 > }\n"
                       "material \"b\" { transmit < 0.95 0.98 0.91 > }\n";
    for (int k = 0; k < 24; ++k)
        text += "sphere { center < " + std::to_string(-2.3 + 0.2 * k) + " 0 0 > radius 0.09 material \"" +
                (k % 2 ? "b" : "a") + "\" }\n";
    const Accelerator accelerators[] = {Accelerator::Grid, Accelerator::Hierarchy, Accelerator::SortedHierarchy,
                                        Accelerator::List};
    for (Accelerator accelerator : accelerators) {
        const auto scene = LoadWith(text, accelerator);
        ASSERT_TRUE(scene);
        const qmTracer tracer(*scene, qmShadeOptions());
        for (int n = 1; n <= 5; ++n) {
            const float dy = 0.01f * n, dz = 0.013f * n;
            const qmRay ray = Ray(qmVector(-2.5f, dy, -dz), qmVector(2.5f, -dy, dz));
            const qmRange range = {0.0001f, 1.0f};
            const qmVector walk = tracer.Transmittance(ray, range);
            const qmVector steps = tracer.TransmittanceStepwise(ray, range);
            EXPECT_TRUE(walk.x == steps.x && walk.y == steps.y && walk.z == steps.z)
                << "accelerator " << static_cast<int>(accelerator) << ": " << Text(walk) << " against "
                << Text(steps);
            // Every one of the 48 crossings counted.
            EXPECT_NEAR(steps.x, std::pow(0.97f * 0.95f, 24.0f), 1e-3f) << static_cast<int>(accelerator);
        }
    }
}
