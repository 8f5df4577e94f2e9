// Parts of a picture from outside: velt's -part and -region refuse what is
// not a part before the scene is read, count the part's pixels, and
// veltjoin refuses every set of files that is not one whole picture,
// writing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

const std::string kScene = std::string(VELT_SOURCE_DIR) + "/examples/spheres.scn";

// Puts the scene ahead of the switches, so a test passes only what it is about. Output names have
// to be full paths, as no working directory is set here.
RunResult Velt(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {kScene};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(VELT_BIN, args);
}

// The progress lines of a run's console text.
std::string Progress(const std::string& err) {
    std::string lines;
    // Both carriage returns and line feeds end a piece, so progress that overwrites itself on one
    // console line is still split into its steps. For example "50%\r100%\n" gives "50%|100%|".
    // Empty pieces, as between \r and \n, are dropped below.
    for (size_t at = 0, end; at < err.size(); at = end + 1) {
        end = err.find_first_of("\r\n", at);
        // Text after the last line end still counts as a line; end + 1 then lies past the size and
        // ends the loop.
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(at, end - at);
        if (!line.empty() && line.back() == '%') lines += line + "|";
    }
    return lines;
}

TEST(PartSwitches, RefusedBeforeTheSceneIsReadWithNothingWritten) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The values sit right at the limits: columns 30 to 40 in a picture whose last is 39, k equal
    // to n, and 21 bands for 20 rows. Where a message is long, only its beginning is given.
    const Case cases[] = {
        {{"-region", "30,0,11,5"}, "velt: -region 30,0,11,5 reaches outside the 40 x 20 picture.\n"},
        {{"-region", "0,0,0,5"}, "velt: -region 0,0,0,5 is empty (width and height must be at least 1).\n"},
        {{"-part", "3/3"}, "velt: -part 3/3: n must be at least 1 and k from 0 to n - 1.\n"},
        {{"-part", "0/21"}, "velt: -part 0/21: the picture has 20 rows, fewer than the 21 bands.\n"},
        {{"-part", "1-3"}, "velt: -part \"1-3\" is not a band"},
        {{"-part", "0/2", "-region", "0,0,1,1"}, "velt: -part and -region both given; a part is one or the other.\n"},
        {{"-part", "0/2", "-o", "<dir>/out.bmp"}, "velt: \"<dir>/out.bmp\" cannot record where the part belongs"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The case's switches follow these, so in the last case -o is given twice and the later
        // one, out.bmp, is the one the message must name.
        std::vector<std::string> args = {"-w", "40", "-h", "20", "-o", dir.File("out.tga")};
        for (std::string a : c.args) {
            // The directory is made anew for each case, so the table can only hold the placeholder
            // "<dir>". Its five characters are cut off here and replaced again in the expected
            // message below.
            if (a.find("<dir>") == 0) a = dir.Path() + a.substr(5);
            args.push_back(a);
        }
        const std::string target = args.back().find("out.bmp") != std::string::npos ? dir.File("out.bmp")
                                                                                      : dir.File("out.tga");
        // With a file already in place, unchanged content afterwards proves that the output was
        // neither emptied nor replaced.
        WriteFile(target, "previous picture");
        SCOPED_TRACE(args.back());
        const RunResult r = Velt(args);
        EXPECT_EQ(r.status, 1);
        std::string message = c.message;
        const size_t at = message.find("<dir>");
        if (at != std::string::npos) message.replace(at, 5, dir.Path());
        // The message must be the very start of standard error, so nothing may be printed ahead of
        // the refusal.
        EXPECT_EQ(r.err.compare(0, message.size(), message), 0) << r.err;
        EXPECT_EQ(r.err.find("Reading scene file"), std::string::npos);
        EXPECT_EQ(ReadFile(target), "previous picture");
    }
}

TEST(PartSwitches, ProgressCountsThePartsPixels) {
    TempDir dir;
    // The region holds 10 * 7 = 70 pixels, as many as the whole 10 x 7 picture rendered below.
    // Progress measured against all 50 * 60 = 3000 pixels would stop far short of 100%.
    const RunResult part = Velt({"-w", "50", "-h", "60", "-region", "10,20,10,7", "-o", dir.File("p.tga")});
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_NE(part.err.find("Part 10,20,10,7 of the 50 x 60 picture.\nRaytracing scene.\n"), std::string::npos);
    const RunResult small = Velt({"-w", "10", "-h", "7", "-o", dir.File("s.tga")});
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(Progress(part.err), Progress(small.err));
    // Guards the comparison above, which two empty strings would also pass.
    EXPECT_NE(Progress(part.err).find(" 100%|"), std::string::npos);
}

