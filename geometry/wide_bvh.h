// qmWideBVH: a four-wide tree over the triangles of a hierarchy, in Morton
// order of their boxes' centres, which answers the hierarchy's queries with
// fewer box tests than its own tree: four boxes at a time in a node, four
// triangles at a time in a leaf. The triangles are known by their rank,
// their position in the hierarchy's left-to-right leaf order: the nearest
// hit wins and, of equal t, the larger rank, which is exactly the leaf the
// hierarchy's own tree reports, since the triangle test and its t values
// are the same whichever tree finds them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/surface.h"

// A box and what it bounds, as the tree builders move them about.
struct qmBoxItem {
    qmBBox box;
    int id;
};

class qmWideBVH {
public:
    // Whether the tree can stand in for a hierarchy over these boxes: every
    // box finite with min <= max on each axis (so a triangle's hits lie in
    // the boxes above it), and few enough of them for the leaf encoding.
    static bool Suits(const qmBoxItem* items, int n);

    using ItemList = std::vector<qmBoxItem, qmLargeAllocator<qmBoxItem>>;
    // Builds over at least one triangle: items[r] is the box of the
    // triangle of rank r (ids are not read), record(r) its record. The
    // items are released as soon as the nodes are laid out, before the
    // leaves take their memory. Large trees are built on slices threads
    // (0: one per hardware thread); the tree is the same for any number.
    void Build(ItemList& items, const std::function<qmPackedTriangle(int)>& record, int slices = 0);

    bool Empty() const { return nodes.empty(); }
    // The nearest hit in the range and its rank, the larger rank winning at
    // equal t.
    bool Nearest(const qmRay& ray, const qmRange& range, float& t, int& rank) const;
    // Whether any triangle is hit in the range.
    bool Any(const qmRay& ray, const qmRange& range) const;

    // Four children: their boxes lane by lane, and what each is.
    // One node fills two cache lines.
    struct alignas(64) Node {
        float minX[4], minY[4], minZ[4], maxX[4], maxY[4], maxZ[4];
        // > 0: inner node; 0: no child (its box is empty); < 0: leaf, -1 -
        // its packet's index.
        int32_t child[4];
    };
    // Up to four triangles lane by lane: first corner, Pa - Pb, Pa - Pc
    // and rank. A leaf of fewer repeats its last triangle, which can only
    // tie with itself.
    struct alignas(16) Packet {
        float ax[4], ay[4], az[4], e1x[4], e1y[4], e1z[4], e2x[4], e2y[4], e2z[4];
        int32_t rank[4];
    };
    static const int kLeafMax = 4;

    int NodeCount() const { return static_cast<int>(nodes.size()); }
    const Node& GetNode(int i) const { return nodes[static_cast<size_t>(i)]; }

private:
    // The nodes over the items, and the item positions in code order.
    void LayOut(ItemList& items, int slices, std::vector<int32_t>& order);

    std::vector<Node, qmLargeAllocator<Node>> nodes;       // node 0 is the root
    std::vector<Packet, qmLargeAllocator<Packet>> packets;
    int depth = 0;                                          // nodes on the longest path
};
