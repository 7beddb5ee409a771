#include "zip/zip_format.h"

#include "zip/zip_errors.h"

#include <QStringDecoder>
#include <limits>

using namespace Qt::StringLiterals;

namespace zip_format {

namespace {

constexpr quint32 kEndSignature = 0x06054B50;
constexpr quint32 kZip64LocatorSignature = 0x07064B50;
constexpr quint32 kZip64RecordSignature = 0x06064B50;
constexpr quint32 kCentralSignature = 0x02014B50;
constexpr quint32 kLocalSignature = 0x04034B50;
constexpr qint64 kCentralHeaderSize = 46;
constexpr quint64 kNoCountBound = std::numeric_limits<quint64>::max() - 10;

// Little-endian reads that refuse to leave the buffer: damaged archives end here, never in
// an out-of-range read.
quint64 le(QByteArrayView b, qint64 pos, int width) {
    if (pos < 0 || pos + width > b.size()) throw ZipException(damagedText());
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(b[pos + i]);
    return v;
}
quint16 u16(QByteArrayView b, qint64 pos) {
    return static_cast<quint16>(le(b, pos, 2));
}
quint32 u32(QByteArrayView b, qint64 pos) {
    return static_cast<quint32>(le(b, pos, 4));
}
quint64 u64(QByteArrayView b, qint64 pos) {
    return le(b, pos, 8);
}

bool signatureAt(QByteArrayView b, qint64 pos, quint32 signature) {
    return pos >= 0 && pos + 4 <= b.size() && u32(b, pos) == signature;
}

// Converts an unsigned 64-bit value from the archive to the signed sizes used elsewhere;
// values past the signed range are damage.
qint64 toSigned(quint64 v) {
    if (v > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        throw ZipException(damagedText());
    return static_cast<qint64>(v);
}

} // namespace

QString damagedText() {
    return u"Damaged ZIP file"_s;
}

qint64 tailStart(qint64 size) {
    return size <= kTailSize ? 0 : size - kTailSize;
}

Directory readEndRecord(QByteArrayView tail) {
    qint64 n = tail.size() - kEndRecordSize;
    while (n >= 0 && !signatureAt(tail, n, kEndSignature))
        --n;
    if (n < 0) throw ZipException(u"This isn't a valid ZIP file"_s);

    Directory dir;
    dir.count = u16(tail, n + 10);
    dir.size = u32(tail, n + 12);
    dir.offset = u32(tail, n + 16);
    const bool saturated =
        dir.count == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    if (saturated && n >= 20 && signatureAt(tail, n - 20, kZip64LocatorSignature))
        dir.zip64RecordOffset = u64(tail, n - 20 + 8);
    return dir;
}

void applyZip64Record(Directory& dir, QByteArrayView record) {
    if (record.size() < kZip64RecordSize) throw ZipException(damagedText());
    if (u32(record, 0) != kZip64RecordSignature)
        throw ZipException(u"Damaged ZIP64 file"_s);
    dir.count = u64(record, 32);
    dir.size = u64(record, 40);
    dir.offset = u64(record, 48);
}

QString entryPath(QByteArrayView name) {
    // A leading byte-order mark is part of the name's bytes and is kept like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString path = utf8.decode(name);
    path.replace(u'\\', u'/');
    return path;
}

std::optional<QDateTime> dosDateTime(quint16 date, quint16 time) {
    if (date == 0) return std::nullopt;
    int year = (date >> 9) + 1980;
    int month = (date >> 5) & 15; // 0..15: 0 is December of the year before, 13 January after
    const int day = date & 31;    // 0 is the last day of the month before
    const int seconds = (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
    year += (month - 1 + 12) / 12 - 1;
    month = (month - 1 + 12) % 12 + 1;
    // Hours up to 31 and minutes up to 63 roll into the following day(s).
    const QDate d = QDate(year, month, 1).addDays(day - 1 + seconds / 86400);
    if (!d.isValid()) return std::nullopt;
    const QTime t = QTime(0, 0).addSecs(seconds % 86400);
    const QDateTime dt(d, t, Qt::LocalTime);
    if (dt.isValid()) return dt;
    // A wall time skipped by a daylight-saving change: read it with the offset in force
    // before the change, which moves it past the gap as a calendar normaliser does.
    const QDateTime asUtc(d, t, Qt::UTC);
    if (!asUtc.isValid()) return std::nullopt;
    const qint64 utcSecs = asUtc.toSecsSinceEpoch();
    const int before =
        QDateTime::fromSecsSinceEpoch(utcSecs - 86400, Qt::LocalTime).offsetFromUtc();
    const QDateTime moved = QDateTime::fromSecsSinceEpoch(utcSecs - before, Qt::LocalTime);
    if (!moved.isValid()) return std::nullopt;
    return moved;
}

void walkDirectory(QByteArrayView dir, quint64 count, QList<ZipEntry>& entries) {
    const qint64 total = dir.size();
    qint64 p = 0;
    while (p + kCentralHeaderSize <= total) {
        if (u32(dir, p) != kCentralSignature) break;
        ZipEntry e;
        e.flags = u16(dir, p + 8);
        e.method = u16(dir, p + 10);
        e.dosTime = u16(dir, p + 12);
        const quint16 dosDate = u16(dir, p + 14);
        e.crc = u32(dir, p + 16);
        quint64 compressed = u32(dir, p + 20);
        quint64 size = u32(dir, p + 24);
        const qint64 nameLen = u16(dir, p + 28);
        const qint64 extraLen = u16(dir, p + 30);
        const qint64 commentLen = u16(dir, p + 32);
        quint64 offset = u32(dir, p + 42);

        const qint64 nameStart = p + kCentralHeaderSize;
        const qint64 extraEnd = nameStart + nameLen + extraLen;
        if (extraEnd > total) throw ZipException(damagedText());
        e.path = entryPath(dir.sliced(nameStart, nameLen));

        qint64 q = nameStart + nameLen;
        while (q + 4 <= extraEnd) {
            const quint16 id = u16(dir, q);
            const qint64 dataLen = u16(dir, q + 2);
            const qint64 next = q + 4 + dataLen;
            if (next > total) throw ZipException(damagedText());
            if (id == 0x0001) {
                qint64 r = q + 4;
                if (size == 0xFFFFFFFF && r + 8 <= next) {
                    size = u64(dir, r);
                    r += 8;
                }
                if (compressed == 0xFFFFFFFF && r + 8 <= next) {
                    compressed = u64(dir, r);
                    r += 8;
                }
                if (offset == 0xFFFFFFFF && r + 8 <= next) offset = u64(dir, r);
            } else if (id == 0x9901 && dataLen >= 7) {
                e.aesStrength = static_cast<quint8>(dir[q + 4 + 4]);
                e.method = u16(dir, q + 4 + 5);
            }
            q = next;
        }
        e.size = toSigned(size);
        e.compressedSize = toSigned(compressed);
        e.offset = toSigned(offset);
        e.modified = dosDateTime(dosDate, e.dosTime);

        if (!e.path.startsWith(QLatin1StringView("__MACOSX/"))) entries.append(std::move(e));
        p = extraEnd + commentLen;
        // A damaged count must not let the list grow without end; a count near 2^64
        // bounds nothing and the directory's size limits the walk instead.
        if (count <= kNoCountBound && static_cast<quint64>(entries.size()) > count + 10) break;
    }
}

qint64 dataOffset(QByteArrayView localHeader, qint64 headerOffset) {
    if (localHeader.size() < kLocalHeaderSize) throw ZipException(damagedText());
    if (u32(localHeader, 0) != kLocalSignature) throw ZipException(damagedText());
    return headerOffset + kLocalHeaderSize + u16(localHeader, 26) + u16(localHeader, 28);
}

} // namespace zip_format
