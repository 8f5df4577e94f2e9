// The image texture statement: the picture named beside the scene file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "scene/parser.h"
#include "scene/scene_test_util.h"
#include "scene/statements.h"
#include "tests/test_util.h"
#include "texture/image_texture.h"

namespace {

// Checks how an image statement finds, loads and reports its picture, and how a texture block ties
// the filter key to it. The tests write small scenes and pictures into a temporary directory,
// parse them with stderr captured, and compare the returned texture and the messages. ReadFrom
// runs that cycle for the statement tests, while the filter test runs it inline because it calls
// ReadTexture. A cache handed to ReadFrom outlives the parser opened there, so loads can be
// followed across several reads.
qmVector ColorAt(const qmImageTexture& t, float u, float v) {
    qmHitRecord hit;
    hit.uv.u = u;
    hit.uv.v = v;
    return t.GetColor(hit);
}

// The scene path is kept up to its last slash or backslash, and the name is appended unchanged. A
// drive designator is dropped: C:\scenes\room.scn leaves \scenes\, and c:room.scn leaves nothing.
// A name starting with a slash gets no special treatment, hence the double slash in
// scenes//tex/wood.tga.
TEST(ImageTextureTest, JoinsTheSceneDirectoryAndTheFileName) {
    const struct {
        const char* scene;
        const char* name;
        const char* path;
    } cases[] = {
        {"scenes/room.scn", "wood.tga", "scenes/wood.tga"},
        {"room.scn", "wood.tga", "wood.tga"},
        {"/a/b/room.scn", "../wood.tga", "/a/b/../wood.tga"},
        {"a\\b\\room.scn", "wood.tga", "a\\b\\wood.tga"},
        {"C:\\scenes\\room.scn", "wood.tga", "\\scenes\\wood.tga"},
        {"c:room.scn", "wood.tga", "wood.tga"},
        {"scenes/room.scn", "/tex/wood.tga", "scenes//tex/wood.tga"},
        {"scenes/", "wood.tga", "scenes/wood.tga"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinScenePath(c.scene, c.name), c.path) << c.scene << " + " << c.name;

    // No length limit: a long directory and name are joined whole.
    std::string dir(200, 'd'), name(150, 'n');
    // The joined path has 200 + 1 + 150 = 351 characters.
    EXPECT_EQ(JoinScenePath((dir + "/room.scn").c_str(), name.c_str()), dir + "/" + name);
}

// Reads the value after "image" from a scene file, through pictures;
// error tells whether the reader set the parser's error flag.
std::unique_ptr<qmImageTexture> ReadFrom(const std::string& scenePath, const std::string& text, std::string* messages,
                                         qmPictureCache& pictures, bool* error = nullptr) {
    WriteFile(scenePath, text);
    qmParser parser;
    if (!parser.Open(scenePath.c_str())) {
        ADD_FAILURE() << "cannot open " << scenePath;
        return nullptr;
    }
    // Capture begins after the early return above, because gtest allows only one stderr capture at
    // a time and an unfinished one would break the next read.
    testing::internal::CaptureStderr();
    std::unique_ptr<qmImageTexture> t = ReadImageTexture(parser, pictures);
    *messages = NoProgress(testing::internal::GetCapturedStderr());
    const bool failed = parser.TakeError();
    // A caller that passes no error pointer expects success, so a set flag fails the test and
    // shows the captured text.
    if (error)
        *error = failed;
    else
        EXPECT_FALSE(failed) << *messages;
    parser.Close();
    return t;
}

// The cache is gone when this returns, so callers also rely on the texture keeping its picture
// alive by itself.
std::unique_ptr<qmImageTexture> ReadFrom(const std::string& scenePath, const std::string& text, std::string* messages) {
    qmPictureCache pictures;
    return ReadFrom(scenePath, text, messages, pictures);
}

TEST(ReadImageTextureTest, LoadsThePictureBesideTheSceneFile) {
    TempDir dir;
    qmImage picture;
    // Width and height differ so that swapping them would show.
    ASSERT_TRUE(picture.CreateBlank(3, 2, 3));
    // This pixel is the one expected at u = 0, v = 0. Its first channel, 255, must come back as
    // 1.0 and its second, 0, as 0.0.
    picture.SetPixel(0, 0, qmPixel(255, 0, 0, 255));
    ASSERT_TRUE(picture.WriteToFile(dir.File("wood.tga").c_str()));

    std::string messages;
    std::unique_ptr<qmImageTexture> t = ReadFrom(dir.File("room.scn"), "\"wood.tga\"", &messages);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->picture, nullptr);
    EXPECT_EQ(t->picture->GetWidth(), 3);
    EXPECT_EQ(t->picture->GetHeight(), 2);
    qmVector c = ColorAt(*t, 0.0f, 0.0f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
}

TEST(ReadImageTextureTest, JoinedPathLongerThan255CharactersIsLoadedWhole) {
    TempDir dir;
    std::string deep = dir.Path();
    // Each level adds a slash and 70 characters, 4 * 71 = 284 in all, so the directory alone
    // passes 255 while each single name stays short.
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(70, static_cast<char>('a' + i));
        ASSERT_TRUE(std::filesystem::create_directory(deep));
    }
    std::string name = std::string(60, 'p') + ".tga";
    // Guards the premise: with a shorter path the load below would prove nothing about long ones.
    ASSERT_GT(deep.size() + 1 + name.size(), 255u);
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(2, 1, 3));
    ASSERT_TRUE(picture.WriteToFile((deep + "/" + name).c_str()));

