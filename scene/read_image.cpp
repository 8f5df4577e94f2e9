// The image texture: a picture file named beside the scene file.
#include "scene/parser.h"
#include "scene/statements.h"
#include "texture/image_texture.h"

std::string JoinScenePath(const char* scenePath, const char* fileName) {
    std::string scene = scenePath ? scenePath : "";
    std::string::size_type start = 0;
    if (scene.size() >= 2 && scene[1] == ':' &&
        ((scene[0] >= 'A' && scene[0] <= 'Z') || (scene[0] >= 'a' && scene[0] <= 'z')))
        start = 2;  // drive designator
    std::string::size_type sep = scene.find_last_of("/\\");
    std::string path;
    if (sep != std::string::npos && sep >= start) path = scene.substr(start, sep + 1 - start);
    path += fileName ? fileName : "";
    return path;
}

std::unique_ptr<qmImageTexture> ReadImageTexture(qmParser& parser) {
    // Copied at once: the parser reuses its buffer for the next string.
    std::string name = parser.ReadString();
    auto texture = std::make_unique<qmImageTexture>();
    // The joined path has no length limit of its own; the file system
    // decides what it accepts. A picture that fails to load leaves the
    // texture empty, shown in its missing colour.
    std::string path = JoinScenePath(parser.GetFileName(), name.c_str());
    texture->image.CreateFromFile(path.c_str());
    return texture;
}
