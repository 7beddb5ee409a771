#pragma once

#include "zip/zip_entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <functional>
#include <memory>
#include <optional>

// What happens to an entry's stored bytes: traditional PKWARE decryption, WinZip AES
// authentication and decryption, raw inflate and the CRC-32 check. Pure and synchronous so
// that the fuzzer and the unit tests reach every branch without a network. The work is done
// as the bytes arrive (EntryDecoder), so that a large entry is inflated while it downloads
// and its compressed form is never held whole; `decode` runs the same code over a buffer.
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

// Decrypts the stored bytes of an encrypted entry as they arrive, in place. Knows the total
// length up front, so it can tell the encryption header, the data and (for AES) the
// trailing authentication code apart whatever the chunking.
class Decryptor {
public:
    virtual ~Decryptor() = default;
    // For `entry` (traditional when aesStrength < 1, else AES), `total` stored bytes.
    // Too short for its framing: ZipException "Damaged file inside the ZIP".
    [[nodiscard]] static std::unique_ptr<Decryptor> create(const ZipEntry& entry,
                                                           QByteArrayView password, qint64 total);
    // Decrypts the next chunk in place; returns the part of it that is plain data as
    // [first, first + second). Raises WrongPassword when the header's check fails.
    virtual std::pair<qint64, qint64> process(char* chunk, qint64 length) = 0;
    // After the last chunk: AES compares its authentication code (WrongPassword).
    virtual void finish() {}
    // Stored bytes that are framing, not data.
    [[nodiscard]] virtual qint64 overhead() const = 0;
};

// Takes an entry's content as it is produced, in order. An exception it raises ends the
// decoding and reaches the caller of feed().
using Output = std::function<void(const char* data, qint64 length)>;

// Turns stored bytes, fed in order, into an entry's content: decrypt, inflate, CRC.
// Failures of an encrypted entry after decryption mean the password was wrong. The content
// is either gathered (finish() returns it) or handed to an Output as it is made, through one
// small buffer, so that an entry of any size takes the same memory.
class EntryDecoder {
public:
    // Expects checkReadable to have passed; `total` is the number of stored bytes. With an
    // `output`, the content goes there and finish() returns nothing; the final checks still
    // run, so the receiver must not treat what it got as sound before finish() returned.
    EntryDecoder(const ZipEntry& entry, const std::optional<QString>& password, qint64 total,
                 Output output = {});
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // The chunk may be decrypted in place.
    void feed(char* chunk, qint64 length);
    [[nodiscard]] qint64 fed() const { return m_fed; }
    // The content, after the final checks.
    [[nodiscard]] QByteArray finish();

private:
    class DecryptAhead;
    // Inflates or passes on plain (decrypted) stored bytes.
    void consume(const char* plain, qint64 length);
    void inflateSome(const char* data, qint64 length);
    // Checks and passes on `length` bytes of content at `data`.
    void produced(const char* data, qint64 length);
    // False once the output cap stopped the inflate.
    [[nodiscard]] bool grow();
    void capReached();
    [[noreturn]] void damaged() const;

    ZipEntry m_entry;
    qint64 m_total = 0;
    qint64 m_fed = 0;
    std::unique_ptr<Decryptor> m_decryptor;
    // Large encrypted entries: decryption on its own thread. Declared after the decryptor it
    // uses, so that its thread has stopped before the decryptor goes.
    std::unique_ptr<DecryptAhead> m_ahead;
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
    Output m_output;
    QByteArray m_out; // the whole content, or with an output the slice being made
    qint64 m_produced = 0;
    quint32 m_crc = 0;
    // An AES entry that hit the output cap: the rest is only authenticated, so that a
    // damaged entry reads as a wrong password rather than as too big.
    bool m_capped = false;
};

// The most stored bytes any decrypt-ahead held at once (copied in, not yet handed on) since
// the last reset: the bound on what a large encrypted entry keeps in memory while it is read,
// however slow its consumer.
[[nodiscard]] qint64 peakDecryptAhead();
inline constexpr qint64 kDecryptAheadBound = 7 * 512 * 1024;
void resetPeakDecryptAhead();

// The checks of an entry that need no bytes: method, sizes, a password for an encrypted one.
void checkReadable(const ZipEntry& entry, const std::optional<QString>& password);

// EntryDecoder over a whole buffer.
[[nodiscard]] QByteArray decode(const ZipEntry& entry, QByteArray data,
                                const std::optional<QString>& password);

} // namespace zip_codec
