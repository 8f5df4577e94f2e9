// The scene loader on arbitrary bytes. A scene that loads is rendered
// small in each query mode (flat list, grid, hierarchy by partition and by
// sorting), each on its own fresh load since a scene builds one structure,
// and a few rays through its bounds ask every mode for the nearest hit and
// for any hit.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vector.h"
#include "geometry/bbox.h"
#include "geometry/surface.h"
#include "image/image.h"
#include "scene/scene.h"
#include "velt/render.h"

namespace {

const char kDirPrefix[] = "velt_scene_fuzz_";

// A scene file beside each input for its include statements to read (an
// input that includes itself, "scene.scn", is a cycle).
const char kPartName[] = "part.scn";
const char kPart[] =
    "material \"part\" { diffuse < 0 1 0 > }\n"
    "sphere { center < 0 0 0 > radius 1 material \"part\" }\n";

void RemoveWorkDir(const std::string& dir) {
    unlink((dir + "/" + kPartName).c_str());
    unlink((dir + "/textures").c_str());
    unlink((dir + "/scene.scn").c_str());
    rmdir(dir.c_str());
}

// A fuzzer that crashed or timed out exits without cleaning up, and fork
// mode does that often: directories of processes that are gone are
// removed before this one makes its own.
void RemoveStaleWorkDirs(const std::string& base) {
    DIR* d = opendir(base.c_str());
    if (!d) return;
    const size_t n = sizeof kDirPrefix - 1;
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, kDirPrefix, n) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(e->d_name + n, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) RemoveWorkDir(base + "/" + e->d_name);
    }
    closedir(d);
}

// A directory of this process's own in memory-backed storage when there
// is some. Scenes name image textures and model files relative to their
// own file, so the example pictures and models are linked in beside it as
// "textures" and "models", and a small scene file is written there as
// "part.scn" for include statements.
struct WorkDir {
    std::string dir;
    std::string scene;

    WorkDir() {
        std::string base = "/dev/shm";
        if (access(base.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        RemoveStaleWorkDirs(base);
        dir = base + "/" + kDirPrefix + std::to_string(getpid());
        if (mkdir(dir.c_str(), 0700) != 0) std::abort();
        scene = dir + "/scene.scn";
        FILE* part = std::fopen((dir + "/" + kPartName).c_str(), "wb");
        if (!part || std::fputs(kPart, part) < 0 || std::fclose(part) != 0) std::abort();
#ifdef VELT_EXAMPLE_TEXTURES
        // Without the link those pictures are missing, which scenes may
        // be too.
        if (symlink(VELT_EXAMPLE_TEXTURES, (dir + "/textures").c_str()) != 0) std::perror("textures link");
#endif
#ifdef VELT_EXAMPLE_MODELS
        if (symlink(VELT_EXAMPLE_MODELS, (dir + "/models").c_str()) != 0) std::perror("models link");
#endif
    }
    ~WorkDir() { RemoveWorkDir(dir); }
};

void WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
}

qmBBox SceneBounds(const qmScene& scene) {
    qmBBox all;
    for (int i = 0; i < scene.SurfaceCount(); ++i) {
        const qmBBox b = scene.Surface(i)->GetBounds();
        if (i == 0)
            all = b;
        else
            all.Union(b);
    }
    return all;
}

// Whatever the mode, a nearest hit lies strictly inside the range and is
// a primitive with a material, and Occluded answers what NearestHit found.
void Query(const qmScene& scene, const qmVector& from, const qmVector& to) {
    qmRay ray;
    ray.origin = from;
    ray.direction = Sub(to, from);
    const qmRange shadow = {0.0001f, 1.0f};
    qmRange range = shadow;
    qmHit hit;
    const bool found = scene.NearestHit(ray, range, hit);
    if (found) {
        if (!(hit.t > shadow.tmin && hit.t < shadow.tmax)) {
            std::fprintf(stdout, "check failed: nearest hit at t = %g outside (%g, %g)\n", hit.t, shadow.tmin,
                         shadow.tmax);
            std::abort();
        }
        if (!hit.surface || !hit.surface->GetMaterial()) {
            std::fprintf(stdout, "check failed: nearest hit without a surface or material\n");
            std::abort();
        }
    }
    const bool occluded = scene.Occluded(ray, shadow);
    if (occluded != found) {
        std::fprintf(stdout, "check failed: Occluded says %d where NearestHit says %d\n", occluded, found);
        std::abort();
    }
}

// Face centre to face centre along each axis, and corner to corner along
// each diagonal, both ways.
void QueryBounds(const qmScene& scene, const qmBBox& box) {
    const qmVector& lo = box.min;
    const qmVector& hi = box.max;
    const qmVector mid = lo.Scale(0.5f).Add(hi.Scale(0.5f));  // halves first: no overflow
    const qmVector ends[7][2] = {
        {qmVector(lo.x, mid.y, mid.z), qmVector(hi.x, mid.y, mid.z)},
        {qmVector(mid.x, lo.y, mid.z), qmVector(mid.x, hi.y, mid.z)},
        {qmVector(mid.x, mid.y, lo.z), qmVector(mid.x, mid.y, hi.z)},
        {qmVector(lo.x, lo.y, lo.z), qmVector(hi.x, hi.y, hi.z)},
        {qmVector(hi.x, lo.y, lo.z), qmVector(lo.x, hi.y, hi.z)},
        {qmVector(lo.x, hi.y, lo.z), qmVector(hi.x, lo.y, hi.z)},
        {qmVector(lo.x, lo.y, hi.z), qmVector(hi.x, hi.y, lo.z)},
    };
    for (const auto& pair : ends) {
        Query(scene, pair[0], pair[1]);
        Query(scene, pair[1], pair[0]);
    }
}

enum class Mode { List, Grid, Hierarchy, SortedHierarchy };

// Returns whether the scene loaded; the outcome must not depend on the mode.
bool LoadAndRender(const char* path, Mode mode) {
    qmScene scene;
    // Culling while loading is on by default and off in the program; half
    // the modes take each.
    scene.SetCull(mode == Mode::Grid || mode == Mode::Hierarchy);
    if (!scene.Load(path)) return false;
    if (mode == Mode::Grid) scene.BuildGrid();
    if (mode == Mode::Hierarchy) scene.BuildBVH(false);
    if (mode == Mode::SortedHierarchy) scene.BuildBVH(true);
    qmImage image;
    if (!image.CreateBlank(5, 5, 3)) std::abort();
    qmRenderOptions options;
    options.threads = 1;
    RenderImage(scene, image, options);
    QueryBounds(scene, SceneBounds(scene));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WorkDir work;
    WriteFile(work.scene, data, size);
    const char* path = work.scene.c_str();
    // A file that fails to load fails the same way in every mode, so only
    // one load is spent on it.
    if (!LoadAndRender(path, Mode::List)) return 0;
    for (Mode mode : {Mode::Grid, Mode::Hierarchy, Mode::SortedHierarchy}) {
        if (!LoadAndRender(path, mode)) {
            std::fprintf(stdout, "check failed: the scene loaded once and then failed to load\n");
            std::abort();
        }
    }
    return 0;
}
