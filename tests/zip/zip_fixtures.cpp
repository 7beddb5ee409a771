/*
 * Supplies the ZIP tests with material: it runs external archivers, reads and writes files,
 * generates repeatable sample data, and assembles archives byte by byte. The process and file
 * helpers throw on failure, so a broken fixture stops a test instead of feeding it bad input. The
 * assembler puts archives together from little-endian fields and takes each record's data as
 * already encoded.
 */
#include "zip_fixtures.h"

#include "zip/zip_codec.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <stdexcept>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace zipfx {

QByteArray run(const QString& program, const QStringList& args, const QString& dir,
               const QByteArray& input) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(10'000))
        throw std::runtime_error("cannot start " + program.toStdString());
    if (!input.isEmpty()) p.write(input);
    // Closing the input gives the program an end of file; one that reads standard input to its end
    // would otherwise wait forever.
    p.closeWriteChannel();
    // No limit of its own: building a large archive on a busy machine can take minutes, and a
    // tool that hangs is ended by the test runner's time limit.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + u" "_s + args.join(u" "_s) +
                                  u": "_s +
                                  QString::fromUtf8(p.readAllStandardError()))
                                     .toStdString());
    return p.readAllStandardOutput();
}

// Tries "7zz" before "7z" and returns an empty string when neither is on the path, which the
// caller has to check.
QString sevenZip() {
    for (const char* name : {"7zz", "7z"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The same size and seed always give the same bytes. Compressible output repeats a 62-character
// phrase, with about one byte in 13 replaced by another character of it; otherwise each byte comes
// from the generator's bits.
QByteArray sampleBytes(qint64 size, quint32 seed, bool compressible) {
    QByteArray out(size, Qt::Uninitialized);
    // The generator below maps zero to zero forever, so the added 1 keeps seed 0 from getting
    // stuck.
    quint32 x = seed * 2654435761u + 1;
    static const char words[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] =
            compressible
                ? words[(x >> 7) % 13 == 0 ? (x >> 3) % (sizeof words - 1) : i % (sizeof words - 1)]
                : static_cast<char>(x >> 11);
    }
    return out;
}

QByteArray deflateRaw(const QByteArray& data, int level) {
    z_stream zs{};
    // Negative window bits select raw deflate without the zlib header and trailer, the form ZIP
    // entries hold.
    deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() sizes the buffer for the worst case, so one deflate() call with Z_FINISH can
    // complete; the surplus is cut off afterwards.
    QByteArray out(static_cast<qint64>(deflateBound(&zs, static_cast<uLong>(data.size()))),
                   Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(static_cast<qint64>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. The wider versions build
// on this one, so 0x04034B50 comes out as 50 4B 03 04.
QByteArray le16(quint16 v) {
    QByteArray out(2, Qt::Uninitialized);
    out[0] = static_cast<char>(v);
    out[1] = static_cast<char>(v >> 8);
    return out;
}
QByteArray le32(quint32 v) {
    return le16(static_cast<quint16>(v)) + le16(static_cast<quint16>(v >> 16));
}
QByteArray le64(quint64 v) {
    return le32(static_cast<quint32>(v)) + le32(static_cast<quint32>(v >> 32));
}

// Writes prefix, local records, central directory and end record in that order. CRC, size and
// entry count can be overridden to make an archive that contradicts itself.
QByteArray build(const Layout& layout) {
    QByteArray out = layout.prefix;
    QByteArray central;
    for (const Record& r : layout.records) {
        // The defaults describe the data as stored, so a compressed record needs its own CRC and
        // size to match its unpacked contents.
        const quint32 crc = r.crc.value_or(zip_codec::crc32(r.data));
        const quint32 size = r.size.value_or(static_cast<quint32>(r.data.size()));
        // Taken before the local header is added, and it counts the prefix. Without one, a record
        // with a one-letter name, no extra field and 3 data bytes takes 30 + 1 + 3 bytes, so the
        // next starts at 34.
        const auto offset = static_cast<quint32>(out.size());
        out += le32(0x04034B50) + le16(20) + le16(r.flags) + le16(r.method) + le16(r.dosTime) +
               le16(r.dosDate) + le32(crc) + le32(static_cast<quint32>(r.data.size())) +
               le32(size) + le16(static_cast<quint16>(r.name.size())) +
               le16(static_cast<quint16>(r.localExtra.size())) + r.name + r.localExtra + r.data;
        central += le32(0x02014B50) + le16(20) + le16(20) + le16(r.flags) + le16(r.method) +
                   le16(r.dosTime) + le16(r.dosDate) + le32(crc) +
                   le32(static_cast<quint32>(r.data.size())) + le32(size) +
                   le16(static_cast<quint16>(r.name.size())) +
                   le16(static_cast<quint16>(r.centralExtra.size())) + le16(0) + le16(0) + le16(0) +
                   le32(0) + le32(offset) + r.name + r.centralExtra;
    }
    // Must be read before the directory is appended, because the end record points to the
    // directory's first byte.
    const auto dirOffset = static_cast<quint32>(out.size());
    const quint16 count = layout.claimedCount.value_or(static_cast<quint16>(layout.records.size()));
    out += central;
    out += le32(0x06054B50) + le16(0) + le16(0) + le16(count) + le16(count) +
           le32(static_cast<quint32>(central.size())) + le32(dirOffset) +
           le16(static_cast<quint16>(layout.comment.size())) + layout.comment;
    return out;
}

} // namespace zipfx
