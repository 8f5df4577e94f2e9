// veltjoin: puts the parts of a picture that velt rendered with -part or
// -region back together into the whole picture. Every file is read and
// checked before anything is written, and the picture is written beside
// the output and renamed over it once complete, so a refused join leaves
// no file and an existing output as it was.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "core/console.h"
#include "core/stopwatch.h"
#include "image/image.h"
#include "image/replacing_file.h"
#include "veltjoin/join.h"

namespace {

struct Arguments {
    const char* output = nullptr;
    std::vector<std::string> parts;
};

enum class Parsed { Ok, Help, Malformed };

// -o <output_file> and the part files, in any order; "--" ends the
// switches, so a part whose name starts with "-" can follow it.
Parsed ParseArguments(int argc, char** argv, Arguments& args) {
    bool switches = true;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (switches && std::strcmp(arg, "--") == 0) {
            switches = false;
        } else if (switches && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-help") == 0)) {
            return Parsed::Help;
        } else if (switches && std::strcmp(arg, "-o") == 0) {
            if (a + 1 >= argc) {
                gConsole.Print("qmCmdLine::Parse(): Malformed command line (switch requires a parameter).\n ");
                return Parsed::Malformed;
            }
            args.output = argv[++a];
        } else if (switches && arg[0] == '-' && arg[1] != '\0') {
            gConsole.Print("veltjoin: unknown switch \"%s\" (give a part file named so after --).\n", arg);
            return Parsed::Malformed;
        } else {
            args.parts.push_back(arg);
        }
    }
    if (!args.output) {
        gConsole.Print("veltjoin: no output file (-o <output_file>).\n");
        return Parsed::Malformed;
    }
    return Parsed::Ok;
}

bool IsWritableFormat(const char* path) {
    return qmImage::HasExtension(path, ".png") || qmImage::HasExtension(path, ".tga") ||
           qmImage::HasExtension(path, ".ppm");
}

// Whether path names the same file as one of the parts.
bool IsOneOf(const char* path, const std::vector<std::string>& parts) {
    struct stat out, st;
    if (stat(path, &out) != 0) return false;
    for (const std::string& p : parts)
        if (stat(p.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return true;
    return false;
}

// The output checks made before any part is read.
bool CheckOutput(const char* path, const std::vector<std::string>& parts) {
    if (!IsWritableFormat(path)) {
        gConsole.Print("veltjoin: %s: unsupported output format (write .png, .tga or .ppm).\n", path);
        return false;
    }
    if (IsOneOf(path, parts)) {
        gConsole.Print("veltjoin: %s: the output is one of the parts.\n", path);
        return false;
    }
    struct stat st;
    qmReplacingFile probe;
    if ((stat(path, &st) == 0 && S_ISDIR(st.st_mode)) || !probe.Open(path)) {
        gConsole.Print("Unable to open output file for writing \"%s\".\n", path);
        return false;
    }
    return true;
}

int Run(int argc, char** argv) {
    char output[4096] = {}, part[4096] = {};
    qmCmdLineOption usage[] = {
        {"-o", "<output_file>", nullptr, "the whole picture to write (.png, .tga or .ppm)", output, sizeof output},
        {nullptr, "<part_file> ...", nullptr, "the parts, written by velt -part or -region", part, sizeof part},
    };
    const qmCmdLine cmdLine(usage, sizeof usage / sizeof usage[0]);
    Arguments args;
    switch (ParseArguments(argc, argv, args)) {
    case Parsed::Help:
        cmdLine.PrintUsage(argv[0]);
        return 0;
    case Parsed::Malformed:
        cmdLine.PrintUsage(argv[0]);
        return 1;
    case Parsed::Ok:
        break;
    }
    if (args.parts.empty()) {
        gConsole.Print("veltjoin: no part files given.\n");
        cmdLine.PrintUsage(argv[0]);
        return 1;
    }
    if (!CheckOutput(args.output, args.parts)) return 1;

    qmStopwatch watch;
    gConsole.Print("Reading %zu parts.\n", args.parts.size());
    watch.Reset();
    watch.Start();
    qmImage whole;
    if (!JoinParts(args.parts, whole)) return 1;
    watch.Stop();
    gConsole.Print("%s (%g seconds).\n", watch.Format().c_str(), static_cast<double>(watch.Seconds()));
    gConsole.Print("Writing %d x %d image to \"%s\".\n", whole.GetWidth(), whole.GetHeight(), args.output);
    return whole.WriteToFile(args.output) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        gConsole.Print("veltjoin: out of memory.\n");
        return 1;
    }
}
