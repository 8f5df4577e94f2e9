// qmBVH: the bounding volume hierarchy, and qmSplitAxes, the split-axis
// counters its builds carry on. Every inner node has two children; the
// leaves are the surfaces themselves, which the tree refers to (a mesh's
// tree owns its faces), tested in place by their packed
// records where they have one. The root object holds the whole tree as a
// flat array of nodes in depth-first order, left before right, so that
// neither building nor walking it recurses. A tree of 64 triangles or
// more whose boxes are all finite and ordered answers through a four-wide
// tree over the same leaves instead (wide_bvh.h), which gives the same
// hits; its own nodes then only fix the leaf order and are not kept,
// unless asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/surface.h"
#include "geometry/triangle.h"
#include "geometry/wide_bvh.h"

// The axes (0 x, 1 y, 2 z) of the next split by each rule. One run's
// builds (its meshes' while loading, then the scene's) carry them on,
// cycling x, y, z, so the trees depend on the builds before them.
struct qmSplitAxes {
    int sort = 0;
    int partition = 0;
};

class qmBVH : public qmCompositeSurface {
public:
    // An inner node: its box and its two children.
    struct Node {
        qmVector min, max;  // union of the boxes of all surfaces below
        int left, right;    // >= 0: node index; < 0: leaf, see LeafIndex
    };
    static bool IsLeaf(int child) { return child < 0; }
    static int LeafIndex(int child) { return -1 - child; }

    // A tree without nodes, which nothing hits; Build makes the real ones.
    explicit qmBVH(const qmBBox& rootBox) : box(rootBox) {}
    qmBVH(const qmBVH&) = delete;
    qmBVH& operator=(const qmBVH&) = delete;

    // The nearest hit below the root; of two hits at the same t the one
    // further right in the tree wins.
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    bool Occluded(const qmRay& ray, const qmRange& range) const override;
    // The any-hit walk, the leaves adding their crossings; the leaf further
    // right ranks first at equal t.
    qmPassage Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const override;
    qmBBox GetBounds() const override { return box; }

    // Builds over at least two surfaces, which must outlive the tree and
    // not change while it is used. sort selects the sorting split rule
    // instead of the partition rule. Large trees are built on slices
    // threads (0: one per hardware thread); the tree is the same for any
    // number. keepNodes keeps the node array (GetNode) where a wide tree
    // answers the queries. A wide tree deeper than wideDepth (never more
    // than its walk's stack holds) is not used: the binary walk answers.
    static std::unique_ptr<qmBVH> Build(const qmSurface* const* surfaces, int n, bool sort, qmSplitAxes& axes,
                                        int slices = 0, bool keepNodes = false,
                                        int wideDepth = qmWideBVH::kMaxDepth);

    // Build over an array the caller keeps for as long as the tree and does
    // not change: the array is reordered into the leaves' left-to-right
    // order and the tree refers to it instead of holding a copy. With the
    // sort rule, or when every surface is a triangle, this is Build, which
    // leaves the array as it is.
    static std::unique_ptr<qmBVH> BuildOver(const qmSurface** surfaces, int n, bool sort, qmSplitAxes& axes,
                                            int slices = 0);

    // The corners (vertex indices) and material of one mesh triangle.
    struct MeshTriangle {
        int i, j, k;
        const qmMaterial* material;
    };
    // Builds with the partition rule over a mesh's faces, giving the tree
    // Build gives over the same faces, and keeps them, put in leaf order
    // (Leaf(i) is the i-th). Returns the face itself for one, null for
    // none; throws std::bad_alloc when memory runs out.
    static std::unique_ptr<qmSurface> BuildMesh(qmMeshFaceList&& faces, qmSplitAxes& axes, bool keepNodes = false,
                                                int wideDepth = qmWideBVH::kMaxDepth);
    // The same over n faces that face(t) makes, the t-th as given (called
    // on several threads at once, and more than once per face): the faces
    // are made once, in leaf order, and madeAll is called as soon as they
    // are, so that what they are made from can go before the wide tree is
    // built.
    using FaceMaker = std::function<qmMeshFace(int)>;
    static std::unique_ptr<qmSurface> BuildMesh(int n, const FaceMaker& face, const std::function<void()>& madeAll,
                                                qmSplitAxes& axes, bool keepNodes = false,
                                                int wideDepth = qmWideBVH::kMaxDepth);

