// velt: renders one picture of a scene file. The road of one run:
// options, output check, load, build, render, write.
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "cmdline/cmdline.h"
#include "core/console.h"
#include "core/stopwatch.h"
#include "image/image.h"
#include "scene/scene.h"
#include "velt/output.h"
#include "velt/part.h"
#include "velt/render.h"

namespace {

// What the command line sets; the option table writes into it.
struct Options {
    char sceneFile[256] = {};
    char outputFile[256] = {};
    int width = 0, height = 0;
    bool shadows = true, smooth = false, regularGrid = true, hierarchy = false, sortSplit = false, cullBackFaces = false;
    int antialias = 1;
    float antialiasThreshold = 0.0f;
    char depth[32] = {};  // checked whole, so that a value that is no number is refused
    char partText[kPartTextSize] = {}, regionText[kPartTextSize] = {};
};

// At most 16 x 16 = 256 rays a pixel: the average stays exact for a flat
// colour, and no count of rays is ever multiplied out.
const int kMaxAntialias = 16;

void PrintPhaseTime(const qmStopwatch& watch) {
    gConsole.Print("%s (%g seconds).\n", watch.Format().c_str(), static_cast<double>(watch.Seconds()));
}

// A whole number from 1 to kMaxDepth and nothing else.
bool ParseDepth(const char* text, int& depth) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxDepth) return false;
    depth = static_cast<int>(value);
    return true;
}

// The picture holds width x height x 3 bytes indexed by int. Divided
// rather than multiplied, so no product of the two can overflow.
bool ValidSize(int w, int h) { return w >= 1 && h >= 1 && w <= INT_MAX / 3 / h; }

// Times one phase and prints its line.
template <typename Phase>
void Timed(qmStopwatch& watch, Phase&& phase) {
    watch.Reset();
    watch.Start();
    phase();
    watch.Stop();
    PrintPhaseTime(watch);
}

// The values checked before the scene is read, in the form the run uses.
struct Checked {
    int depth = 0;
    qmPartRect part;
    bool isPart = false;
};

// Every option and the output name, checked before any work that would be
// thrown away; false after the message has been printed.
bool CheckOptions(Options& o, Checked& c) {
    if (o.regularGrid && o.hierarchy) {
        gConsole.Print("velt: both -rgs and -bvh specified, using -bvh.\n");
        o.regularGrid = false;
    }
    if (!ValidSize(o.width, o.height)) {
        gConsole.Print("velt: invalid image size %d x %d (each at least 1, at most %d bytes in all).\n", o.width,
                       o.height, INT_MAX);
        return false;
    }
    if (o.antialias < 1 || o.antialias > kMaxAntialias) {
        gConsole.Print("velt: invalid antialiasing -aa %d (at least 1, at most %d).\n", o.antialias,
                       kMaxAntialias);
        return false;
    }
    if (!std::isfinite(o.antialiasThreshold) || o.antialiasThreshold < 0.0f) {
        gConsole.Print("velt: invalid antialiasing threshold -aa-thresh %g (a colour difference of at least 0).\n",
                       static_cast<double>(o.antialiasThreshold));
        return false;
    }
    if (!ParseDepth(o.depth, c.depth)) {
        gConsole.Print("velt: invalid depth -depth %s (a whole number from 1 to %d).\n", o.depth, kMaxDepth);
        return false;
    }
    if (!ResolvePart(o.partText, o.regionText, o.width, o.height, o.outputFile, c.part, c.isPart)) return false;
    if (!CanCreateOutput(o.outputFile)) {
        gConsole.Print("Unable to open output file for writing \"%s\".\n", o.outputFile);
        return false;
    }
    // A name or size the writer would refuse is refused now.
    return qmImage::CanWriteTo(o.outputFile, o.width, o.height);
}

