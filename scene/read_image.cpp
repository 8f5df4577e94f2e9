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

std::unique_ptr<qmImageTexture> ReadImageTexture(qmParser& parser, qmPictureCache& pictures) {
    // Without a name there is nothing to read: the mismatch is reported.
    if (parser.PeekKind() != TokenString) {
        parser.ReadString();
        return nullptr;
    }
    // Copied at once: the parser reuses its buffer for the next string.
    std::string name = parser.ReadString();
    // The joined path has no length limit of its own; the file system
    // decides what it accepts.
    std::string path = JoinScenePath(parser.GetFileName(), name.c_str());
    auto texture = std::make_unique<qmImageTexture>(pictures.Load(path));
    // The reader has said why, once for the file; every statement naming
    // it fails, so that no scene renders with a picture missing.
    if (!texture->picture) {
        parser.Error(("cannot read picture \"" + name + "\".").c_str());
        return nullptr;
    }
    return texture;
}
