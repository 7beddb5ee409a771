/*
 * Produces random identifiers, digests, password hashes and part tags with OpenSSL and ISA-L. The
 * hex-returning functions share toHex, whereas randomBytes and pbkdf2 return raw bytes. A failure
 * reported by OpenSSL becomes a std::runtime_error, so callers never receive a half-made result.
 */
#include "crypto.h"

#include <cstdio>
#include <isa-l/crc64.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace crypto {

std::string randomBytes(std::size_t bytes) {
    std::string out(bytes, '\0');
    // Without this check a failure would hand out the zero-filled buffer as random data.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps the index within 0 to 15 for bytes above 127: 0xA7 gives digits[10]
    // and digits[7], "a7".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    return toHex(randomBytes(bytes));
}

std::string sha256Hex(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The buffer fits the largest digest; len comes back as 32 for SHA-256, giving 64 hex digits.
    if (EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("digest failed");
    return toHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len))
        throw std::runtime_error("HMAC failed");
    return toHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
    // The length of this string also sets how many bytes are derived.
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

bool equalsConstantTime(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the lengths must match first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void PartTag::update(const char* data, std::size_t size) {
    // The previous result seeds the next call, so "ab" followed by "c" gives the same tag as
    // "abc".
    m_crc = crc64_ecma_refl(m_crc, reinterpret_cast<const unsigned char*>(data), size);
}

std::string PartTag::hex() const {
    // 16 digits and the terminator; shorter values get leading zeros.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(m_crc));
    return out;
}

} // namespace crypto