// Load and build, each phase timed; false when the scene did not load.
bool LoadScene(const Options& o, qmScene& scene, qmStopwatch& watch) {
    gConsole.Print("Reading scene file \"%s\".\n", o.sceneFile);
    watch.Reset();
    watch.Start();
    scene.SetCull(o.cullBackFaces);
    if (!scene.Load(o.sceneFile)) return false;
    watch.Stop();
    PrintPhaseTime(watch);

    if (o.hierarchy) {
        gConsole.Print("Building bounding volume hierarchy.\n");
        Timed(watch, [&] { scene.BuildBVH(o.sortSplit); });
    } else if (o.regularGrid) {
        gConsole.Print("Building regular grid subdivision.\n");
        Timed(watch, [&] { scene.BuildGrid(); });
    }
    return true;
}

// Render and write; false when the picture could not be made or written.
bool RenderAndWrite(const Options& o, const Checked& c, const qmScene& scene, qmStopwatch& watch) {
    qmImage image;
    if (!image.CreateBlank(c.part.width, c.part.height, 3)) return false;
    qmRenderOptions render;
    if (c.isPart) AimAtPart(render, image, c.part, o.width, o.height);
    gConsole.Print("Raytracing scene.\n");
    render.shade.shadows = o.shadows;
    render.shade.smooth = o.smooth;
    render.shade.depth = c.depth;
    render.samples = o.antialias;
    render.threshold = o.antialiasThreshold;
    Timed(watch, [&] { RenderImage(scene, image, render); });

    gConsole.Print("Writing image to \"%s\".\n", o.outputFile);
    return image.WriteToFile(o.outputFile);
}

int Run(int argc, char** argv) {
    Options o;
    qmCmdLineOption options[] = {
        {nullptr, "<scene_file>", nullptr, "file containing scene description", o.sceneFile, 256},
        {"-o", "<output_file>", "output.tga", "output image filename", o.outputFile, 256},
        {"-w", "<width>", "256", "width of output image", &o.width},
        {"-h", "<height>", "256", "height of output image", &o.height},
        {"-shadows", "<true/false>", "true", "generate shadow rays", &o.shadows},
        {"-rgs", "<true/false>", "true", "generate regular grid subdivision", &o.regularGrid},
        {"-bvh", "<true/false>", "false", "generate bounding volume hierarchy", &o.hierarchy},
        {"-sort", "<true/false>", "false", "sort (not split) surfaces (bvh)", &o.sortSplit},
        {"-cull", "<true/false>", "false", "cull backfacing triangles", &o.cullBackFaces},
        {"-smooth", "<true/false>", "false", "blend triangles' vertex normals", &o.smooth},
        {"-aa", "<n>", "1", "antialias with n x n rays per pixel", &o.antialias},
        {"-aa-thresh", "<difference>", "0.3", "antialias where colours differ by", &o.antialiasThreshold},
        {"-depth", "<n>", "5", "trace depth, 1 for no reflections", o.depth, 32},
        {"-part", "<k/n>", "whole", "render band k of n bands of rows, 0 at the top", o.partText, kPartTextSize},
        {"-region", "<x,y,w,h>", "whole", "render this rectangle (x, y from top left)", o.regionText, kPartTextSize},
    };
    qmCmdLine cmdLine(options, sizeof options / sizeof options[0]);
    if (!cmdLine.Parse(argc, argv)) {
        cmdLine.PrintUsage(argv[0]);
        return cmdLine.HelpRequested() ? 0 : 1;
    }

    Checked checked;
    if (!CheckOptions(o, checked)) return 1;
    qmScene scene;
    qmStopwatch watch;
    if (!LoadScene(o, scene, watch)) return 1;
    return RenderAndWrite(o, checked, scene, watch) ? 0 : 1;
}

// A scene too big for this machine should fail with "out of memory."
// rather than push it into swapping: the address space is bounded by the
// physical memory, so an allocation beyond it fails at once. (The
// sanitizers reserve far more address space than that, so their builds
// keep the limit they were given.)
void BoundAddressSpace() {
#if defined(__SANITIZE_ADDRESS__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return;
#endif
#endif
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    rlimit limit;
    if (pages <= 0 || pageSize <= 0 || getrlimit(RLIMIT_AS, &limit) != 0) return;
    const rlim_t physical = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= physical) return;
    limit.rlim_cur = physical;
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    BoundAddressSpace();
    // The one place running out of memory is reported; the loader reports
    // its own as a parse error.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        gConsole.Print("velt: out of memory.\n");
        return 1;
    }
}
