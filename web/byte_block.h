#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RUVO_BYTE_BLOCK_SSE2 1
#else
#include <cstring>
#endif

/// Sixteen bytes tested side by side, for the scans of the request filter that run on every request (the end of a
/// URL's authority, the dots of a host). Uses SSE2, which every x86-64 processor has; elsewhere a plain loop gives
/// the same answers. The caller guarantees that 16 bytes can be read at the address.
class ByteBlock {
public:
    static constexpr size_t kSize = 16;

    explicit ByteBlock(const char* p) {
#ifdef RUVO_BYTE_BLOCK_SSE2
        m_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
#else
        std::memcpy(m_bytes, p, kSize);
#endif
    }

    /// Bit i is set when byte i equals c.
    uint32_t equal(char c) const {
#ifdef RUVO_BYTE_BLOCK_SSE2
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m_bytes, _mm_set1_epi8(c))));
#else
        uint32_t mask = 0;
        for (size_t i = 0; i < kSize; ++i)
            mask |= uint32_t(m_bytes[i] == c) << i;
        return mask;
#endif
    }

    /// Writes the 16 bytes to out with A-Z lowered; every other byte is kept.
    void storeLowerCase(char* out) const {
#ifdef RUVO_BYTE_BLOCK_SSE2
        // Signed compares: bytes from 0x80 up count as negative and so fall outside A-Z.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(m_bytes, _mm_set1_epi8('A' - 1)),
                                            _mm_cmplt_epi8(m_bytes, _mm_set1_epi8('Z' + 1)));
        const __m128i lowered = _mm_add_epi8(m_bytes, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lowered);
#else
        for (size_t i = 0; i < kSize; ++i)
            out[i] = m_bytes[i] >= 'A' && m_bytes[i] <= 'Z' ? char(m_bytes[i] + ('a' - 'A')) : m_bytes[i];
#endif
    }

private:
#ifdef RUVO_BYTE_BLOCK_SSE2
    __m128i m_bytes;
#else
    char m_bytes[kSize];
#endif
};

/// The mask of the first n bits (n at most 16).
inline uint32_t lowBits(size_t n) {
    return (uint32_t(1) << n) - 1;
}
