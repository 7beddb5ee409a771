#include "zip_codec.h"

#include "zip_errors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zlib.h>

namespace zip_codec {

namespace {

// Work is done in slices that stay in the CPU cache between the passes over them (MAC and
// decryption; inflate and CRC).
constexpr qint64 kSlice = 256 * 1024;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

[[noreturn]] void cryptoFailure() {
    throw ZipException(damagedEntryText());
}

// Keystream of WinZip's AES-CTR: the counter is a little-endian 128-bit number that starts
// at 1 for the first block. OpenSSL's CTR mode counts big-endian, so the counter blocks are
// laid out here and encrypted in bulk with ECB.
class AesCtr {
public:
    AesCtr(const unsigned char* key, int keyLength)
        : m_ctx(EVP_CIPHER_CTX_new()), m_counters(new unsigned char[kBlocks * 16]),
          m_stream(new unsigned char[kBlocks * 16]) {
        const EVP_CIPHER* cipher = keyLength == 16   ? EVP_aes_128_ecb()
                                   : keyLength == 24 ? EVP_aes_192_ecb()
                                                     : EVP_aes_256_ecb();
        if (!m_ctx || EVP_EncryptInit_ex(m_ctx.get(), cipher, nullptr, key, nullptr) != 1)
            cryptoFailure();
        EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0);
    }

    // XORs the keystream into `n` bytes; n is a multiple of 16 except for the last call.
    void apply(unsigned char* data, qint64 n) {
        while (n > 0) {
            const qint64 blocks = std::min<qint64>((n + 15) / 16, kBlocks);
            for (qint64 b = 0; b < blocks; ++b) {
                if (++m_low == 0) ++m_high;
                unsigned char* c = m_counters.get() + b * 16;
                for (int i = 0; i < 8; ++i) {
                    c[i] = static_cast<unsigned char>(m_low >> (8 * i));
                    c[8 + i] = static_cast<unsigned char>(m_high >> (8 * i));
                }
            }
            int outLength = 0;
            if (EVP_EncryptUpdate(m_ctx.get(), m_stream.get(), &outLength, m_counters.get(),
                                  static_cast<int>(blocks * 16)) != 1)
                cryptoFailure();
            const qint64 take = std::min<qint64>(n, blocks * 16);
            for (qint64 i = 0; i < take; ++i)
                data[i] ^= m_stream[i];
            data += take;
            n -= take;
        }
    }

private:
    static constexpr qint64 kBlocks = 4096;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> m_ctx;
    quint64 m_low = 0;
    quint64 m_high = 0;
    std::unique_ptr<unsigned char[]> m_counters;
    std::unique_ptr<unsigned char[]> m_stream;
};

class HmacSha1 {
public:
    HmacSha1(const unsigned char* key, size_t keyLength) {
        m_mac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        if (!m_mac) cryptoFailure();
        m_ctx.reset(EVP_MAC_CTX_new(m_mac.get()));
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!m_ctx || EVP_MAC_init(m_ctx.get(), key, keyLength, params) != 1) cryptoFailure();
    }
    void update(const unsigned char* data, qint64 n) {
        if (EVP_MAC_update(m_ctx.get(), data, static_cast<size_t>(n)) != 1) cryptoFailure();
    }
    std::array<unsigned char, 20> final() {
        std::array<unsigned char, 20> out{};
        size_t length = 0;
        if (EVP_MAC_final(m_ctx.get(), out.data(), &length, out.size()) != 1 || length != 20)
            cryptoFailure();
        return out;
    }

private:
    std::unique_ptr<EVP_MAC, MacFree> m_mac;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> m_ctx;
};

} // namespace

QString damagedEntryText() {
    return QStringLiteral("Damaged file inside the ZIP");
}
QString tooBigText() {
    return QStringLiteral("This file is too big to open inside the ZIP");
}

