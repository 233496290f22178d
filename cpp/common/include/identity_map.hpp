// A flat hash map keyed by object identity (the address), for records that
// must stay plain: all zero bytes are a valid empty map, no member has a
// constructor or destructor, and the storage comes from the interpreter's
// allocator, so the leak job counts it. The owner calls release_storage()
// when it is done with the map.
//
// Open addressing with linear probing over a power-of-two table, at most
// half full; erasure shifts the following entries back, so there are no
// tombstones. No operation runs interpreter code, and only insertion
// allocates; a pointer into the table is valid until the next insertion or
// erasure.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quandrel {

template <typename Value>
struct IdentityMap {
    static_assert(std::is_trivially_copyable_v<Value>);

    struct Entry {
        PyObject* key;  // nullptr: an empty slot
        Value value;
    };
    using iterator = Entry*;

    Entry* slots;
    size_t mask;  // capacity - 1; capacity 0 while nothing was ever stored
    size_t count;

    bool empty() const noexcept { return count == 0; }

    // Iteration visits the occupied slots; see next().
    iterator end() const noexcept { return nullptr; }
    iterator begin() const noexcept { return next(slots == nullptr ? nullptr : slots - 1); }
    iterator next(iterator it) const noexcept {
        if (slots == nullptr) {
            return nullptr;
        }
        for (Entry* last = slots + mask; it != last;) {
            if ((++it)->key != nullptr) {
                return it;
            }
        }
        return nullptr;
    }

    iterator find(PyObject* key) const noexcept {
        if (count == 0) {
            return end();
        }
        for (size_t i = home(key);; i = (i + 1) & mask) {
            if (slots[i].key == key) {
                return &slots[i];
            }
            if (slots[i].key == nullptr) {
                return end();
            }
        }
    }

    // The value of `key`, inserted zero-filled when absent; nullptr with
    // MemoryError set when the table could not grow.
    Value* operator[](PyObject* key) noexcept {
        if (iterator found = find(key); found != end()) {
            return &found->value;
        }
        if ((count + 1) * 2 > capacity() && !grow()) {
            return nullptr;
        }
        Entry* slot = place(key);
        slot->value = Value{};
        ++count;
        return &slot->value;
    }

    void erase(iterator it) noexcept {
        // Backward shift: pull each following entry of the run into the
        // hole when its home does not lie between the hole and itself.
        size_t hole = static_cast<size_t>(it - slots);
        for (size_t i = (hole + 1) & mask; slots[i].key != nullptr; i = (i + 1) & mask) {
            size_t want = home(slots[i].key);
            if (((i - want) & mask) >= ((i - hole) & mask)) {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole].key = nullptr;
        --count;
    }

    bool erase(PyObject* key) noexcept {
        iterator found = find(key);
        if (found == end()) {
            return false;
        }
        erase(found);
        return true;
    }

    // Hands the whole table over to the caller's map, leaving this one
    // empty: the owner can then release the entries while code run by those
    // releases uses this map afresh.
    void move_to(IdentityMap& other) noexcept {
        other = *this;
        slots = nullptr;
        mask = 0;
        count = 0;
    }

    void release_storage() noexcept {
        PyMem_Free(slots);
        slots = nullptr;
        mask = 0;
        count = 0;
    }

private:
    size_t capacity() const noexcept { return slots == nullptr ? 0 : mask + 1; }

    // Objects are at least 16-byte aligned: drop the low bits, then spread
    // the rest over the table with a Fibonacci multiply.
    size_t home(PyObject* key) const noexcept {
        auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key) >> 4);
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    Entry* place(PyObject* key) noexcept {
        size_t i = home(key);
        while (slots[i].key != nullptr) {
            i = (i + 1) & mask;
        }
        slots[i].key = key;
        return &slots[i];
    }

    bool grow() noexcept {
        size_t capacity = slots == nullptr ? 8 : (mask + 1) * 2;
        if (capacity > PY_SSIZE_T_MAX / sizeof(Entry)) {
            PyErr_NoMemory();
            return false;
        }
        auto* fresh = static_cast<Entry*>(PyMem_Calloc(capacity, sizeof(Entry)));
        if (fresh == nullptr) {
            PyErr_NoMemory();
            return false;
        }
        Entry* old = slots;
        size_t old_capacity = slots == nullptr ? 0 : mask + 1;
        slots = fresh;
        mask = capacity - 1;
        for (size_t i = 0; i < old_capacity; ++i) {
            if (old[i].key != nullptr) {
                place(old[i].key)->value = old[i].value;
            }
        }
        PyMem_Free(old);
        return true;
    }
};

}  // namespace quandrel
