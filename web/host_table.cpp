#include "web/host_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

uint32_t HostHash::of(std::string_view name) {
    uint64_t h = kSeed;
    for (size_t i = name.size(); i-- > 0;)
        h = step(h, static_cast<unsigned char>(name[i]));
    return finish(h);
}

HostSuffixes::HostSuffixes(std::string_view host) : m_host(host), m_items(m_inline) {
    // Upper bound of suffixes: one per "." plus the whole host.
    size_t bound = 1;
    for (char c : host)
        bound += c == '.';
    if (bound > kInline) {
        m_heap.resize(bound);
        m_items = m_heap.data();
    }
    uint64_t h = HostHash::kSeed;
    for (size_t i = host.size(); i-- > 0;) {
        h = HostHash::step(h, static_cast<unsigned char>(host[i]));
        if (i == 0 || host[i - 1] == '.')
            m_items[m_count++] = Item{static_cast<uint32_t>(i), HostHash::finish(h)};
    }
}

void HostTable::reserve(size_t n) {
    const size_t wanted = std::bit_ceil(std::max<size_t>(16, n * 2));
    if (wanted > m_slots.size())
        grow(wanted);
}

void HostTable::clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_keys.clear();
    m_keys.shrink_to_fit();
    m_size = 0;
    m_mask = 0;
}

void HostTable::grow(size_t capacity) {
    std::vector<Entry> old;
    old.swap(m_slots);
    m_slots.assign(capacity, Entry{});
    m_mask = capacity - 1;
    for (const Entry& e : old) {
        if (!e.keyLength)
            continue;
        size_t i = e.hash & m_mask;
        while (m_slots[i].keyLength)
            i = (i + 1) & m_mask;
        m_slots[i] = e;
    }
}

HostTable::Entry* HostTable::insert(std::string_view key, bool* created) {
    if (created)
        *created = false;
    if (key.empty() || key.size() > 0xFFFF)
        return nullptr;
    if ((m_size + 1) * 2 > m_slots.size())
        grow(std::max<size_t>(16, m_slots.size() * 2));
    const uint32_t hash = HostHash::of(key);
    size_t i = hash & m_mask;
    while (m_slots[i].keyLength) {
        Entry& e = m_slots[i];
        if (e.hash == hash && keyOf(e) == key)
            return &e;
        i = (i + 1) & m_mask;
    }
    Entry& e = m_slots[i];
    e.hash = hash;
    e.keyOffset = static_cast<uint32_t>(m_keys.size());
    e.keyLength = static_cast<uint16_t>(key.size());
    e.small = 0;
    e.value = 0;
    m_keys.append(key);
    ++m_size;
    if (created)
        *created = true;
    return &e;
}

const HostTable::Entry* HostTable::find(std::string_view key, uint32_t hash) const {
    if (m_size == 0)
        return nullptr;
    size_t i = hash & m_mask;
    const char* keys = m_keys.data();
    while (m_slots[i].keyLength) {
        const Entry& e = m_slots[i];
        if (e.hash == hash && e.keyLength == key.size() && std::memcmp(keys + e.keyOffset, key.data(), key.size()) == 0)
            return &e;
        i = (i + 1) & m_mask;
    }
    return nullptr;
}
