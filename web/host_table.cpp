#include "web/host_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

uint32_t HostHash::of(std::string_view name) {
    // The same walk as HostSuffixes for its longest suffix.
    const char* p = name.data();
    size_t covered = name.size();
    uint64_t h = kSeed;
    for (; covered >= 8; covered -= 8)
        h = mix(h, load8(p + covered - 8));
    if (covered)
        h = mix(h, loadSmall(p, covered));
    return finish(h, name.size());
}

HostSuffixes::HostSuffixes(std::string_view host) : m_host(host), m_items(m_inline) {
    const char* p = host.data();
    const size_t n = host.size();
    if (n == 0)
        return;
    // There are at most as many suffixes as bytes, so only a long host can need more than the inline items.
    if (n > kInline) {
        size_t bound = 1;
        for (char c : host)
            bound += c == '.';
        if (bound > kInline) {
            m_heap.resize(bound);
            m_items = m_heap.data();
        }
    }
    // Where the suffixes start, front to back: the host itself and the byte after every ".".
    m_items[m_count++].start = 0;
    size_t i = 0;
    for (; n - i >= ByteBlock::kSize; i += ByteBlock::kSize) {
        for (uint32_t dots = ByteBlock(p + i).equal('.'); dots; dots &= dots - 1)
            addStart(i + size_t(std::countr_zero(dots)) + 1);
    }
    for (; i < n; ++i) {
        if (p[i] == '.')
            addStart(i + 1);
    }
    // Their hashes, back to front, sharing the whole words at the end.
    uint64_t h = HostHash::kSeed;
    size_t covered = n; // bytes [covered, n) are mixed into h
    for (int k = m_count - 1; k >= 0; --k) {
        const size_t start = m_items[k].start;
        for (; covered >= start + 8; covered -= 8)
            h = HostHash::mix(h, HostHash::load8(p + covered - 8));
        const uint64_t suffix = covered > start ? HostHash::mix(h, HostHash::loadSmall(p + start, covered - start)) : h;
        m_items[k].hash = HostHash::finish(suffix, n - start);
    }
}

void HostTable::reserve(size_t n) {
    // At most three slots in four are used: the tag bytes keep the longer probe runs cheap.
    const size_t wanted = std::bit_ceil(std::max<size_t>(16, n + n / 3 + 1));
    if (wanted > m_slots.size())
        grow(wanted);
}

void HostTable::clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_tags.clear();
    m_tags.shrink_to_fit();
    m_longKeys.clear();
    m_longKeys.shrink_to_fit();
    m_size = 0;
    m_mask = 0;
}

void HostTable::grow(size_t capacity) {
    std::vector<Entry> old;
    old.swap(m_slots);
    m_slots.assign(capacity, Entry{});
    m_tags.assign(capacity + ByteBlock::kSize - 1, 0);
    m_mask = capacity - 1;
    for (const Entry& e : old) {
        if (!e.keyLength)
            continue;
        size_t i = e.hash & m_mask;
        while (m_tags[i])
            i = (i + 1) & m_mask;
        m_slots[i] = e;
        setTag(i, tagOf(e.hash));
    }
}

HostTable::Entry* HostTable::insert(std::string_view key, bool* created) {
    if (created)
        *created = false;
    if (key.empty() || key.size() > 0xFFFF)
        return nullptr;
    const uint32_t hash = HostHash::of(key);
    if (const Entry* existing = find(key, hash))
        return const_cast<Entry*>(existing);
    if ((m_size + 1) * 4 > m_slots.size() * 3)
        grow(std::max<size_t>(16, m_slots.size() * 2));
    size_t i = hash & m_mask;
    while (m_tags[i])
        i = (i + 1) & m_mask;
    Entry& e = m_slots[i];
    setTag(i, tagOf(hash));
    e.hash = hash;
    e.keyLength = static_cast<uint16_t>(key.size());
    e.small = 0;
    e.value = 0;
    if (key.size() <= kInlineKey) {
        std::memcpy(e.key, key.data(), key.size());
    } else {
        const auto offset = static_cast<uint32_t>(m_longKeys.size());
        std::memcpy(e.key, &offset, sizeof offset);
        m_longKeys.append(key);
    }
    ++m_size;
    if (created)
        *created = true;
    return &e;
}