    std::string messages;
    std::unique_ptr<qmImageTexture> t = ReadFrom(deep + "/room.scn", "\"" + name + "\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->picture->GetWidth(), 2) << messages;

    // A missing picture on such a path is reported with the whole path.
    qmPictureCache pictures;
    bool error = false;
    // The error pointer is passed because failure is expected here; without it ReadFrom would fail
    // the test itself.
    t = ReadFrom(deep + "/room.scn", "\"" + std::string(60, 'q') + ".tga\"", &messages, pictures, &error);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(error);
    EXPECT_NE(messages.find(deep + "/" + std::string(60, 'q') + ".tga: Failed to open file."), std::string::npos)
        << messages;
}

// A picture that cannot be read fails the statement, each time it is
// named, but its reader speaks once; a good picture named twice is read
// once and shared.
TEST(ReadImageTextureTest, EachFileIsReadOnce) {
    TempDir dir;
    // One cache spans all the reads below. Each read opens a new parser, so the cache is what
    // carries a picture or a failure into the second pass.
    qmPictureCache pictures;
    const std::string kError = "qmParser::ReadToken(): parse error, line 1: ";
    const struct {
        const char* name;
        std::string reader;  // the reader's message, or empty for a good picture
    } cases[] = {
        {"missing.tga", "qmImage::ReadTGA() : " + dir.File("missing.tga") + ": Failed to open file.\n"},
        {"photo.bmp", "qmImage::CreateFromFile() : " + dir.File("photo.bmp") + ": Unrecognized image format.\n"},
        {"good.tga", ""},
    };
    // Only good.tga is written. photo.bmp need not exist, since its expected message concerns the
    // format and not opening the file.
    qmImage good;
    ASSERT_TRUE(good.CreateBlank(1, 1, 3));
    ASSERT_TRUE(good.WriteToFile(dir.File("good.tga").c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bad = !c.reader.empty();
        // Holding the first picture keeps its address in use, so equal pointers in the second pass
        // really mean the same object.
        std::shared_ptr<const qmImage> first;
        for (int time = 0; time < 2; ++time) {
            std::string messages;
            bool error = false;
            auto t = ReadFrom(dir.File("room.scn"), std::string("\"") + c.name + "\"", &messages, pictures, &error);
            EXPECT_EQ(error, bad);
            const std::string line = bad ? kError + "cannot read picture \"" + c.name + "\".\n" : "";
            // A bad file gives the reader's message and the parser's line in the first pass, then
            // the parser's line alone. For good.tga both parts are empty.
            EXPECT_EQ(messages, (time == 0 ? c.reader : "") + line);
            EXPECT_EQ(t == nullptr, bad);
            if (!t) continue;
            if (time == 0) first = t->picture;
            EXPECT_EQ(t->picture, first);
        }
    }
}

TEST(ReadImageTextureTest, ANameThatIsNotAStringLoadsNothing) {
    TempDir dir;
    std::string messages;
    qmPictureCache pictures;
    bool error = false;
    auto t = ReadFrom(dir.File("room.scn"), "< 1 2 3 >", &messages, pictures, &error);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(error);
    // Picture reader messages start with qmImage, so their absence shows that no load was
    // reported. The parser's own wording is left open.
    EXPECT_EQ(messages.find("qmImage"), std::string::npos) << messages;
}

// The texture block's filter key: before or after the image, only with an
// image, only the two names.
TEST(ReadTextureFilter, BelongsToTheImage) {
    TempDir dir;
    qmImage good;
    ASSERT_TRUE(good.CreateBlank(1, 1, 3));
    ASSERT_TRUE(good.WriteToFile(dir.File("good.tga").c_str()));
    const std::string kError = "qmParser::ReadToken(): parse error, line 1: ";
    const struct {
        const char* block;
        bool bilinear;
        std::string messages;  // empty: the block yields an image texture
    } cases[] = {
        {"{ image \"good.tga\" }", false, ""},
        {"{ image \"good.tga\" filter \"bilinear\" }", true, ""},
        {"{ filter \"bilinear\" image \"good.tga\" }", true, ""},
        {"{ image \"good.tga\" filter \"standard\" }", false, ""},
        {"{ image \"good.tga\" filter \"Bilinear\" }", false, kError + "filter must be \"standard\" or \"bilinear\".\n"},
        {"{ color < 1 0 0 > filter \"bilinear\" }", false, kError + "filter needs an image texture.\n"},
        {"{ filter \"bilinear\" }", false, kError + "filter needs an image texture.\n"},
        {"{ image \"none.tga\" filter \"bilinear\" }", false,
         "qmImage::ReadTGA() : " + dir.File("none.tga") + ": Failed to open file.\n" + kError +
             "cannot read picture \"none.tga\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        WriteFile(dir.File("room.scn"), c.block);
        qmParser parser;
        ASSERT_TRUE(parser.Open(dir.File("room.scn").c_str()));
        // A new cache for each row keeps the rows independent of their order.
        qmPictureCache pictures;
        testing::internal::CaptureStderr();
        std::unique_ptr<qmTexture> t = ReadTexture(parser, pictures);
        const std::string messages = NoProgress(testing::internal::GetCapturedStderr());
        parser.Close();
        EXPECT_EQ(messages, c.messages);
        // The cast gives null both for a failed block and for a texture of another kind, so one
        // check covers both.
        const auto* image = dynamic_cast<const qmImageTexture*>(t.get());
        EXPECT_EQ(image != nullptr, c.messages.empty());
        if (image) {
            EXPECT_EQ(image->filter == qmTextureFilter::Bilinear, c.bilinear);
        }
    }
}

}  // namespace
