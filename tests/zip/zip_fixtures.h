#pragma once

#include "zip/remote_zip.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Archives for the ZIP tests: real ones made by the archivers installed on the machine, and
// small hand-laid ones for the damage and corner cases no archiver writes.
namespace zipfx {

// Runs a program in `dir` with `input` on stdin; returns its stdout, fails the test's
// expectations loudly (std::runtime_error) on a non-zero exit.
QByteArray run(const QString& program, const QStringList& args, const QString& dir,
               const QByteArray& input = {});

// "7zz" or "7z", whichever is installed; empty when neither is.
QString sevenZip();

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Deterministic bytes: `compressible` ones are text-like, the others look random.
QByteArray sampleBytes(qint64 size, quint32 seed, bool compressible);

// Raw DEFLATE of `data`.
QByteArray deflateRaw(const QByteArray& data, int level = 6);

// One record of a hand-laid archive; data is stored as given (already compressed or
// encrypted when method or flags say so).
struct Record {
    QByteArray name;
    QByteArray data;
    quint16 method = 0;
    quint16 flags = 0;
    std::optional<quint32> crc;  // default: CRC-32 of data
    std::optional<quint32> size; // default: data.size()
    quint16 dosDate = 0x5A21;    // 2025-01-01
    quint16 dosTime = 0x6000;    // 12:00:00
    QByteArray centralExtra;
    QByteArray localExtra;
};

struct Layout {
    QList<Record> records;
    QByteArray comment;
    std::optional<quint16> claimedCount; // the end record's count, default the real one
    QByteArray prefix;                   // bytes before the first local header
};

QByteArray build(const Layout& layout);

QByteArray le16(quint16 v);
QByteArray le32(quint32 v);
QByteArray le64(quint64 v);

} // namespace zipfx
