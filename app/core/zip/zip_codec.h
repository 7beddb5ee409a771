#pragma once

#include "zip_entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

// What happens to an entry's stored bytes once they are fetched: traditional PKWARE
// decryption, WinZip AES authentication and decryption, raw inflate and the CRC-32 check.
// Pure and synchronous so that the fuzzer and the unit tests reach every branch without a
// network; RemoteZip::read runs exactly this code. Large entries are decrypted in place and
// inflated into one buffer, because they may be hundreds of MiB and run on the UI thread.
namespace zip_codec {

// Neither the stored nor the inflated bytes of one entry may exceed this.
inline constexpr qint64 kMaxEntrySize = 0x10000000;

[[nodiscard]] QString damagedEntryText();
[[nodiscard]] QString tooBigText();

// The reflected IEEE 802.3 table (polynomial 0xEDB88320), built once.
[[nodiscard]] const std::array<quint32, 256>& crcTable();
[[nodiscard]] inline quint32 crcByte(quint32 crc, quint8 byte) {
    return (crc >> 8) ^ crcTable()[(crc ^ byte) & 0xFF];
}
// CRC-32 of ZIP (ISO-HDLC). Same values as folding crcByte, computed many bytes at a time.
[[nodiscard]] quint32 crc32(QByteArrayView bytes);

// Decrypts all of `data` in place, its 12-byte encryption header included, and checks the
// header's last byte. The plain bytes then start at index 12.
void zipCryptoInPlace(const ZipEntry& entry, QByteArray& data, QByteArrayView password);

// Checks the verifier and the authentication code and decrypts in place. Returns where the
// plain bytes lie in `data`: [first, second).
[[nodiscard]] std::pair<qint64, qint64> aesInPlace(const ZipEntry& entry, QByteArray& data,
                                                   QByteArrayView password);

enum class Inflate { Ok, Damaged, TooBig };
// Raw DEFLATE (32 KiB window, no wrapper) into `out`, with the CRC-32 of the output.
// `sizeHint` (the declared size) only sizes the first allocation.
[[nodiscard]] Inflate inflateRaw(QByteArrayView in, qint64 sizeHint, QByteArray& out, quint32& crc);

// The checks of an entry that need no bytes: method, sizes, a password for an encrypted one.
void checkReadable(const ZipEntry& entry, const std::optional<QString>& password);

// Turns an entry's stored bytes into its content: decrypt, inflate, check the CRC. Failures
// of an encrypted entry after decryption mean the password was wrong.
[[nodiscard]] QByteArray decode(const ZipEntry& entry, QByteArray data,
                                const std::optional<QString>& password);

} // namespace zip_codec
