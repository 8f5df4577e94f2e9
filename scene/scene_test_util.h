// Test helpers for statement readers: a parser opened on given text, and
// console output with the percentage lines removed.
#pragma once

#include <string>

#include "scene/parser.h"
#include "tests/test_util.h"

// Drops the reading percentage lines, which end in a carriage return.
inline std::string NoProgress(const std::string& text) { return StripProgress(text); }

// A parser open on a temporary file holding content.
class ParserFile {
public:
    explicit ParserFile(const std::string& content) {
        WriteFile(dir.File("scene.txt"), content);
        opened = parser.Open(dir.File("scene.txt").c_str());
    }
    ~ParserFile() {
        if (opened) parser.Close();
    }
    TempDir dir;
    qmParser parser;
    bool opened = false;
};
