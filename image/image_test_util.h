// Test helpers for the picture code: a picture's bytes, and small picture
// files built byte by byte.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/capture.h"
#include "tests/test_util.h"

// The picture's bytes, rows as stored.
inline std::string Pixels(const qmImage& image) {
    return std::string(reinterpret_cast<const char*>(image.GetData()),
                       static_cast<size_t>(image.GetWidth()) * image.GetHeight() * image.GetBytesPerPixel());
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

inline void PutWord(std::string& s, size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// An 18-byte Targa header.
inline std::string TgaHeader(int w, int h, int depth, int descriptor = 0, int type = 2, int colorMap = 0,
                             int idLength = 0) {
    std::string s(18, '\0');
    s[0] = static_cast<char>(idLength);
    s[1] = static_cast<char>(colorMap);
    s[2] = static_cast<char>(type);
    PutWord(s, 12, w);
    PutWord(s, 14, h);
    s[16] = static_cast<char>(depth);
    s[17] = static_cast<char>(descriptor);
    return s;
}

// A 128-byte PCX header.
inline std::string PcxHeader(int xmin, int ymin, int xmax, int ymax, int planes, int lineBytes, int version = 5,
                             int manufacturer = 10, int encoding = 1) {
    std::string s(128, '\0');
    s[0] = static_cast<char>(manufacturer);
    s[1] = static_cast<char>(version);
    s[2] = static_cast<char>(encoding);
    s[3] = 8;
    PutWord(s, 4, xmin);
    PutWord(s, 6, ymin);
    PutWord(s, 8, xmax);
    PutWord(s, 10, ymax);
    s[65] = static_cast<char>(planes);
    PutWord(s, 66, lineBytes);
    return s;
}

// The marker and a 256-entry palette whose entry i is (i, 255 - i, i ^ 0x55).
inline std::string PcxPalette() {
    std::string s(1, '\x0c');
    for (int i = 0; i < 256; ++i) {
        s.push_back(static_cast<char>(i));
        s.push_back(static_cast<char>(255 - i));
        s.push_back(static_cast<char>(i ^ 0x55));
    }
    return s;
}
