// qmWideBVH's build: Morton order, the four-wide nodes laid out top down
// (the small subtrees on the threads) and the leaves' packets.
#include "geometry/wide_bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/parallel.h"

namespace {

using Node = qmWideBVH::Node;
const int kLeafMax = qmWideBVH::kLeafMax;

// Grid steps per axis of the Morton code; ties below one step are split
// in the middle of their run.
const int kCodeBits = 10;

// The 10 low bits of v spread to every third bit.
uint32_t Spread(uint32_t v) {
    v &= 0x3ff;
    v = (v | v << 16) & 0x030000ffu;
    v = (v | v << 8) & 0x0300f00fu;
    v = (v | v << 4) & 0x030c30c3u;
    v = (v | v << 2) & 0x09249249u;
    return v;
}

using Keys = std::vector<uint32_t, qmLargeBufferAllocator<uint32_t>>;
using Order = qmWideBVH::Order;

// How many slices a build of n items is cut into when asked for slices (0:
// one per hardware thread for a large build).
int SlicesFor(int n, int slices) { return slices > 0 ? slices : (n < 50000 ? 1 : qmSliceCount(8)); }

// Contiguous ranges of n items, one per slice; the passes below give the
// same result for any number.
struct Ranges {
    Ranges(int n, int slices) : n(static_cast<size_t>(n)), slices(SlicesFor(n, slices)) {}
    size_t Lo(int k) const { return n * static_cast<size_t>(k) / static_cast<size_t>(slices); }
    size_t Hi(int k) const { return Lo(k + 1); }
    size_t n;
    int slices;
};

// The box of the items' box centres (all finite, so the union is the same
// in any order).
qmBBox CentreBox(const qmBoxItem* items, const Ranges& r) {
    std::vector<qmBBox> parts(static_cast<size_t>(r.slices), qmBBox::Empty());
    qmRunSlices(r.slices, [&](int k) {
        qmBBox& centres = parts[static_cast<size_t>(k)];
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i) {
            const qmBBox& b = items[i].box;
            centres.Include(
                qmVector((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f));
        }
    });
    qmBBox centres = qmBBox::Empty();
    for (const qmBBox& part : parts) centres.Union(part);
    return centres;
}

// One pass of the least-significant-digit sort, 10 bits at shift: stable,
// each slice scattering its own range from its own counts, which start
// after those of every digit below and of the slices before it for the
// same digit. Returns false, moving nothing, when every key has the same
// digit there.
bool RadixPass(const Ranges& r, int shift, const Keys& fromKey, const Order& from, Keys& toKey, Order& to) {
    const size_t digits = 1024;
    std::vector<size_t> count(digits * static_cast<size_t>(r.slices), 0);
    qmRunSlices(r.slices, [&](int k) {
        size_t* c = &count[digits * static_cast<size_t>(k)];
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i) ++c[(fromKey[i] >> shift) & 1023];
    });
    const size_t first = (fromKey[0] >> shift) & 1023;
    size_t ofFirst = 0;
    for (int k = 0; k < r.slices; ++k) ofFirst += count[digits * static_cast<size_t>(k) + first];
    if (ofFirst == r.n) return false;
    size_t at = 0;
    for (size_t d = 0; d < digits; ++d) {
        for (int k = 0; k < r.slices; ++k) {
            size_t& c = count[digits * static_cast<size_t>(k) + d];
            const size_t here = c;
            c = at;
            at += here;
        }
    }
    qmRunSlices(r.slices, [&](int k) {
        size_t* c = &count[digits * static_cast<size_t>(k)];
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i) {
            const uint32_t key = fromKey[i];
            const size_t place = c[(key >> shift) & 1023]++;
            toKey[place] = key;
            to[place] = from[i];
        }
    });
    return true;
}

