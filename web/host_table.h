#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Host-name hashes computed from the last byte towards the first: one backward pass over a host yields the hash
/// of every label suffix (a.b.example.com, b.example.com, example.com, com) without hashing any byte twice.
namespace HostHash {
inline constexpr uint64_t kSeed = 0xcbf29ce484222325ULL;
inline uint64_t step(uint64_t h, unsigned char c) {
    return (h ^ c) * 0x100000001b3ULL;
}
inline uint32_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}
uint32_t of(std::string_view name);
} // namespace HostHash

/// The label suffixes of a host with their hashes, longest first: the whole host, then the text after each ".".
/// Empty suffixes (a trailing ".") are left out.
class HostSuffixes {
public:
    explicit HostSuffixes(std::string_view host);
    HostSuffixes(const HostSuffixes&) = delete;
    HostSuffixes& operator=(const HostSuffixes&) = delete;

    int count() const { return m_count; }
    /// Suffix i (0 = the whole host) and its hash.
    std::string_view at(int i) const { return m_host.substr(m_items[m_count - 1 - i].start); }
    uint32_t hash(int i) const { return m_items[m_count - 1 - i].hash; }

private:
    struct Item {
        uint32_t start;
        uint32_t hash;
    };
    static constexpr int kInline = 64;
    std::string_view m_host;
    int m_count = 0;
    Item* m_items;
    Item m_inline[kInline];
    std::vector<Item> m_heap; // only for hosts with more labels than fit inline
};

/// An open-addressing hash table keyed by host name (exact bytes), with a 16-bit and a 32-bit value per key. Keys
/// are copied into one arena, so the table is a handful of flat allocations however many hosts it holds.
class HostTable {
public:
    struct Entry {
        uint32_t hash;
        uint32_t keyOffset;
        uint16_t keyLength; // 0 marks a free slot
        uint16_t small;
        uint32_t value;
    };

    /// Sizes the table for n keys without further growth.
    void reserve(size_t n);
    /// The entry of key, created with both values 0 when new (created set to true). Null for an empty key or one
    /// longer than 65535 bytes, which no host can be.
    Entry* insert(std::string_view key, bool* created = nullptr);
    const Entry* find(std::string_view key, uint32_t hash) const;
    const Entry* find(std::string_view key) const { return find(key, HostHash::of(key)); }
    bool contains(std::string_view key, uint32_t hash) const { return find(key, hash) != nullptr; }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::string_view keyOf(const Entry& e) const { return std::string_view(m_keys).substr(e.keyOffset, e.keyLength); }
    size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();
    /// Heap bytes held (slots and key arena).
    size_t memoryBytes() const { return m_slots.capacity() * sizeof(Entry) + m_keys.capacity(); }

    template <typename F> void forEach(F f) const {
        for (const Entry& e : m_slots)
            if (e.keyLength)
                f(keyOf(e), e);
    }

private:
    void grow(size_t capacity);

    std::vector<Entry> m_slots;
    std::string m_keys;
    size_t m_size = 0;
    size_t m_mask = 0;
};

/// A set of host names; membership is exact byte equality.
using HostSet = HostTable;
