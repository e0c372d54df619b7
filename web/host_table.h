#pragma once

#include "web/byte_block.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

/// Host-name hashes computed from the last byte towards the first, eight bytes at a time: one backward pass over a
/// host yields the hash of every label suffix (a.b.example.com, b.example.com, example.com, com), because the whole
/// words at the end of a name are shared by all its longer suffixes. Only the 1 to 7 bytes left at the front of each
/// suffix are mixed in on their own.
namespace HostHash {
inline constexpr uint64_t kSeed = 0x9e3779b97f4a7c15ULL;
inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
/// 1 to 7 bytes as one value; for a given length every string gives a different value.
inline uint64_t loadSmall(const char* p, size_t n) {
    if (n >= 4) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, p, sizeof head);
        std::memcpy(&tail, p + n - 4, sizeof tail);
        return uint64_t(head) << 32 | tail;
    }
    return uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 | uint8_t(p[n - 1]);
}
inline uint64_t mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    return h ^ (h >> 32);
}
inline uint32_t finish(uint64_t h, size_t length) {
    h ^= length;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}
uint32_t of(std::string_view name);
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}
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
    std::string_view at(int i) const { return m_host.substr(m_items[i].start); }
    uint32_t hash(int i) const { return m_items[i].hash; }

private:
    struct Item {
        uint32_t start;
        uint32_t hash;
    };
    void addStart(size_t start) {
        if (start < m_host.size())
            m_items[m_count++].start = static_cast<uint32_t>(start);
    }

    static constexpr int kInline = 64;
    std::string_view m_host;
    int m_count = 0;
    Item* m_items;
    Item m_inline[kInline];
    std::vector<Item> m_heap; // only for hosts with more labels than fit inline
};

/// An open-addressing hash table keyed by host name (exact bytes), with a 16-bit and a 32-bit value per key.
///
/// Laid out for a table of about 100,000 hosts that is mostly out of the processor's cache: beside the slots runs
/// one tag byte per slot (7 bits of the hash). Most look-ups are for names that are not in the table and read only
/// the tag bytes, a small array that stays cached; a name that is there costs one slot, which holds the key itself
/// when it is short (most are), so that comparing it reads no further memory. Longer keys go to one arena.
class HostTable {
public:
    static constexpr size_t kInlineKey = 20;
    struct Entry {
        uint32_t hash;
        uint32_t value;
        uint16_t small;
        uint16_t keyLength;   // 0 marks a free slot
        char key[kInlineKey]; // the key when it fits, else the arena offset of it (4 bytes)
    };

    /// Sizes the table for n keys without further growth.
    void reserve(size_t n);
    /// The entry of key, created with both values 0 when new (created set to true). Null for an empty key or one
    /// longer than 65535 bytes, which no host can be.
    Entry* insert(std::string_view key, bool* created = nullptr);
    const Entry* find(std::string_view key, uint32_t hash) const {
        // Inline: the filter calls this for every label of every request.
        if (m_size == 0)
            return nullptr;
        const char tag = static_cast<char>(tagOf(hash));
        for (size_t group = hash & m_mask;; group = (group + ByteBlock::kSize) & m_mask) {
            // Sixteen tags at once: the candidates are the equal tags before the first free slot.
            const ByteBlock tags(reinterpret_cast<const char*>(m_tags.data()) + group);
            const uint32_t freeSlots = tags.equal(0);
            uint32_t candidates = tags.equal(tag);
            if (freeSlots)
                candidates &= lowBits(size_t(std::countr_zero(freeSlots)));
            for (; candidates; candidates &= candidates - 1) {
                const Entry& e = m_slots[(group + size_t(std::countr_zero(candidates))) & m_mask];
                if (e.hash == hash && e.keyLength == key.size() && std::memcmp(keyData(e), key.data(), key.size()) == 0)
                    return &e;
            }
            if (freeSlots)
                return nullptr;
        }
    }
    const Entry* find(std::string_view key) const { return find(key, HostHash::of(key)); }
    bool contains(std::string_view key, uint32_t hash) const { return find(key, hash) != nullptr; }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// Asks the processor to fetch the tags and the first slot that find() with this hash reads, so that the
    /// look-ups of several names wait for memory side by side rather than one after the other.
    void prefetch(uint32_t hash) const {
        if (m_size == 0)
            return;
        HostHash::prefetch(m_tags.data() + (hash & m_mask));
        HostHash::prefetch(m_slots.data() + (hash & m_mask));
    }

    /// The key of an entry; valid until the next insert.
    std::string_view keyOf(const Entry& e) const { return std::string_view(keyData(e), e.keyLength); }
    size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();
    /// Heap bytes held (slots, tags and key arena).
    size_t memoryBytes() const {
        return m_slots.capacity() * sizeof(Entry) + m_tags.capacity() + m_longKeys.capacity();
    }

    template <typename F> void forEach(F f) const {
        for (const Entry& e : m_slots)
            if (e.keyLength)
                f(keyOf(e), e);
    }

private:
    // The slot index uses the low bits of the hash, the tag the top seven; the high bit marks a used slot.
    static uint8_t tagOf(uint32_t hash) { return static_cast<uint8_t>(0x80 | (hash >> 25)); }
    void setTag(size_t slot, uint8_t tag) {
        m_tags[slot] = tag;
        if (slot < ByteBlock::kSize - 1)
            m_tags[m_slots.size() + slot] = tag;
    }
    const char* keyData(const Entry& e) const {
        if (e.keyLength <= kInlineKey)
            return e.key;
        uint32_t offset;
        std::memcpy(&offset, e.key, sizeof offset);
        return m_longKeys.data() + offset;
    }
    void grow(size_t capacity);

    std::vector<Entry> m_slots;
    // 0: free slot. The first 15 tags are repeated after the last, so that 16 tags can be read from any slot.
    std::vector<uint8_t> m_tags;
    std::string m_longKeys;
    size_t m_size = 0;
    size_t m_mask = 0;
};

/// A set of host names; membership is exact byte equality.
using HostSet = HostTable;