// Sorts the items' positions by the Morton code of their box centres, on
// one grid step for all three axes so that a thin axis (the height of a
// terrain) is split only where its extent calls for it. Equal codes keep
// their order.
void MortonOrder(const qmBoxItem* items, int n, int slices, Keys& keys, Order& order) {
    const Ranges r(n, slices);
    const qmBBox centres = CentreBox(items, r);
    double extent = 0.0;
    for (int a = 0; a < 3; ++a)
        extent = std::max(extent, static_cast<double>(qmCoord(centres.max, a)) - qmCoord(centres.min, a));
    const uint32_t top = (1u << kCodeBits) - 1;
    const double cells = static_cast<double>(top);
    const double scale = extent > 0.0 ? cells / extent : 0.0;
    Keys fromKey(r.n), toKey(r.n);
    Order from(r.n), to(r.n);
    qmRunSlices(r.slices, [&](int k) {
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i) {
            const qmBBox& b = items[i].box;
            uint32_t q[3];
            for (int a = 0; a < 3; ++a) {
                const float c = (qmCoord(b.min, a) + qmCoord(b.max, a)) * 0.5f;
                const double cell = (static_cast<double>(c) - qmCoord(centres.min, a)) * scale;
                // Not a number (a centre that overflowed to infinity) goes to 0.
                q[a] = !(cell > 0.0) ? 0 : (cell >= cells ? top : static_cast<uint32_t>(cell));
            }
            fromKey[i] = Spread(q[0]) << 2 | Spread(q[1]) << 1 | Spread(q[2]);
            from[i] = static_cast<int32_t>(i);
        }
    });
    for (int shift = 0; shift < 3 * kCodeBits; shift += 10) {
        if (!RadixPass(r, shift, fromKey, from, toKey, to)) continue;
        fromKey.swap(toKey);
        from.swap(to);
    }
    keys = std::move(fromKey);
    order = std::move(from);
}

// A run of sorted positions still to place.
using NodeList = std::vector<Node, qmLargeAllocator<Node>>;

struct Span {
    int lo, hi;
    int Count() const { return hi - lo; }
};

int LeafCode(int first, int count) { return -1 - (first * kLeafMax + count - 1); }

void SetLane(Node& node, int lane, const qmBBox& b, int child) {
    node.minX[lane] = b.min.x;
    node.minY[lane] = b.min.y;
    node.minZ[lane] = b.min.z;
    node.maxX[lane] = b.max.x;
    node.maxY[lane] = b.max.y;
    node.maxZ[lane] = b.max.z;
    node.child[lane] = child;
}

// A subtree left for the threads: its span and the lane that refers to it.
struct Deferred {
    Span span;
    int node, lane;
};

// Builds nodes depth first into its own list, each split at the highest
// bit in which the codes of its span differ (in the middle where they are
// all equal); spans smaller than deferBelow go to deferred instead when
// that is given.
struct Builder {
    const qmBoxItem* items;
    const uint32_t* keys;
    const int32_t* order;
    NodeList* nodes;
    int deferBelow;
    std::vector<Deferred>* deferred;
    int depth;

    uint32_t Differ(const Span& s) const { return keys[s.lo] ^ keys[s.hi - 1]; }

    void Split(const Span& s, Span& left, Span& right) const {
        const uint32_t differ = Differ(s);
        int mid = s.lo + s.Count() / 2;
        if (differ) {
            const uint32_t bit = 1u << (31 - __builtin_clz(differ));
            mid = static_cast<int>(std::partition_point(keys + s.lo, keys + s.hi,
                                                        [bit](uint32_t k) { return !(k & bit); }) -
                                   keys);
        }
        left = Span{s.lo, mid};
        right = Span{mid, s.hi};
    }

    qmBBox LeafBox(const Span& s) const {
        qmBBox u = qmBBox::Empty();
        for (int i = s.lo; i < s.hi; ++i) u.Union(items[order[i]].box);
        return u;
    }

    // Makes the node over a span of more than kLeafMax items; returns its
    // index and its box.
    int Make(const Span& span, int level, qmBBox& box) {
        if (level > depth) depth = level;
        // Open the child of the widest spread until there are four or all
        // are leaves.
        Span kids[4] = {span, span, span, span};
        int count = 1;
        while (count < 4) {
            int pick = -1;
            for (int k = 0; k < count; ++k) {
                if (kids[k].Count() <= kLeafMax) continue;
                if (pick < 0 || Differ(kids[k]) > Differ(kids[pick])) pick = k;
            }
            if (pick < 0) break;
            Span a, b;
            Split(kids[pick], a, b);
            // Keep the children in code order.
            for (int k = count; k > pick + 1; --k) kids[k] = kids[k - 1];
            kids[pick] = a;
            kids[pick + 1] = b;
            ++count;
        }
        const int index = static_cast<int>(nodes->size());
        nodes->emplace_back();
        for (int lane = 0; lane < 4; ++lane) SetLane((*nodes)[static_cast<size_t>(index)], lane, qmBBox::Empty(), 0);
        box = qmBBox::Empty();
        for (int k = 0; k < count; ++k) {
            const Span& kid = kids[k];
            int child;
            qmBBox kidBox = qmBBox::Empty();
            if (kid.Count() <= kLeafMax) {
                child = LeafCode(kid.lo, kid.Count());
                kidBox = LeafBox(kid);
            } else if (deferred && kid.Count() < deferBelow) {
                deferred->push_back(Deferred{kid, index, k});
                child = 0;  // box and child filled in once built
            } else {
                child = Make(kid, level + 1, kidBox);
            }
            SetLane((*nodes)[static_cast<size_t>(index)], k, kidBox, child);
            box.Union(kidBox);
        }
        return index;
    }
};

}  // namespace

