#pragma once

#include <cstddef>

/// Holder of one secret of at most 64 bytes on its own memory page: locked into RAM, left out of core dumps and
/// wiped before release. A buffer whose page could not be allocated refuses every assignment.
class SecureBuffer {
public:
    static constexpr std::size_t kMaxSize = 64;

    SecureBuffer();
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    [[nodiscard]] bool assign(const void* source, std::size_t length);
    /// Wipes and returns the page for the caller to fill with `length` bytes; null when that cannot be held.
    unsigned char* reserve(std::size_t length);
    void clear();

    const unsigned char* data() const { return m_page; }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool isLocked() const { return m_locked; }

private:
    void wipeUsed();

    unsigned char* m_page = nullptr;
    std::size_t m_pageSize = 0;
    std::size_t m_size = 0;
    bool m_locked = false;
};
