#pragma once

#include <cstddef>
#include <openssl/evp.h>
#include <string>
#include <string_view>

// Small wrappers over OpenSSL for what the service needs: random identifiers, digests,
// signed addresses and password hashing. Kept in one place so that no handler builds its
// own cryptography.
namespace crypto {

// `bytes` random bytes from the OS generator, as lower-case hex.
[[nodiscard]] std::string randomHex(std::size_t bytes);
[[nodiscard]] std::string randomBytes(std::size_t bytes);
[[nodiscard]] std::string toHex(std::string_view bytes);
[[nodiscard]] std::string sha256Hex(std::string_view data);
[[nodiscard]] std::string hmacSha256Hex(std::string_view key, std::string_view data);
// PBKDF2-HMAC-SHA256 with `iterations` rounds, 32 bytes of output (raw).
[[nodiscard]] std::string pbkdf2(std::string_view password, std::string_view salt, int iterations);
// Comparison whose time does not depend on where the texts differ.
[[nodiscard]] bool equalsConstantTime(std::string_view a, std::string_view b);

// An incremental SHA-256 of data that arrives in pieces.
class Digest {
public:
    Digest();
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void update(const char* data, std::size_t size);
    [[nodiscard]] std::string hex();

private:
    EVP_MD_CTX* m_ctx;
};

} // namespace crypto