bool qmWideBVH::Suits(const qmBoxItem* items, int n) {
    if (n < 1 || n >= (1 << 27)) return false;
    // Finite and ordered in one chain of comparisons, which a value that
    // is not a number fails.
    const float big = std::numeric_limits<float>::max();
    const Ranges r(n, 0);
    std::vector<char> fine(static_cast<size_t>(r.slices), 1);
    qmRunSlices(r.slices, [&](int k) {
        bool all = true;
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i) {
            const qmBBox& b = items[i].box;
            all &= (-big <= b.min.x) & (b.min.x <= b.max.x) & (b.max.x <= big);
            all &= (-big <= b.min.y) & (b.min.y <= b.max.y) & (b.max.y <= big);
            all &= (-big <= b.min.z) & (b.min.z <= b.max.z) & (b.max.z <= big);
        }
        fine[static_cast<size_t>(k)] = all;
    });
    return std::all_of(fine.begin(), fine.end(), [](char f) { return f != 0; });
}

namespace {

// Lays out the subtrees the top part left to the threads, each into a list
// of its own, largest first so that no thread is left with a big one at
// the end; then appends them in the order they were found, so that the
// tree does not depend on the threads, and fills in the lanes that refer
// to them. Returns the deepest subtree's depth.
int LayOutDeferred(const Builder& top, const std::vector<Deferred>& deferred, int slices, NodeList& nodes) {
    std::vector<size_t> byCount(deferred.size());
    for (size_t k = 0; k < byCount.size(); ++k) byCount[k] = k;
    std::sort(byCount.begin(), byCount.end(), [&](size_t a, size_t b) {
        const int ca = deferred[a].span.Count(), cb = deferred[b].span.Count();
        return ca > cb || (ca == cb && a < b);
    });
    std::vector<NodeList> parts(deferred.size());
    std::vector<qmBBox> boxes(deferred.size());
    std::vector<int> depths(deferred.size(), 0);
    std::atomic<size_t> next{0};
    qmRunSlices(slices, [&](int) {
        for (size_t k; (k = next.fetch_add(1)) < byCount.size();) {
            const size_t d = byCount[k];
            // About one node for every six items, so the list seldom grows.
            parts[d].reserve(static_cast<size_t>(deferred[d].span.Count() / 6 + 8));
            Builder sub{top.items, top.keys, top.order, &parts[d], 0, nullptr, 0};
            sub.Make(deferred[d].span, 1, boxes[d]);
            depths[d] = sub.depth;
        }
    });
    size_t total = nodes.size();
    for (const auto& part : parts) total += part.size();
    nodes.reserve(total);
    int deepest = 0;
    for (size_t d = 0; d < parts.size(); ++d) {
        const int offset = static_cast<int>(nodes.size());
        for (Node node : parts[d]) {
            for (int& child : node.child)
                if (child > 0) child += offset;
            nodes.push_back(node);
        }
        SetLane(nodes[static_cast<size_t>(deferred[d].node)], deferred[d].lane, boxes[d], offset);
        deepest = std::max(deepest, depths[d]);
        // Copied: free it now, so the nodes are never held twice over.
        NodeList().swap(parts[d]);
    }
    return deepest;
}

// The boxes of the top part's nodes (the first topCount) over the subtrees
// filled in below them, children (numbered after their parents) first.
void RefitTop(NodeList& nodes, int topCount) {
    for (int i = topCount - 1; i >= 0; --i) {
        Node& node = nodes[static_cast<size_t>(i)];
        for (int lane = 0; lane < 4; ++lane) {
            const int child = node.child[lane];
            if (child <= 0 || child >= topCount) continue;
            const Node& below = nodes[static_cast<size_t>(child)];
            qmBBox u = qmBBox::Empty();
            for (int k = 0; k < 4; ++k)
                if (below.child[k] != 0)
                    u.Union(qmBBox{qmVector(below.minX[k], below.minY[k], below.minZ[k]),
                                   qmVector(below.maxX[k], below.maxY[k], below.maxZ[k])});
            SetLane(node, lane, u, child);
        }
    }
}

}  // namespace

