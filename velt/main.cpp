// velt: renders one picture of a scene file. The road of one run:
// options, output check, load, build, render, write.
#include <climits>

#include "cmdline/cmdline.h"
#include "core/console.h"
#include "core/stopwatch.h"
#include "image/image.h"
#include "scene/scene.h"
#include "scene/shade.h"
#include "velt/output.h"
#include "velt/render.h"

namespace {

char sceneFile[256];
char outputFile[256];
int width, height;
bool regularGrid, hierarchy, sortSplit, cullBackFaces;

void PrintPhaseTime(const qmStopwatch& watch) {
    gConsole.Print("%s (%g seconds).\n", watch.Format(), static_cast<double>(watch.Seconds()));
}

// The picture holds width x height x 3 bytes indexed by int. Divided
// rather than multiplied, so no product of the two can overflow.
bool ValidSize(int w, int h) { return w >= 1 && h >= 1 && w <= INT_MAX / 3 / h; }

}  // namespace

int main(int argc, char** argv) {
    qmCmdLineOption options[] = {
        {nullptr, "<scene_file>", nullptr, "file containing scene description", sceneFile, 256},
        {"-o", "<output_file>", "output.tga", "output image filename", outputFile, 256},
        {"-w", "<width>", "256", "width of output image", &width},
        {"-h", "<height>", "256", "height of output image", &height},
        {"-shadows", "<true/false>", "true", "generate shadow rays", &gShadows},
        {"-rgs", "<true/false>", "true", "generate regular grid subdivision", &regularGrid},
        {"-bvh", "<true/false>", "false", "generate bounding volume hierarchy", &hierarchy},
        {"-sort", "<true/false>", "false", "sort (not split) surfaces (bvh)", &sortSplit},
        {"-cull", "<true/false>", "false", "cull backfacing triangles", &cullBackFaces},
    };
    qmCmdLine cmdLine(options, sizeof options / sizeof options[0]);
    if (!cmdLine.Parse(argc, argv)) {
        cmdLine.PrintUsage(argv[0]);
        return 1;
    }

    if (regularGrid && hierarchy) {
        gConsole.Print("velt: both -rgs and -bvh specified, using -bvh.\n");
        regularGrid = false;
    }

    if (!ValidSize(width, height)) {
        gConsole.Print("velt: invalid image size %d x %d (each at least 1, at most %d bytes in all).\n", width,
                       height, INT_MAX);
        return 1;
    }

    if (!CanCreateOutput(outputFile)) {
        gConsole.Print("Unable to open output file for writing \"%s\".\n", outputFile);
        return 1;
    }

    qmScene scene;
    qmStopwatch watch;
    gConsole.Print("Reading scene file \"%s\".\n", sceneFile);
    watch.Reset();
    watch.Start();
    scene.SetCull(cullBackFaces);
    if (!scene.Load(sceneFile)) return 1;
    watch.Stop();
    PrintPhaseTime(watch);

    if (hierarchy) {
        gConsole.Print("Building bounding volume hierarchy.\n");
        watch.Reset();
        watch.Start();
        scene.BuildBVH(sortSplit);
        watch.Stop();
        PrintPhaseTime(watch);
    } else if (regularGrid) {
        gConsole.Print("Building regular grid subdivision.\n");
        watch.Reset();
        watch.Start();
        scene.BuildGrid();
        watch.Stop();
        PrintPhaseTime(watch);
    }

    qmImage image;
    if (!image.CreateBlank(width, height, 3)) return 1;
    gConsole.Print("Raytracing scene.\n");
    watch.Reset();
    watch.Start();
    RenderImage(scene, image);
    watch.Stop();
    PrintPhaseTime(watch);

    gConsole.Print("Writing image to \"%s\".\n", outputFile);
    if (!image.WriteToFile(outputFile)) return 1;
    return 0;
}
