// What the reader tests share: a model's triangles as plain lists, and the
// message of a read that must fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"

inline std::vector<std::vector<int>> Triangles(const qmModel& mesh) {
    std::vector<std::vector<int>> out;
    for (const auto& t : mesh.triangles) out.push_back({t.a, t.b, t.c});
    return out;
}

using qmModelParser = bool (*)(const std::string&, const std::string&, qmModel&, std::string&);

inline std::string ReadError(qmModelParser parse, const char* name, const std::string& text) {
    qmModel mesh;
    std::string error;
    EXPECT_FALSE(parse(name, text, mesh, error)) << text;
    return error;
}
