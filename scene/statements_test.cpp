// Camera basis and the view, light, material and texture statements.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/camera.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/scene_test_util.h"
#include "scene/statements.h"
#include "tests/capture.h"
#include "texture/texture.h"

namespace {

// The argument is copied into v_ first, so a call passed as v runs once, and the do/while makes
// the three checks a single statement. EXPECT_FLOAT_EQ allows four units in the last place, which
// near zero is next to nothing: an expected 0 must come out as zero in practice.
#define EXPECT_VEC(v, X, Y, Z)         \
    do {                               \
        qmVector v_ = (v);             \
        EXPECT_FLOAT_EQ(v_.x, (X));    \
        EXPECT_FLOAT_EQ(v_.y, (Y));    \
        EXPECT_FLOAT_EQ(v_.z, (Z));    \
    } while (0)

// Runs a reader on text; returns its console output without percentages.
template <typename F>
std::string Read(const std::string& text, F&& reader) {
    // ASSERT_TRUE returns from this lambda only. If the parser fails to open, the reader is not
    // run and the calling test carries on with its variables as they were, which is why callers
    // check their results with ASSERT_TRUE before using them.
    return NoProgress(CaptureStderr([&] {
        ParserFile f(text);
        ASSERT_TRUE(f.opened);
        reader(f.parser);
    }));
}

const std::string kError = "qmParser::ReadToken(): parse error, line 1: ";

// Where textures and materials are looked at: any hit will do.
const qmHitRecord kHit;

// With the eye at z = 5 looking at the origin, w points back at the eye, u = up x w = (0,1,0) x
// (0,0,1) = (1,0,0) and v = w x u = (0,1,0). An up vector of length 2 must give the same unit
// basis, while up and gaze keep their own lengths.
TEST(Camera, Basis) {
    for (float upY : {1.0f, 2.0f}) {
        qmCamera c(qmVector(0, 0, 5), qmVector(0, 0, 0), qmVector(0, upY, 0));
        EXPECT_VEC(c.w, 0, 0, 1);
        EXPECT_VEC(c.u, 1, 0, 0);
        EXPECT_VEC(c.v, 0, 1, 0);
        EXPECT_VEC(c.gaze, 0, 0, -5);
        EXPECT_VEC(c.up, 0, upY, 0);
        EXPECT_EQ(c.distance, 1.0f);
        EXPECT_EQ(c.umin, -0.5f);
        EXPECT_EQ(c.vmax, 0.5f);
    }
    // Up parallel to the line of sight makes up x w vanish. The basis must then hold zero vectors,
    // not the NaNs a division by zero length would give.
    qmCamera parallel(qmVector(0, 0, 5), qmVector(0, 0, 0), qmVector(0, 0, 1));
    EXPECT_VEC(parallel.u, 0, 0, 0);
    EXPECT_VEC(parallel.v, 0, 0, 0);
    EXPECT_VEC(parallel.w, 0, 0, 1);
}

TEST(ReadView, KeysAndDefaults) {
    std::unique_ptr<qmCamera> c;
    // Keys may come in either order, and the second eye replaces the first: gaze is (1,2,3) -
    // (4,5,6) = (-3,-3,-3).
    EXPECT_EQ(Read("{ lookat < 1 2 3 > eye < 0 0 1 > eye < 4 5 6 > }", [&](qmParser& p) { c = ReadView(p); }),
              "");
    ASSERT_TRUE(c);
    EXPECT_VEC(c->eye, 4, 5, 6);
    EXPECT_VEC(c->gaze, -3, -3, -3);
    EXPECT_VEC(c->up, 0, 1, 0);

    // Keys left out take the default camera's values.
    Read("{ }", [&](qmParser& p) { c = ReadView(p); });
    ASSERT_TRUE(c);
    EXPECT_VEC(c->eye, 0, 0, 5);
    EXPECT_VEC(c->gaze, 0, 0, -5);
    EXPECT_VEC(c->up, 0, 1, 0);
    // Only up changes, so w stays (0,0,1): u = (1,0,0) x (0,0,1) = (0,-1,0) and v = w x u =
    // (1,0,0).
    Read("{ up < 1 0 0 > }", [&](qmParser& p) { c = ReadView(p); });
    ASSERT_TRUE(c);
    EXPECT_VEC(c->eye, 0, 0, 5);
    EXPECT_VEC(c->up, 1, 0, 0);
    EXPECT_VEC(c->u, 0, -1, 0);
    EXPECT_VEC(c->v, 1, 0, 0);
}

TEST(ReadView, Failures) {
    // Both variables start at the opposite of what is expected, so the null and the false below
    // must come from the reader.
    std::unique_ptr<qmCamera> c = std::make_unique<qmCamera>(qmVector(), qmVector(), qmVector());
    bool pending = true;
    // The unknown key is consumed but its value is not, so 60 stands where the closing brace is
    // expected and gives a second message. The reader takes the error flag itself, which leaves
    // TakeError nothing to report.
    EXPECT_EQ(Read("{ zoom 60 }", [&](qmParser& p) {
                  c = ReadView(p);
                  pending = p.TakeError();
              }),
              kError + "unknown key.\n" + kError +
                  "expected `} (end aggregate)', encountered `int' (\"60\").\n");
    EXPECT_EQ(c, nullptr);
    EXPECT_FALSE(pending);
    // A failed expectation consumes the token it met. The ">" is used up as the third number, the
    // "}" as the end of the list, and the end of the text is met in place of the brace: three
    // messages from one missing number.
    EXPECT_EQ(Read("{ eye < 1 2 > }", [&](qmParser& p) { c = ReadView(p); }),
              kError + "expected `float', encountered `> (end list)'.\n" + kError +
                  "expected `> (end list)', encountered `} (end aggregate)'.\n" + kError +
                  "expected `} (end aggregate)', encountered `eof'.\n");
    EXPECT_EQ(c, nullptr);
}

TEST(ReadLight, Statements) {
    std::unique_ptr<qmLight> l;
    Read("{ }", [&](qmParser& p) { l = ReadLight(p); });
    ASSERT_TRUE(l);
    EXPECT_VEC(l->position, 0, 0, 0);
    EXPECT_EQ(l->radius, 1.0f);
    EXPECT_VEC(l->GetAmbient(), 0, 0, 0);
    EXPECT_VEC(l->GetDiffuse(), 1, 1, 1);
    EXPECT_VEC(l->GetSpecular(), 0, 0, 0);

    Read("\"key light\" { position < 0 10 0 > color < 1 0 0 > radius 3 ambient < .1 .2 .3 > specular < 1 1 1 > }",
         [&](qmParser& p) { l = ReadLight(p); });
    // ".1" is not a number: the statement fails.
    EXPECT_FALSE(l);
    // A quoted name may stand before the block, and "color" sets the diffuse colour.
    Read("\"key light\" { position < 0 10 0 > color < 1 0 0 > radius 3 ambient < 0.1 0.2 0.3 > specular < 1 1 1 > }",
         [&](qmParser& p) { l = ReadLight(p); });
    ASSERT_TRUE(l);
    EXPECT_VEC(l->position, 0, 10, 0);
    EXPECT_VEC(l->GetDiffuse(), 1, 0, 0);
    EXPECT_EQ(l->radius, 3.0f);
    EXPECT_VEC(l->GetAmbient(), 0.1f, 0.2f, 0.3f);
    EXPECT_VEC(l->GetSpecular(), 1, 1, 1);

    // "color" and "diffuse" write the same slot, so the later one wins.
    Read("{ color < 1 0 0 > diffuse < 0 1 0 > }", [&](qmParser& p) { l = ReadLight(p); });
    ASSERT_TRUE(l);
    EXPECT_VEC(l->GetDiffuse(), 0, 1, 0);

    EXPECT_EQ(Read("{ intensity 2 }", [&](qmParser& p) { l = ReadLight(p); }),
              kError + "unknown key.\n" + kError + "expected `} (end aggregate)', encountered `int' (\"2\").\n");
    EXPECT_FALSE(l);
}

TEST(ReadTexture, Statements) {
    std::unique_ptr<qmTexture> t;
    qmPictureCache pictures;
    Read("{ color < 1 0 0 > }", [&](qmParser& p) { t = ReadTexture(p, pictures); });
    ASSERT_TRUE(t);
    EXPECT_VEC(t->GetColor(kHit), 1, 0, 0);

    // An empty block gives null without a message, so a null texture alone does not mean that an
    // error was printed.
    EXPECT_EQ(Read("{ }", [&](qmParser& p) { t = ReadTexture(p, pictures); }), "");
    EXPECT_FALSE(t);

    Read("{ color < 1 0 0 > color < 0 1 0 > }", [&](qmParser& p) { t = ReadTexture(p, pictures); });
    ASSERT_TRUE(t);
    EXPECT_VEC(t->GetColor(kHit), 0, 1, 0);

    // Components are kept as written, neither clamped to 0..1 nor refused when negative, and whole
    // numbers pass as floats.
    Read("{ color < 2 -1 0.5 > }", [&](qmParser& p) { t = ReadTexture(p, pictures); });
    ASSERT_TRUE(t);
    EXPECT_VEC(t->GetColor(kHit), 2, -1, 0.5f);

    bool pending = true;
    // Keys are matched by case: "Color" is unknown, and its vector is left where the closing brace
    // should be.
    EXPECT_EQ(Read("{ Color < 1 0 0 > }",
                   [&](qmParser& p) {
                       t = ReadTexture(p, pictures);
                       pending = p.TakeError();
                   }),
              kError + "unknown key.\n" + kError +
                  "expected `} (end aggregate)', encountered `< (begin list)'.\n");
    EXPECT_FALSE(t);
    EXPECT_FALSE(pending);

    // An error pending from before the block makes it fail too.
    Read("x { color < 1 0 0 > }", [&](qmParser& p) {
        // Reading the key x puts the parser on the "{". The block itself is valid, so only the
        // flag raised by Error can make the result null.
        p.ReadKey();
        p.Error("earlier.");
        t = ReadTexture(p, pictures);
    });
    EXPECT_FALSE(t);
}

TEST(ReadMaterial, DefinitionsAndReferences) {
    qmMaterialTable materials;
    qmMaterial* red = nullptr;
    qmMaterial* again = nullptr;
    EXPECT_EQ(Read("\"mt-red\" { ambient < 0.1 0 0 > diffuse < 0.8 0 0 > specular < 1 1 1 > exponent 20 } "
                   "\"mt-red\" \"mt-red\" { diffuse < 0 0 1 > }",
                   [&](qmParser& p) {
                       red = ReadMaterial(p, materials);
                       again = ReadMaterial(p, materials);
                       // A known name returns at once, so this third call consumes just the
                       // string.
                       EXPECT_EQ(ReadMaterial(p, materials), red);
                       // The body of the second definition is left unread.
                       EXPECT_EQ(p.PeekKind(), TokenBeginAggregate);
                   }),
              "");
    ASSERT_TRUE(red);
    EXPECT_EQ(again, red);
    // Three reads of one name leave a single entry.
    EXPECT_EQ(materials.Count(), 1u);
    EXPECT_EQ(materials.Find("mt-red"), red);
    EXPECT_EQ(red->name, "mt-red");
    EXPECT_VEC(red->GetAmbient(kHit), 0.1f, 0, 0);
    EXPECT_VEC(red->GetDiffuse(kHit), 0.8f, 0, 0);
    EXPECT_VEC(red->GetSpecular(kHit), 1, 1, 1);
    EXPECT_EQ(red->GetExponent(), 20.0f);

    // Names differ by case.
    qmMaterial* upper = nullptr;
    Read("\"Mt-red\" { }", [&](qmParser& p) { upper = ReadMaterial(p, materials); });
    ASSERT_TRUE(upper);
    EXPECT_NE(upper, red);
    EXPECT_EQ(materials.Find("Mt-red"), upper);
}

TEST(ReadMaterial, EmptyAndInline) {
    qmMaterialTable materials;
    qmMaterial* m = nullptr;
    Read("{ }", [&](qmParser& p) { m = ReadMaterial(p, materials); });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "");
    EXPECT_VEC(m->GetAmbient(kHit), 0, 0, 0);
    EXPECT_VEC(m->GetDiffuse(kHit), 1, 1, 1);
    EXPECT_VEC(m->GetSpecular(kHit), 0, 0, 0);
    EXPECT_EQ(m->GetExponent(), 0.0f);

