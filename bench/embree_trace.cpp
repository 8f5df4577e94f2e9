// embree_trace: the yardstick for velt's trace phase. Loads a velt scene
// through velt's own loader, hands its spheres, triangles (mesh triangles
// included) and boxes (as 12 triangles each) to Embree, and casts the rays
// velt casts: one primary ray per pixel through velt's camera, and for each
// hit one shadow ray per light from the hit point towards the light. No
// shading. Times the tracing on each thread count asked for and prints the
// ray count and Mrays/s per count; bench/run reads those lines. With -velt
// it then traces the same rays through velt's own queries (the grid or the
// hierarchy), also without shading: the kernels compared on equal terms,
// and, in processor seconds, a figure that a busy machine disturbs less
// than wall time.
//
//   embree_trace SCENE.scn [-s SIZE] [-t THREADS ...] [-n RUNS] [-velt grid|bvh]
//     -s SIZE     picture width and height (default 1024)
//     -t N        a thread count to time (repeatable; default 1 and 2)
//     -n RUNS     timed runs per thread count, the median reported (default 3)
//     -velt KIND  also trace with velt's grid or hierarchy
//
// Output, one line per thread count (with "velt " before it for velt's):
//   threads N: rays R (primary P, shadow S), hits H, trace T s, M Mrays/s; processor C s, K Mrays per processor second
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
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
        } else if (const auto* face = dynamic_cast<const qmMeshFace*>(s)) {
            Triangle(face->Position(0), face->Position(1), face->Position(2));
            ++triangleCount;
        } else if (const auto* box = dynamic_cast<const qmBox*>(s)) {
            Box(box->min, box->max);
            ++boxCount;
        } else if (const auto* mesh = dynamic_cast<const qmMesh*>(s)) {
            if (const auto* tree = dynamic_cast<const qmBVH*>(mesh->root.get())) {
                for (int i = 0; i < tree->LeafCount(); ++i) Add(tree->Leaf(i));
            } else if (mesh->root) {
                Add(mesh->root.get());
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
    double processor = 0.0;  // seconds of the thread's own processor time
};

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Embree's answers: the nearest hit's t, or whether anything is in the way.
struct EmbreeQueries {
    RTCScene rtc;
    bool Nearest(const qmRay& ray, float& t) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        rh.ray.org_x = ray.origin.x;
        rh.ray.org_y = ray.origin.y;
        rh.ray.org_z = ray.origin.z;
        rh.ray.dir_x = ray.direction.x;
        rh.ray.dir_y = ray.direction.y;
        rh.ray.dir_z = ray.direction.z;
        rh.ray.tnear = 0.0f;
        rh.ray.tfar = 2e30f;
        rh.ray.time = 0.0f;
        rh.ray.mask = 0xffffffffu;
        rh.ray.id = 0;
        rh.ray.flags = 0;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(rtc, &context, &rh);
        t = rh.ray.tfar;
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    void Occluded(const qmRay& ray) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay r;
        r.org_x = ray.origin.x;
        r.org_y = ray.origin.y;
        r.org_z = ray.origin.z;
        r.dir_x = ray.direction.x;
        r.dir_y = ray.direction.y;
        r.dir_z = ray.direction.z;
        r.tnear = 0.0001f;
        r.tfar = 1.0f;
        r.time = 0.0f;
        r.mask = 0xffffffffu;
        r.id = 0;
        r.flags = 0;
        rtcOccluded1(rtc, &context, &r);
    }
};

// velt's own queries on the same rays, without shading.
struct VeltQueries {
    const qmScene& scene;
    bool Nearest(const qmRay& ray, float& t) const {
        qmRange range = {0.0f, 2e30f};
        qmHit hit;
        if (!scene.NearestHit(ray, range, hit)) return false;
        t = hit.t;
        return true;
    }
    void Occluded(const qmRay& ray) const { scene.Occluded(ray, qmRange{0.0001f, 1.0f}); }
};