    // The tree as defined: its node count, and its nodes while they are
    // kept (see Build).
    int NodeCount() const { return nodeCount; }
    bool HasNodes() const { return !nodes.empty(); }
    const Node& GetNode(int i) const { return nodes[static_cast<size_t>(i)]; }
    // The leaves in left-to-right order.
    int LeafCount() const { return leafCount; }
    const qmSurface* Leaf(int i) const {
        return block.empty() ? LeafArray()[i] : &block[static_cast<size_t>(i)];
    }
    // Whether the queries go through the four-wide tree.
    bool Wide() const { return !wide.Empty(); }
    const qmWideBVH& WideTree() const { return wide; }

    qmBBox box;  // the root's box

    // A leaf's box as the builder sees it, and which surface it is.
    using Item = qmBoxItem;

private:
    struct TriangleLeaves;
    struct SphereLeaves;
    struct MixedLeaves;
    MixedLeaves Mixed(const qmRay& ray) const;
    struct PassLeaves;
    SphereLeaves Spheres(const qmRay& ray) const;
    // The one walk over the nodes: the nearest hit, or (AnyHit) whether
    // there is any; with its pending subtrees on a fixed stack where the
    // depth allows it.
    template <bool AnyHit, class Leaves>
    bool Walk(const Leaves& leafSet, const qmRay& ray, const qmRange& range, qmHit& hit) const;
    template <bool AnyHit, class Stack, class Leaves>
    bool Walk(const Leaves& leafSet, const qmRay& ray, const qmRange& range, qmHit& hit) const;

    using ItemList = qmWideBVH::ItemList;
    // The arrays below are written in full before they are read, so growing
    // them leaves their new elements unset.
    template <typename T>
    using Array = std::vector<T, qmLargeBufferAllocator<T>>;
    // Reorders the items into leaf order, moves the rule's counter on by
    // one per split, and sets the counts, the root box and, when keep is
    // set, the node array. wideSuits: the items passed qmWideBVH::Suits
    // (every box finite and ordered).
    void Lay(ItemList& items, bool sort, int& counter, int slices, bool keep, bool wideSuits);
    // Builds the wide tree over the leaves, from the items in leaf order,
    // which it releases. Where the wide tree would be deeper than
    // wideDepth it is not made and the items stay: the node array is made
    // again from them (the same tree, the counter started at axisStart) if
    // it was left out, and the binary walk answers.
    void MakeWide(ItemList& items, const std::function<qmPackedTriangle(int)>& record, int slices, bool keepNodes,
                  int wideDepth, bool sort, int axisStart);
    // Answers for the leaves when they are triangles with finite, ordered
    // boxes; the node array and the records below are then not kept.
    qmWideBVH wide;
    int nodeCount = 0;
    int leafCount = 0;
    Array<Node> nodes;  // depth-first order; node 0 is the root
    // In left-to-right order; not kept for a mesh's block. A tree built
    // by BuildOver refers to the caller's array (borrowed) instead.
    Array<const qmSurface*> leaves;
    const qmSurface* const* borrowed = nullptr;
    const qmSurface* const* LeafArray() const { return borrowed ? borrowed : leaves.data(); }
    // The leaves' records. When every leaf is a triangle (as in a mesh's
    // tree), triangles holds them in leaf order; when every leaf is a
    // sphere, sphereRecords does (leafRefs empty both times). Otherwise leafRefs holds
    // per leaf its kind (top two bits, a qmPackedKind) and its place in
    // that kind's records, which are in leaf order; a leaf of kind Other
    // is asked through the interface.
    Array<qmPackedTriangle> triangles;
    static constexpr int kRefShift = 30;
    static constexpr uint32_t kRefPlace = (uint32_t{1} << kRefShift) - 1;
    Array<uint32_t> leafRefs;
    Array<qmPackedSphere> sphereRecords;
    Array<qmPackedBox> boxRecords;
    // Takes the records of leaves that are not all triangles. count: the
    // leaves of each kind; slices as for Build.
    void TakeMixedRecords(const size_t count[kPackedKinds], int slices);
    // A mesh's faces in leaf order.
    qmMeshFaceList block;
    int depth = 0;  // inner nodes on the longest root-to-leaf path
    // Whether every leaf box has min <= max on every axis, so that each
    // leaf's hits lie in the boxes above it and a box entered beyond the
    // best hit can be passed over.
    bool boxesEnclose = false;
};
