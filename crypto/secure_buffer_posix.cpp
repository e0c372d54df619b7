/*
 * Backs each SecureBuffer with one anonymous private page, mapped at construction and locked and
 * kept out of core dumps where the system allows. The page is wiped with OPENSSL_cleanse on every
 * reassignment and at destruction, then unlocked and unmapped.
 */
#include "crypto/secure_buffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

SecureBuffer::SecureBuffer() {
    const long reported = ::sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf reports no page size.
    m_pageSize = reported > 0 ? static_cast<std::size_t>(reported) : 4096;
    void* page = ::mmap(nullptr, m_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // When mapping fails, m_page stays null, and assign and reserve then fail.
    if (page == MAP_FAILED)
        return;
    m_page = static_cast<unsigned char*>(page);
    // Kept out of swap and out of core dumps; a failed lock still leaves a usable buffer.
    m_locked = ::mlock(m_page, m_pageSize) == 0;
    (void)::madvise(m_page, m_pageSize, MADV_DONTDUMP);
}

SecureBuffer::~SecureBuffer() {
    if (!m_page)
        return;
    OPENSSL_cleanse(m_page, m_pageSize);
    if (m_locked)
        ::munlock(m_page, m_pageSize);
    ::munmap(m_page, m_pageSize);
}

void SecureBuffer::wipeUsed() {
    // Wipes the first kMaxSize bytes whatever m_size is, since no write ever reaches past them.
    if (m_page)
        OPENSSL_cleanse(m_page, kMaxSize);
    m_size = 0;
}

bool SecureBuffer::assign(const void* source, std::size_t length) {
    // Wiping comes first, so a refused assignment still leaves the buffer empty.
    wipeUsed();
    if (!m_page || length > kMaxSize || (length > 0 && !source))
        return false;
    if (length > 0)
        std::memcpy(m_page, source, length);
    m_size = length;
    return true;
}

unsigned char* SecureBuffer::reserve(std::size_t length) {
    wipeUsed();
    if (!m_page || length > kMaxSize)
        return nullptr;
    m_size = length;
    return m_page;
}

void SecureBuffer::clear() {
    wipeUsed();
}
