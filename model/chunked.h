// qmChunkedArray: storage for the OBJ reader, which cannot know how much is
// coming. It grows a block at a time, so growing never copies and never
// holds an old and a new copy at once; MoveTo hands the whole to an array
// of exactly the right size, releasing each block once it is copied.
#pragma once

#include <cstddef>
#include <vector>

#include "model/model.h"

template <typename T>
class qmChunkedArray {
public:
    size_t size() const { return count; }
    bool empty() const { return count == 0; }

    void push_back(const T& value) {
        if (blocks.empty() || blocks.back().size() == kBlock) {
            blocks.emplace_back();
            blocks.back().reserve(kBlock);
        }
        blocks.back().push_back(value);
        ++count;
    }

    T& operator[](size_t i) { return blocks[i / kBlock][i % kBlock]; }
    const T& operator[](size_t i) const { return blocks[i / kBlock][i % kBlock]; }

    // Appends everything to out and leaves this empty.
    void MoveTo(qmModelArray<T>& out) {
        out.reserve(out.size() + count);
        for (qmModelArray<T>& block : blocks) {
            out.insert(out.end(), block.begin(), block.end());
            qmModelArray<T>().swap(block);
        }
        blocks.clear();
        count = 0;
    }

private:
    // Large enough for whole large pages, small enough that the last,
    // partly filled block costs little.
    static constexpr size_t kBlock = (size_t(4) << 20) / sizeof(T);
    std::vector<qmModelArray<T>> blocks;
    size_t count = 0;
};
