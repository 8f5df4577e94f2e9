// qmArray: the growable array of object references (not owned) that the
// scene, the material table, meshes and hierarchies keep their objects in.
// Capacity runs 1, 2, 4, 8, ...; Trim shrinks it to the count.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

template <typename T>
class qmArray {
public:
    qmArray() = default;
    ~qmArray() { std::free(items); }
    qmArray(const qmArray&) = delete;
    qmArray& operator=(const qmArray&) = delete;
    qmArray(qmArray&& o) noexcept : capacity(o.capacity), count(o.count), items(o.items) {
        o.capacity = o.count = 0;
        o.items = nullptr;
    }

    // Returns false (and leaves the array as it was) when memory runs out.
    bool Add(T* item) {
        if (count + 1 > capacity) {
            if (count == 0) {
                if (!Reserve(1)) return false;
            } else if (!Grow(count)) {
                return false;
            }
        }
        items[count++] = item;
        return true;
    }

    // Room for n further references beyond count.
    bool Grow(int n) { return Reserve(count + n); }

    void Trim() {
        if (capacity != count) Reserve(count);
    }

    void Clear() { count = 0; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    T* operator[](int i) const { return items[i]; }
    T*& operator[](int i) { return items[i]; }
    T** Data() { return items; }
    T* const* Data() const { return items; }

private:
    bool Reserve(int newCapacity) {
        if (newCapacity < count || newCapacity < 0) return false;
        T** fresh = nullptr;
        if (newCapacity > 0) {
            fresh = static_cast<T**>(std::malloc(sizeof(T*) * static_cast<size_t>(newCapacity)));
            if (!fresh) return false;
            if (count) std::memcpy(fresh, items, sizeof(T*) * static_cast<size_t>(count));
        }
        std::free(items);
        items = fresh;
        capacity = newCapacity;
        return true;
    }

    int capacity = 0;
    int count = 0;
    T** items = nullptr;
};
