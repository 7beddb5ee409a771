#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// One record of an archive's central directory, as the reader keeps it: enough to list the
// entry and to fetch, decrypt and check its data later without reading the directory again.
struct ZipEntry {
    QString path;      // UTF-8 name, backslashes turned into "/"
    int method = 0;    // 0 stored, 8 deflated; for WinZip AES the method inside
    quint16 flags = 0; // bit 0 encrypted, bit 3 data descriptor
    quint32 crc = 0;   // 0 means no CRC to check (AE-2)
    qint64 compressedSize = 0;
    qint64 size = 0;
    qint64 offset = 0;                 // of the local file header
    std::optional<QDateTime> modified; // local time; absent when the DOS date is 0
    quint16 dosTime = 0;               // kept for the check byte of traditional encryption
    int aesStrength = 0;               // 1, 2, 3 for AES-128/192/256; 0 when not AES

    [[nodiscard]] bool isFolder() const { return path.endsWith(u'/'); }
    [[nodiscard]] bool encrypted() const { return (flags & 1) != 0; }
    // The last path component, without a folder's trailing "/".
    [[nodiscard]] QString name() const {
        QString p = path;
        if (p.endsWith(u'/')) p.chop(1);
        return p.mid(p.lastIndexOf(u'/') + 1);
    }
    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};