// Traces rows taken in turn, as velt's renderer hands them out.
template <class Queries>
Counts TraceRows(const Queries& q, const qmScene& scene, int size, std::atomic<int>& nextRow) {
    const qmCamera& cam = *scene.camera;
    const qmVector back = cam.w.Scale(-cam.distance);
    Counts n;
    const double c0 = ThreadSeconds();
    for (int y; (y = nextRow.fetch_add(1)) < size;) {
        const float v = WindowCoord(cam.vmin, cam.vmax, y, size);
        for (int x = 0; x < size; ++x) {
            const float u = WindowCoord(cam.umin, cam.umax, x, size);
            qmRay ray;
            ray.origin = cam.eye;
            ray.direction = cam.u.Scale(u).Add(cam.v.Scale(v)).Add(back);
            float t;
            ++n.primary;
            if (!q.Nearest(ray, t)) continue;
            ++n.hits;
            qmRay shadow;
            shadow.origin = ray.origin.Add(ray.direction.Scale(t));
            for (const auto& light : scene.lights) {
                shadow.direction = Sub(light->position, shadow.origin);
                q.Occluded(shadow);
                ++n.shadow;
            }
        }
    }
    n.processor = ThreadSeconds() - c0;
    return n;
}

// Traces the picture on each thread count, runs times, and prints the
// median run's figures.
template <class Queries>
void TimeTraces(const char* who, const Queries& q, const qmScene& scene, int size, int runs,
                const std::vector<int>& threads) {
    for (int t : threads) {
        std::vector<double> times, processor;
        Counts total;
        for (int run = 0; run < runs; ++run) {
            std::atomic<int> nextRow{0};
            std::vector<Counts> counts(static_cast<size_t>(t));
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::thread> pool;
            for (int k = 1; k < t; ++k)
                pool.emplace_back([&, k] { counts[static_cast<size_t>(k)] = TraceRows(q, scene, size, nextRow); });
            counts[0] = TraceRows(q, scene, size, nextRow);
            for (auto& th : pool) th.join();
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            total = Counts();
            for (const Counts& c : counts) {
                total.primary += c.primary;
                total.shadow += c.shadow;
                total.hits += c.hits;
                total.processor += c.processor;
            }
            processor.push_back(total.processor);
        }
        // The medians, as bench/run reports velt's.
        std::sort(times.begin(), times.end());
        std::sort(processor.begin(), processor.end());
        const double wall = times[(times.size() - 1) / 2], cpu = processor[(processor.size() - 1) / 2];
        const long long rays = total.primary + total.shadow;
        std::printf("%sthreads %d: rays %lld (primary %lld, shadow %lld), hits %lld, trace %.4f s, %.2f Mrays/s; "
                    "processor %.4f s, %.2f Mrays per processor second\n",
                    who, t, rays, total.primary, total.shadow, total.hits, wall, wall > 0 ? rays / wall / 1e6 : 0.0,
                    cpu, cpu > 0 ? rays / cpu / 1e6 : 0.0);
        std::fflush(stdout);
    }
}

void Usage() {
    std::fprintf(stderr, "usage: embree_trace SCENE.scn [-s SIZE] [-t THREADS ...] [-n RUNS] [-velt grid|bvh]\n");
}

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
    const char* velt = nullptr;
    std::vector<int> threads;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-velt" && i + 1 < argc &&
            (std::strcmp(argv[i + 1], "grid") == 0 || std::strcmp(argv[i + 1], "bvh") == 0)) {
            velt = argv[++i];
            continue;
        }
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

    TimeTraces("", EmbreeQueries{rtc}, scene, size, runs, threads);
    if (velt) {
        // The hierarchy takes the surfaces over; the list for Embree was
        // made before.
        if (std::strcmp(velt, "bvh") == 0) scene.BuildBVH(false);
        else scene.BuildGrid();
        TimeTraces("velt ", VeltQueries{scene}, scene, size, runs, threads);
    }
    rtcReleaseScene(rtc);
    rtcReleaseDevice(device);
    return 0;
}
