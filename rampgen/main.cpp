// rampgen: prints a colour ramp of one of the built-in schemes as a
// "ramp { ... }" block ready to paste into a marble texture.
#include <cstdio>
#include <new>

#include "cmdline/cmdline.h"
#include "core/console.h"
#include "rampgen/schemes.h"

namespace {

int Run(int argc, char** argv) {
    int type = 0;
    int size = 0;
    qmCmdLineOption options[] = {
        qmCmdLineOption("-type", "<type>", "15", "type of colormap", &type),
        qmCmdLineOption("-size", "<args>", "8", "size of colormap", &size),
    };
    qmCmdLine cmdLine(options, 2);
    if (!cmdLine.Parse(argc, argv)) {
        cmdLine.PrintUsage(argv[0]);
        // Asked for, the list of schemes is part of the answer, on standard
        // output; after a mistake it goes with the message.
        const bool asked = cmdLine.HelpRequested();
        for (int k = 0; rampSchemeList[k]; ++k) {
            if (asked)
                std::printf("%s", rampSchemeList[k]);
            else
                gConsole.Print("%s", rampSchemeList[k]);
        }
        return asked ? 0 : 1;
    }

    std::printf("     ramp { # \"type=%d\"\n", type);
    for (int i = 0; i < size; ++i) {
        float x = static_cast<float>(static_cast<double>(i) / size);
        qmVector c = RampColor(x, 0.0f, 1.0f, type);
        std::printf("       < %f %f %f >\n", c.x, c.y, c.z);
    }
    std::printf("     }\n");
    // A full disk or a closed pipe must not pass for a printed ramp.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        gConsole.Print("rampgen: cannot write to standard output.\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        gConsole.Print("rampgen: out of memory.\n");
        return 1;
    }
}
