// embree_trace: the yardstick for velt's trace phase. Loads a velt scene
// through velt's own loader, hands its spheres, triangles (mesh triangles
// included) and boxes (as 12 triangles each) to Embree, and casts the rays
// velt casts: one primary ray per pixel through velt's camera, and for each
// hit one shadow ray per light from the hit point towards the light. No
// shading. Times the tracing on each thread count asked for and prints the
// ray count and Mrays/s per count; bench/run reads those lines.
//
//   embree_trace SCENE.scn [-s SIZE] [-t THREADS ...] [-n RUNS]
//     -s SIZE     picture width and height (default 1024)
//     -t N        a thread count to time (repeatable; default 1 and 2)
//     -n RUNS     timed runs per thread count, the median reported (default 3)
//
// Output, one line per thread count:
//   threads N: rays R (primary P, shadow S), hits H, trace T s, M Mrays/s
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "geometry/box.h"
#include "geometry/bvh.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "scene/scene.h"

namespace {

struct Geometry {
    std::vector<float> spheres;  // x, y, z, radius
    std::vector<float> vertices; // x, y, z per corner, three corners per triangle
    long sphereCount = 0, triangleCount = 0, boxCount = 0, otherCount = 0;

    void Triangle(const qmVector& a, const qmVector& b, const qmVector& c) {
        for (const qmVector* p : {&a, &b, &c}) {
            vertices.push_back(p->x);
            vertices.push_back(p->y);
            vertices.push_back(p->z);
        }
    }
    // The 12 triangles of a box's six faces.
    void Box(const qmVector& lo, const qmVector& hi) {
        const qmVector c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
        static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& f : kFaces) {
            Triangle(c[f[0]], c[f[1]], c[f[2]]);
            Triangle(c[f[0]], c[f[2]], c[f[3]]);
        }
    }
    void Add(const qmSurface* s) {
        if (const auto* sphere = dynamic_cast<const qmSphere*>(s)) {
            spheres.insert(spheres.end(), {sphere->center.x, sphere->center.y, sphere->center.z, sphere->radius});
            ++sphereCount;
        } else if (const auto* triangle = dynamic_cast<const qmTriangle*>(s)) {
            Triangle(triangle->a.position, triangle->b.position, triangle->c.position);
            ++triangleCount;
        } else if (const auto* box = dynamic_cast<const qmBox*>(s)) {
            Box(box->min, box->max);
            ++boxCount;
        } else if (const auto* mesh = dynamic_cast<const qmMesh*>(s)) {
            if (const auto* tree = dynamic_cast<const qmBVH*>(mesh->root)) {
                for (int i = 0; i < tree->LeafCount(); ++i) Add(tree->Leaf(i));
            } else if (mesh->root) {
                Add(mesh->root);
            }
        } else {
            ++otherCount;
        }
    }
};

// Pixel i of n across the window, as velt's renderer places it.
float WindowCoord(float lo, float hi, int i, int n) {
    if (n == 1) return (lo + hi) * 0.5f;
    return lo + (hi - lo) * i / (n - 1);
}

struct Counts {
    long long primary = 0, shadow = 0, hits = 0;
};

// Traces rows taken in turn, as velt's renderer hands them out.
Counts TraceRows(RTCScene rtc, const qmScene& scene, int size, std::atomic<int>& nextRow) {
    const qmCamera& cam = *scene.camera;
    const qmVector back = cam.w.Scale(-cam.distance);
    Counts n;
    RTCIntersectContext context;
    for (int y; (y = nextRow.fetch_add(1)) < size;) {
        const float v = WindowCoord(cam.vmin, cam.vmax, y, size);
        for (int x = 0; x < size; ++x) {
            const float u = WindowCoord(cam.umin, cam.umax, x, size);
            const qmVector d = cam.u.Scale(u).Add(cam.v.Scale(v)).Add(back);
            RTCRayHit rh;
            rh.ray.org_x = cam.eye.x;
            rh.ray.org_y = cam.eye.y;
            rh.ray.org_z = cam.eye.z;
            rh.ray.dir_x = d.x;
            rh.ray.dir_y = d.y;
            rh.ray.dir_z = d.z;
            rh.ray.tnear = 0.0f;
            rh.ray.tfar = 2e30f;
            rh.ray.time = 0.0f;
            rh.ray.mask = 0xffffffffu;
            rh.ray.id = 0;
            rh.ray.flags = 0;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcInitIntersectContext(&context);
            rtcIntersect1(rtc, &context, &rh);
            ++n.primary;
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
            ++n.hits;
            const qmVector p = cam.eye.Add(d.Scale(rh.ray.tfar));
            for (const auto& light : scene.lights) {
                const qmVector l = Sub(light->position, p);
                RTCRay r;
                r.org_x = p.x;
                r.org_y = p.y;
                r.org_z = p.z;
                r.dir_x = l.x;
                r.dir_y = l.y;
                r.dir_z = l.z;
                r.tnear = 0.0001f;
                r.tfar = 1.0f;
                r.time = 0.0f;
                r.mask = 0xffffffffu;
                r.id = 0;
                r.flags = 0;
                rtcInitIntersectContext(&context);
                rtcOccluded1(rtc, &context, &r);
                ++n.shadow;
            }
        }
    }
    return n;
}