    // A slot takes either a texture block or a bare vector, and a repeated key replaces the
    // earlier value.
    Read("{ diffuse { color < 0 1 0 > } ambient < 0 0 1 > ambient < 1 0 0 > }",
         [&](qmParser& p) { m = ReadMaterial(p, materials); });
    ASSERT_TRUE(m);
    EXPECT_VEC(m->GetDiffuse(kHit), 0, 1, 0);
    EXPECT_VEC(m->GetAmbient(kHit), 1, 0, 0);
}

TEST(ReadMaterial, ReferenceBeforeDefinition) {
    qmMaterialTable materials;
    // A non-null marker that is only compared, never dereferenced, so the null below must come
    // from the reader.
    qmMaterial* first = reinterpret_cast<qmMaterial*>(1);
    qmMaterial* later = nullptr;
    // The first call uses up both closing braces, one in place of the missing "{" and one as the
    // end of the block. The second call therefore starts on the repeated name.
    std::string err = Read("\"mt-later\" } } \"mt-later\" { diffuse < 1 0 0 > }", [&](qmParser& p) {
        first = ReadMaterial(p, materials);
        later = ReadMaterial(p, materials);
        EXPECT_EQ(p.PeekKind(), TokenBeginAggregate);
    });
    EXPECT_EQ(err, kError + "material not found.\n" + kError +
                       "expected `{ (begin aggregate)', encountered `} (end aggregate)'.\n");
    EXPECT_EQ(first, nullptr);
    // The name was registered anyway; the later definition returns it
    // without reading the body.
    ASSERT_TRUE(later);
    EXPECT_EQ(materials.Find("mt-later"), later);
    // White is the default diffuse colour; the red in the unread body never arrives.
    EXPECT_VEC(later->GetDiffuse(kHit), 1, 1, 1);
}

