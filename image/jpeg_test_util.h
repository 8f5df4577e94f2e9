// Small JPEG files for tests, encoded with libjpeg's compressor (which
// the reader does not use).
#pragma once

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

struct JpegEncoding {
    int components = 3;  // 1 grey, 3 colour, 4 CMYK
    bool progressive = false;
    int orientation = 0;  // EXIF tag written when 1 to 8
};

inline std::string JpegBytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// An APP1 block holding one directory with the orientation tag, in
// big-endian TIFF order.
inline std::string ExifBlock(int orientation) {
    return std::string("Exif\0\0MM\0\x2a\0\0\0\x08", 14) +
           JpegBytes({0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0});
}

// width x height samples, top row first, components bytes each, encoded
// at quality 100 without chroma subsampling so that flat areas keep their
// colours to within a step or two.
inline std::string EncodeJpeg(int width, int height, const std::vector<unsigned char>& samples, const JpegEncoding& e) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = e.components;
    c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (e.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (e.orientation) {
        const std::string exif = ExifBlock(e.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&samples[c.next_scanline * width * e.components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}
