// The statement readers of the scene language. Each takes the parser on the
// first token after its keyword or key, reads the whole statement up to and
// including its closing "}", takes the error flag, and returns what it
// built, or null when anything in the statement was wrong (its messages
// printed already). Materials go to the scene's table, which owns them.
// Running out of memory throws std::bad_alloc, which the loader reports.
#pragma once

#include <memory>
#include <string>

class qmParser;
class qmMaterialTable;
struct qmMaterial;
struct qmSplitAxes;
class qmSphere;
class qmBox;
class qmTriangle;
class qmMesh;
class qmLight;
struct qmCamera;
class qmTexture;
class qmColorTexture;
class qmImageTexture;
class qmMarbleTexture;
class qmPictureCache;

std::unique_ptr<qmSphere> ReadSphere(qmParser& parser, qmMaterialTable& materials);
std::unique_ptr<qmBox> ReadBox(qmParser& parser, qmMaterialTable& materials);
std::unique_ptr<qmTriangle> ReadTriangle(qmParser& parser, qmMaterialTable& materials);
// Builds the mesh's hierarchy, carrying the split axes on.
std::unique_ptr<qmMesh> ReadMesh(qmParser& parser, qmMaterialTable& materials, qmSplitAxes& axes);
std::unique_ptr<qmLight> ReadLight(qmParser& parser);
std::unique_ptr<qmCamera> ReadView(qmParser& parser);

// What follows the keyword or key "material": a name, a block or both.
// A name already defined gives that material without reading further.
qmMaterial* ReadMaterial(qmParser& parser, qmMaterialTable& materials);
// The vector after a surface's "color" key, as a material.
qmMaterial* ReadColorMaterial(qmParser& parser, qmMaterialTable& materials);
// The "color" and "material" keys every primitive shares: reads the value
// of either into material and returns true; any other key is left alone.
bool ReadSurfaceMaterial(qmParser& parser, qmMaterialTable& materials, const char* key,
                         const qmMaterial*& material);

// A texture block starting at its "{"; null when it failed or held no
// texture key. Pictures are read through the scene's cache.
std::unique_ptr<qmTexture> ReadTexture(qmParser& parser, qmPictureCache& pictures);
// "< r g b >" as a solid colour.
std::unique_ptr<qmColorTexture> ReadColorTexture(qmParser& parser);
// The file name after the key "image"; the picture is loaded from the
// scene file's directory. A picture that cannot be read is a parse error
// (after the reader's own message); the texture is null then.
std::unique_ptr<qmImageTexture> ReadImageTexture(qmParser& parser, qmPictureCache& pictures);
// The brace block after the key "marble".
std::unique_ptr<qmMarbleTexture> ReadMarbleTexture(qmParser& parser);

// The directory part of scenePath (up to and including its last '/' or
// '\', without a drive designator) followed by fileName as written.
// The value of a true/false key, the word true or false. Any other single
// token is taken after "<key> must be true or false." so that the rest of
// the block reads on.
bool ReadTruth(qmParser& parser, const char* key);

std::string JoinScenePath(const char* scenePath, const char* fileName);