TEST(ReadMaterial, FailedTextureKeepsFixedColour) {
    qmMaterialTable materials;
    // The unknown key's error is taken by the texture reader, so the
    // material itself succeeds with the slot's fixed colour.
    qmMaterial* m = nullptr;
    std::string err = Read("{ shiny diffuse { color < 1 0 0 > } specular < 0.5 0.5 0.5 > }",
                           [&](qmParser& p) { m = ReadMaterial(p, materials); });
    EXPECT_EQ(err, kError + "unknown key.\n");
    ASSERT_TRUE(m);
    // The diffuse block is valid in itself, yet the flag left by "shiny" makes its texture null
    // and the slot stays white.
    EXPECT_VEC(m->GetDiffuse(kHit), 1, 1, 1);
    EXPECT_VEC(m->GetSpecular(kHit), 0.5f, 0.5f, 0.5f);

    // An unknown key after the last texture fails the material.
    Read("{ diffuse < 1 0 0 > shiny }", [&](qmParser& p) { m = ReadMaterial(p, materials); });
    EXPECT_EQ(m, nullptr);
}

TEST(ReadColorMaterial, Statements) {
    qmMaterialTable materials;
    qmMaterial* m = nullptr;
    Read("< 1 0 0 >", [&](qmParser& p) { m = ReadColorMaterial(p, materials); });
    ASSERT_TRUE(m);
    EXPECT_EQ(materials.Count(), 1u);
    // The one colour fills two slots with separate objects, not one shared between them.
    EXPECT_NE(m->ambient, m->diffuse);
    EXPECT_VEC(m->GetAmbient(kHit), 1, 0, 0);
    EXPECT_VEC(m->GetDiffuse(kHit), 1, 0, 0);
    EXPECT_VEC(m->GetSpecular(kHit), 0, 0, 0);
    EXPECT_EQ(m->GetExponent(), 0.0f);

    bool pending = true;
    Read("< 1 0 >", [&](qmParser& p) {
        m = ReadColorMaterial(p, materials);
        pending = p.TakeError();
    });
    EXPECT_EQ(m, nullptr);
    EXPECT_FALSE(pending);
    // The failed read adds nothing to the table; the one entry is from the first read.
    EXPECT_EQ(materials.Count(), 1u);
}

}  // namespace
