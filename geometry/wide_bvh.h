// qmWideBVH: a four-wide tree over the triangles of a hierarchy, in Morton
// order of their boxes' centres, which answers the hierarchy's queries with
// fewer box tests than its own tree: four boxes at a time in a node, four
// triangles at a time in a leaf. The triangles are known by their rank,
// their position in the hierarchy's left-to-right leaf order: the nearest
// hit wins and, of equal t, the larger rank, which is exactly the leaf the
// hierarchy's own tree reports, since the triangle test and its t values
// are the same whichever tree finds them.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/surface.h"

// A box and what it bounds, as the tree builders move them about.
struct qmBoxItem {
    qmBBox box;
    int id;
};

// The best hit so far of a nearest-hit walk over leaves known by rank:
// the nearest t and, of equal t, the larger rank. limit is what a box's
// entry must not lie beyond; ask is the range the leaves are asked with,
// cut just past the best t, which gives the same answer for every hit that
// could still win.
struct qmRankedHit {
    explicit qmRankedHit(const qmRange& range) : limit(range.tmax), ask(range) {}
    // Takes the hit if it wins; says whether it did.
    bool Offer(float hitT, int hitRank) {
        if (found && !(hitT < t || (hitT == t && hitRank > rank))) return false;
        found = true;
        t = hitT;
        rank = hitRank;
        limit = hitT;
        ask.tmax = std::nextafter(hitT, std::numeric_limits<float>::infinity());
        return true;
    }
    bool found = false;
    float t = 0.0f;
    int rank = -1;
    float limit;
    qmRange ask;
};

class qmWideBVH {
public:
    // Whether the tree can stand in for a hierarchy over these boxes: every
    // box finite with min <= max on each axis (so a triangle's hits lie in
    // the boxes above it), and few enough of them for the leaf encoding.
    static bool Suits(const qmBoxItem* items, int n);

    // The walks keep the children still to visit on a stack of
    // kStackSize entries, at most three for each level of the tree below
    // the root, so no tree deeper than kMaxDepth is made.
    static constexpr int kStackSize = 256;
    static constexpr int kMaxDepth = kStackSize / 3;

    // Written in full before it is read, so growing it leaves the new
    // records unset.
    using ItemList = std::vector<qmBoxItem, qmLargeBufferAllocator<qmBoxItem>>;
    // Builds over at least one triangle: items[r] is the box of the
    // triangle of rank r (ids are not read), record(r) its record. The
    // items are released as soon as the nodes are laid out, before the
    // leaves take their memory. Large trees are built on slices threads
    // (0: one per hardware thread); the tree is the same for any number.
    // A tree deeper than maxDepth (at most kMaxDepth) is not made: the
    // tree stays empty, the items as they were, and Build returns false.
    bool Build(ItemList& items, const std::function<qmPackedTriangle(int)>& record, int slices = 0,
               int maxDepth = kMaxDepth);

    bool Empty() const { return nodes.empty(); }
    // The nearest hit in the range and its rank, the larger rank winning at
    // equal t.
    bool Nearest(const qmRay& ray, const qmRange& range, float& t, int& rank) const;
    // Whether any triangle is hit in the range.
    bool Any(const qmRay& ray, const qmRange& range) const;
    // Takes hits one at a time, saying whether the walk may stop.
    class HitSink {
    public:
        virtual bool Take(float t, int rank) = 0;

    protected:
        ~HitSink() = default;
    };
    // The any-hit walk offering every hit in the range to sink (a
    // triangle possibly more than once) until it says stop; whether it
    // did.
    bool Every(const qmRay& ray, const qmRange& range, HitSink& sink) const;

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
    // Nodes on the longest path from the root to a leaf.
    int Depth() const { return depth; }
    const Node& GetNode(int i) const { return nodes[static_cast<size_t>(i)]; }

    // Item positions, in code order.
    using Order = std::vector<int32_t, qmLargeBufferAllocator<int32_t>>;

private:
    // The nodes over the items, and the item positions in code order.
    void LayOut(const ItemList& items, int slices, Order& order);
    // The leaves' packets, in the order of the nodes that refer to them,
    // made on slices threads.
    void Pack(const Order& order, const std::function<qmPackedTriangle(int)>& record, int slices);

    std::vector<Node, qmLargeAllocator<Node>> nodes;       // node 0 is the root
    // Written in full before they are read.
    std::vector<Packet, qmLargeBufferAllocator<Packet>> packets;
    int depth = 0;
};
