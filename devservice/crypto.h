#pragma once

#include <cstddef>
#include <cstdint>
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

// The tag of a stored part: the CRC-64 of its bytes (ECMA-182, reflected, as ISA-L computes
// it), taken as they arrive, in 16 hex digits. It names the bytes, so that a part sent again
// with other bytes gets another tag, at a cost the host hardly notices: a SHA-256 took a sixth
// of the speed of an upload from a client on the same machine. Nothing relies on a tag being
// hard to forge: it only ever goes back to the uploader it was given to.
class PartTag {
public:
    void update(const char* data, std::size_t size);
    [[nodiscard]] std::string hex() const;

private:
    std::uint64_t m_crc = 0;
};

} // namespace crypto