// Parts of a 20 x 14 picture and the files that spoil a join.
class Join : public ::testing::Test {
protected:
    void SetUp() override {
        // Two bands of seven rows each, a0.tga with rows 0 to 6 and a1.tga with rows 7 to 13;
        // together they are the whole picture.
        for (int k = 0; k < 2; ++k) Part("-part", std::to_string(k) + "/2", "a" + std::to_string(k) + ".tga");
        // Covers columns and rows 5 to 10 and so overlaps both bands.
        Part("-region", "5,5,6,6", "middle.png");
        Part("-part", "1/2", "other.ppm", "21");
        ASSERT_EQ(Velt({"-w", "20", "-h", "14", "-o", dir.File("plain.tga")}).status, 0);
        const std::string a1 = ReadFile(dir.File("a1.tga"));
        // One byte short. It is made from a1.tga, which must therefore have been rendered before
        // this point.
        WriteFile(dir.File("cut.tga"), a1.substr(0, a1.size() - 1));
        WriteFile(dir.File("text.tga"), "not a picture at all");
    }
    void Part(const char* sw, const std::string& value, const std::string& name, const std::string& width = "20") {
        const RunResult r = Velt({"-w", width, "-h", "14", sw, value, "-o", dir.File(name)});
        // A failed ASSERT leaves only this helper, not its caller. When it happens during SetUp,
        // gtest does not run the test body.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Runs inside the temporary directory, so files go by bare names and the expected messages
    // need no path that changes from run to run.
    RunResult Run(const std::vector<std::string>& args) { return RunProgram(VELTJOIN_BIN, args, dir.Path()); }
    TempDir dir;
};

TEST_F(Join, RefusesWithAMessageNamingTheFileAndWritesNothing) {
    struct Case {
        std::vector<std::string> files;
        const char* message;
    };
    // The messages depend on the order of the files, as a file is compared with those before it.
    // "./a0.tga" is the same file under another spelling, and a1.tga alone leaves the upper seven
    // rows, 0,0,20,7, uncovered.
    const Case cases[] = {
        {{"a0.tga", "a0.tga"}, "veltjoin: a0.tga: given twice.\n"},
        {{"a0.tga", "a1.tga", "./a0.tga"}, "veltjoin: ./a0.tga: given twice, also as a0.tga.\n"},
        {{"a0.tga", "a1.tga", "middle.png"}, "veltjoin: middle.png: overlaps a0.tga (both hold column 5, row 5 from the top).\n"},
        {{"a1.tga"}, "veltjoin: no part covers 0,0,20,7 (columns 0 to 19, rows 0 to 6 from the top); velt -region 0,0,20,7 renders it.\n"},
        {{"a0.tga", "other.ppm"}, "veltjoin: other.ppm: a part of a 21 x 14 picture, but a0.tga is a part of 20 x 14.\n"},
        {{"a0.tga", "plain.tga"}, "veltjoin: plain.tga: not a part (it records no place in a picture"},
        {{"a0.tga", "cut.tga"}, "qmImage::ReadTGA() : cut.tga: File may be truncated.\nveltjoin: cut.tga: truncated"},
        {{"text.tga", "a0.tga"}, "qmImage::ReadTGA() : text.tga: Not a type 2 (uncompressed 16/24/32 bit) TGA file.\nveltjoin: text.tga: cannot be read as a part.\n"},
        {{"a0.tga", "gone.tga"}, "veltjoin: gone.tga: No such file or directory.\n"},
        {{}, "veltjoin: no part files given.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Written again for each case, so that one case that spoils the file does not make the
        // following ones fail as well.
        WriteFile(dir.File("out.png"), "previous picture");
        std::vector<std::string> args = {"-o", "out.png"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir.File("out.png")), "previous picture");
    }
}

TEST_F(Join, RefusesAnOutputItCannotWriteBeforeReadingParts) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"-o", "out.bmp", "a0.tga", "a1.tga"}, "veltjoin: out.bmp: unsupported output format (write .png, .tga or .ppm).\n"},
        {{"-o", "a1.tga", "a0.tga", "a1.tga"}, "veltjoin: a1.tga: the output is one of the parts.\n"},
        {{"-o", "no/such/dir.png", "a0.tga", "a1.tga"}, "Unable to open output file for writing \"no/such/dir.png\".\n"},
        {{"a0.tga", "a1.tga"}, "veltjoin: no output file (-o <output_file>).\n"},
        {{"-x", "a0.tga"}, "veltjoin: unknown switch \"-x\""},
        {{"a0.tga", "-o"}, "switch requires a parameter"},
    };
    // Kept because one case names a1.tga as the output as well as a part, and the part has to
    // survive that.
    const std::string a1 = ReadFile(dir.File("a1.tga"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The absence of this word shows that the refusal came before any part was read.
        EXPECT_EQ(r.err.find("Reading"), std::string::npos);
        EXPECT_EQ(ReadFile(dir.File("a1.tga")), a1);
        EXPECT_FALSE(FileExists(dir.File("out.bmp")));
    }
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: veltjoin [options] -o <output_file> <part_file> ..."), std::string::npos);
}

TEST_F(Join, WritesWhatVeltWritesInEveryFormat) {
    // Parts in any order and mixed formats; a name starting with "-"
    // after "--".
    Part("-region", "0,0,20,5", "-top.ppm");
    Part("-region", "0,5,20,2", "rest.png");
    for (const char* ext : {".tga", ".png", ".ppm"}) {
        SCOPED_TRACE(ext);
        const std::string whole = std::string("whole") + ext, joined = std::string("joined") + ext;
        ASSERT_EQ(Velt({"-w", "20", "-h", "14", "-o", dir.File(whole)}).status, 0);
        const RunResult r = Run({"-o", joined, "a1.tga", "--", "-top.ppm", "rest.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Compares whole files and not just pixels, so the joined picture must match in its header
        // too. EXPECT_TRUE keeps the binary content out of the failure text.
        EXPECT_TRUE(ReadFile(dir.File(joined)) == ReadFile(dir.File(whole)));
    }
}

}  // namespace