void Usage() { std::fprintf(stderr, "usage: embree_trace SCENE.scn [-s SIZE] [-t THREADS ...] [-n RUNS]\n"); }

bool PositiveArg(const char* text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    int size = 1024, runs = 3;
    std::vector<int> threads;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int* target = a == "-s" ? &size : a == "-n" ? &runs : nullptr;
        if (target || a == "-t") {
            int v;
            if (i + 1 >= argc || !PositiveArg(argv[i + 1], v)) {
                Usage();
                return 1;
            }
            if (target) *target = v;
            else threads.push_back(v);
            ++i;
        } else if (!path && a[0] != '-') {
            path = argv[i];
        } else {
            Usage();
            return 1;
        }
    }
    if (!path) {
        Usage();
        return 1;
    }
    if (threads.empty()) threads = {1, 2};

    qmScene scene;
    scene.SetCull(false);
    if (!scene.Load(path)) return 1;
    Geometry g;
    for (int i = 0; i < scene.SurfaceCount(); ++i) g.Add(scene.Surface(i));
    if (g.otherCount)
        std::fprintf(stderr, "embree_trace: %ld surfaces of other kinds left out.\n", g.otherCount);

    const int maxThreads = *std::max_element(threads.begin(), threads.end());
    const std::string config = "threads=" + std::to_string(maxThreads);
    RTCDevice device = rtcNewDevice(config.c_str());
    if (!device) {
        std::fprintf(stderr, "embree_trace: no Embree device (error %d).\n", rtcGetDeviceError(nullptr));
        return 1;
    }
    RTCScene rtc = rtcNewScene(device);
    if (!g.spheres.empty()) {
        if (!rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_POINT_GEOMETRY_SUPPORTED)) {
            std::fprintf(stderr, "embree_trace: this Embree has no sphere primitives.\n");
            return 1;
        }
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
        const size_t n = g.spheres.size() / 4;
        float* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 4 * sizeof(float), n));
        std::memcpy(v, g.spheres.data(), g.spheres.size() * sizeof(float));
        rtcCommitGeometry(geom);
        rtcAttachGeometry(rtc, geom);
        rtcReleaseGeometry(geom);
    }
    if (!g.vertices.empty()) {
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t corners = g.vertices.size() / 3;
        float* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), corners));
        std::memcpy(v, g.vertices.data(), g.vertices.size() * sizeof(float));
        unsigned* index = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), corners / 3));
        for (size_t i = 0; i < corners; ++i) index[i] = static_cast<unsigned>(i);
        rtcCommitGeometry(geom);
        rtcAttachGeometry(rtc, geom);
        rtcReleaseGeometry(geom);
    }
    const auto b0 = std::chrono::steady_clock::now();
    rtcCommitScene(rtc);
    const double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count();
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        std::fprintf(stderr, "embree_trace: Embree could not build the scene.\n");
        return 1;
    }
    std::printf("scene %s: %ld spheres, %ld triangles, %ld boxes, %zu lights; Embree build %.3f s on %d threads\n",
                path, g.sphereCount, g.triangleCount, g.boxCount, scene.lights.size(), build, maxThreads);

    for (int t : threads) {
        std::vector<double> times;
        Counts total;
        for (int run = 0; run < runs; ++run) {
            std::atomic<int> nextRow{0};
            std::vector<Counts> counts(static_cast<size_t>(t));
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::thread> pool;
            for (int k = 1; k < t; ++k)
                pool.emplace_back([&, k] { counts[static_cast<size_t>(k)] = TraceRows(rtc, scene, size, nextRow); });
            counts[0] = TraceRows(rtc, scene, size, nextRow);
            for (auto& th : pool) th.join();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            times.push_back(s);
            total = Counts();
            for (const Counts& c : counts) {
                total.primary += c.primary;
                total.shadow += c.shadow;
                total.hits += c.hits;
            }
        }
        // The median, as bench/run reports velt's.
        std::sort(times.begin(), times.end());
        const double best = times[(times.size() - 1) / 2];
        const long long rays = total.primary + total.shadow;
        std::printf("threads %d: rays %lld (primary %lld, shadow %lld), hits %lld, trace %.4f s, %.2f Mrays/s\n", t,
                    rays, total.primary, total.shadow, total.hits, best, best > 0 ? rays / best / 1e6 : 0.0);
    }
    rtcReleaseScene(rtc);
    rtcReleaseDevice(device);
    return 0;
}