const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint32 crc32(QByteArrayView bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    qint64 left = bytes.size();
    while (left > 0) {
        const auto n = static_cast<uInt>(std::min<qint64>(left, 1 << 30));
        crc = ::crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return static_cast<quint32>(crc);
}

void zipCryptoInPlace(const ZipEntry& entry, QByteArray& data, QByteArrayView password) {
    if (data.size() < 12) throw ZipException(damagedEntryText());
    const std::array<quint32, 256>& table = crcTable();
    quint32 k0 = 0x12345678u;
    quint32 k1 = 0x23456789u;
    quint32 k2 = 0x34567890u;
    const auto update = [&](quint8 b) {
        k0 = (k0 >> 8) ^ table[(k0 ^ b) & 0xFF];
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
    };
    for (const char c : password)
        update(static_cast<quint8>(c));

    auto* d = reinterpret_cast<quint8*>(data.data());
    const qint64 n = data.size();
    for (qint64 i = 0; i < n; ++i) {
        const quint32 t = (k2 | 2) & 0xFFFF;
        const auto plain = static_cast<quint8>(d[i] ^ ((t * (t ^ 1)) >> 8));
        d[i] = plain;
        update(plain);
    }
    const quint8 check = (entry.flags & 0x8) ? static_cast<quint8>(entry.dosTime >> 8)
                                             : static_cast<quint8>(entry.crc >> 24);
    if (d[11] != check) throw WrongPassword();
}

std::pair<qint64, qint64> aesInPlace(const ZipEntry& entry, QByteArray& data,
                                     QByteArrayView password) {
    const int strength = std::clamp(entry.aesStrength, 1, 3);
    const int keyLength = 8 + 8 * strength;
    const int saltLength = keyLength / 2;
    const qint64 n = data.size();
    if (n < saltLength + 12) throw ZipException(damagedEntryText());

    auto* d = reinterpret_cast<unsigned char*>(data.data());
    std::array<unsigned char, 2 * 32 + 2> derived{};
    const int derivedLength = 2 * keyLength + 2;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), d, saltLength,
                               1000, derivedLength, derived.data()) != 1)
        cryptoFailure();
    if (derived[2 * keyLength] != d[saltLength] || derived[2 * keyLength + 1] != d[saltLength + 1])
        throw WrongPassword();

    const qint64 begin = saltLength + 2;
    const qint64 end = n - 10;
    HmacSha1 mac(derived.data() + keyLength, static_cast<size_t>(keyLength));
    AesCtr ctr(derived.data(), keyLength);
    // The code authenticates the ciphertext: each slice goes through the MAC before it is
    // decrypted over itself. A mismatch found at the end discards the whole result.
    for (qint64 p = begin; p < end; p += kSlice) {
        const qint64 len = std::min(kSlice, end - p);
        mac.update(d + p, len);
        ctr.apply(d + p, len);
    }
    const std::array<unsigned char, 20> code = mac.final();
    if (CRYPTO_memcmp(code.data(), d + end, 10) != 0) throw WrongPassword();
    return {begin, end};
}

Inflate inflateRaw(QByteArrayView in, qint64 sizeHint, QByteArray& out, quint32& crc) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return Inflate::Damaged;
    const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);

    // The output can never exceed 1032 times the input (DEFLATE's best ratio), so a huge
    // declared size in a damaged directory cannot make this allocate more than needed.
    constexpr qint64 kLimit = kMaxEntrySize + 1; // one byte over tells "too big" from "exactly"
    const qint64 bound = std::min(in.size() * 1032 + 1024, kLimit);
    qint64 capacity = std::clamp<qint64>(sizeHint + 64, 64, bound);
    out.resize(capacity);

    uLong sum = ::crc32(0L, Z_NULL, 0);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size()); // at most 256 MiB: fits
    qint64 produced = 0;
    for (;;) {
        if (produced == capacity) {
            if (capacity >= kLimit) return Inflate::TooBig;
            capacity = std::min(std::max<qint64>(capacity * 2, 64 * 1024), kLimit);
            out.resize(capacity);
        }
        auto* slice = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.next_out = slice;
        zs.avail_out = static_cast<uInt>(std::min(capacity - produced, kSlice));
        const uInt before = zs.avail_out;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const uInt made = before - zs.avail_out;
        sum = ::crc32(sum, slice, made);
        produced += made;
        if (produced > kMaxEntrySize) return Inflate::TooBig;
        if (ret == Z_STREAM_END) break;
        if (ret == Z_OK) continue;
        // No progress possible: with output room left, the input ended before the stream did.
        if (ret == Z_BUF_ERROR && zs.avail_out == 0) continue;
        return Inflate::Damaged;
    }
    out.truncate(produced);
    crc = static_cast<quint32>(sum);
    return Inflate::Ok;
}

void checkReadable(const ZipEntry& entry, const std::optional<QString>& password) {
    if (entry.method != 0 && entry.method != 8)
        throw ZipException(QStringLiteral("This file uses a compression type the app can't open"));
    if (entry.size < 0 || entry.size > kMaxEntrySize || entry.compressedSize < 0 ||
        entry.compressedSize > kMaxEntrySize)
        throw ZipException(tooBigText());
    if (entry.encrypted() && (!password || password->isEmpty())) throw WrongPassword();
}

QByteArray decode(const ZipEntry& entry, QByteArray data, const std::optional<QString>& password) {
    const bool encrypted = entry.encrypted();
    qint64 begin = 0;
    qint64 end = data.size();
    if (encrypted) {
        const QByteArray secret = password.value_or(QString()).toUtf8();
        if (entry.aesStrength < 1) {
            zipCryptoInPlace(entry, data, secret);
            begin = 12;
        } else {
            std::tie(begin, end) = aesInPlace(entry, data, secret);
        }
    }
    const auto damaged = [encrypted]() -> void {
        if (encrypted) throw WrongPassword();
        throw ZipException(damagedEntryText());
    };

    QByteArray result;
    quint32 crc = 0;
    if (entry.method == 8) {
        const QByteArrayView stored(data.constData() + begin, end - begin);
        switch (inflateRaw(stored, entry.size, result, crc)) {
        case Inflate::Ok:
            break;
        case Inflate::TooBig:
            throw ZipException(tooBigText());
        case Inflate::Damaged:
            damaged();
        }
    } else {
        // Stored: the plain bytes are the result; drop the crypto framing without a copy.
        if (begin > 0)
            std::memmove(data.data(), data.constData() + begin, static_cast<size_t>(end - begin));
        data.truncate(end - begin);
        result = std::move(data);
        crc = crc32(result);
    }
    if (entry.crc != 0 && crc != entry.crc) damaged();
    return result;
}

} // namespace zip_codec
