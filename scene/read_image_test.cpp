// The image texture statement: the picture named beside the scene file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "scene/parser.h"
#include "scene/statements.h"
#include "tests/test_util.h"
#include "texture/image_texture.h"

namespace {

qmVector ColorAt(const qmImageTexture& t, float u, float v) {
    qmHitRecord hit;
    hit.uv.u = u;
    hit.uv.v = v;
    return t.GetColor(hit);
}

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
    EXPECT_EQ(JoinScenePath((dir + "/room.scn").c_str(), name.c_str()), dir + "/" + name);
}

// Reads `image "<name>"` style values from a scene file in dir.
std::unique_ptr<qmImageTexture> ReadFrom(const std::string& scenePath, const std::string& text, std::string* messages) {
    WriteFile(scenePath, text);
    qmParser parser;
    if (!parser.Open(scenePath.c_str())) {
        ADD_FAILURE() << "cannot open " << scenePath;
        return nullptr;
    }
    testing::internal::CaptureStderr();
    std::unique_ptr<qmImageTexture> t = ReadImageTexture(parser);
    *messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parser.TakeError());
    parser.Close();
    return t;
}

TEST(ReadImageTextureTest, LoadsThePictureBesideTheSceneFile) {
    TempDir dir;
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(3, 2, 3));
    picture.SetPixel(0, 0, qmPixel(255, 0, 0, 255));
    ASSERT_TRUE(picture.WriteToFile(dir.File("wood.tga").c_str()));

    std::string messages;
    std::unique_ptr<qmImageTexture> t = ReadFrom(dir.File("room.scn"), "\"wood.tga\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 3);
    EXPECT_EQ(t->image.GetHeight(), 2);
    qmVector c = ColorAt(*t, 0.0f, 0.0f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
}

TEST(ReadImageTextureTest, JoinedPathLongerThan255CharactersIsLoadedWhole) {
    TempDir dir;
    std::string deep = dir.Path();
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(70, static_cast<char>('a' + i));
        ASSERT_TRUE(std::filesystem::create_directory(deep));
    }
    std::string name = std::string(60, 'p') + ".tga";
    ASSERT_GT(deep.size() + 1 + name.size(), 255u);
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(2, 1, 3));
    ASSERT_TRUE(picture.WriteToFile((deep + "/" + name).c_str()));

    std::string messages;
    std::unique_ptr<qmImageTexture> t = ReadFrom(deep + "/room.scn", "\"" + name + "\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 2) << messages;

    // A missing picture on such a path is reported with the whole path.
    t = ReadFrom(deep + "/room.scn", "\"" + std::string(60, 'q') + ".tga\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 0);
    EXPECT_NE(messages.find(deep + "/" + std::string(60, 'q') + ".tga: Failed to open file."), std::string::npos)
        << messages;
}

TEST(ReadImageTextureTest, MissingPictureKeepsAnEmptyTexture) {
    TempDir dir;
    std::string messages;
    std::unique_ptr<qmImageTexture> t = ReadFrom(dir.File("room.scn"), "\"missing.tga\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 0);
    EXPECT_NE(messages.find(dir.File("missing.tga")), std::string::npos) << messages;
    qmVector c = ColorAt(*t, 0.5f, 0.5f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
}

}  // namespace