void qmWideBVH::LayOut(const ItemList& itemList, int slices, Order& order) {
    const int n = static_cast<int>(itemList.size());
    const qmBoxItem* items = itemList.data();
    nodes.clear();
    packets.clear();
    Keys keys;
    MortonOrder(items, n, slices, keys, order);
    NodeList top;
    top.reserve(static_cast<size_t>(n / 6 + 8));
    const Span all{0, n};
    Builder builder{items, keys.data(), order.data(), &top, 0, nullptr, 0};
    if (n <= kLeafMax) {
        // One node with one leaf.
        top.emplace_back();
        for (int lane = 0; lane < 4; ++lane) SetLane(top[0], lane, qmBBox::Empty(), 0);
        SetLane(top[0], 0, builder.LeafBox(all), LeafCode(0, n));
        depth = 1;
    } else {
        slices = SlicesFor(n, slices);
        // Subtrees below a sixteenth of the whole are laid out after the
        // top part for any number of slices, so that the node numbers do
        // not depend on it.
        std::vector<Deferred> deferred;
        builder.deferBelow = n / 16;
        builder.deferred = &deferred;
        qmBBox box;
        builder.Make(all, 1, box);
        const int topCount = static_cast<int>(top.size());
        const int deepestPart = LayOutDeferred(builder, deferred, slices, top);
        // The top part's depth and the deepest subtree's: a bound.
        depth = builder.depth + deepestPart;
        RefitTop(top, topCount);
    }
    nodes = std::move(top);
}

bool qmWideBVH::Build(ItemList& itemList, const std::function<qmPackedTriangle(int)>& record, int slices,
                      int maxDepth) {
    Order order;
    LayOut(itemList, slices, order);
    if (depth > std::min(maxDepth, kMaxDepth)) {
        decltype(nodes)().swap(nodes);
        depth = 0;
        return false;
    }
    // The leaves take their memory once the items are gone.
    ItemList().swap(itemList);
    Pack(order, record, slices);
    return true;
}

void qmWideBVH::Pack(const Order& order, const std::function<qmPackedTriangle(int)>& record, int slices) {
    // The packets in the order of the nodes that refer to them: each slice
    // of nodes fills its own run, which starts after the leaves of the
    // slices before it.
    const Ranges r(static_cast<int>(nodes.size()), slices);
    std::vector<size_t> firstPacket(static_cast<size_t>(r.slices) + 1, 0);
    qmRunSlices(r.slices, [&](int k) {
        size_t leaves = 0;
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i)
            for (int child : nodes[i].child) leaves += child < 0;
        firstPacket[static_cast<size_t>(k) + 1] = leaves;
    });
    for (size_t k = 1; k < firstPacket.size(); ++k) firstPacket[k] += firstPacket[k - 1];
    packets.resize(firstPacket.back());
    qmRunSlices(r.slices, [&](int k) {
        size_t at = firstPacket[static_cast<size_t>(k)];
        for (size_t i = r.Lo(k); i < r.Hi(k); ++i) {
            for (int& child : nodes[i].child) {
                if (child >= 0) continue;
                const int code = -1 - child;
                const int first = code / kLeafMax, count = code % kLeafMax + 1;
                Packet& p = packets[at];
                for (int lane = 0; lane < 4; ++lane) {
                    const int rank = order[static_cast<size_t>(first + std::min(lane, count - 1))];
                    const qmPackedTriangle t = record(rank);
                    p.ax[lane] = t.pa.x, p.ay[lane] = t.pa.y, p.az[lane] = t.pa.z;
                    p.e1x[lane] = t.e1.x, p.e1y[lane] = t.e1.y, p.e1z[lane] = t.e1.z;
                    p.e2x[lane] = t.e2.x, p.e2y[lane] = t.e2.y, p.e2z[lane] = t.e2.z;
                    p.rank[lane] = rank;
                }
                child = -1 - static_cast<int>(at);
                ++at;
            }
        }
    });
}
