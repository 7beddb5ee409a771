#pragma once

#include "zip/zip_entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// The archive's structures, read from byte buffers without any I/O: the end record and its
// ZIP64 twin, the central directory, the local header. RemoteZip fetches the bytes and calls
// these; the fuzzer and the unit tests drive them directly. Every offset and length taken
// from the archive is checked before it is used, and damage raises ZipException.
namespace zip_format {

inline constexpr qint64 kEndRecordSize = 22;
// End record plus the longest possible archive comment.
inline constexpr qint64 kTailSize = 22 + 65535;
inline constexpr quint64 kMaxDirectorySize = 0x4000000;
inline constexpr qint64 kLocalHeaderSize = 30;
inline constexpr qint64 kZip64RecordSize = 56;

// The message of structural damage that has no more specific text.
[[nodiscard]] QString damagedText();

// Where the first read of an archive of `size` bytes begins.
[[nodiscard]] qint64 tailStart(qint64 size);

struct Directory {
    quint64 count = 0;
    quint64 size = 0;
    quint64 offset = 0;
    // Set when a 32-bit field is saturated and a ZIP64 locator precedes the end record: the
    // archive offset of the ZIP64 end record that holds the real values.
    std::optional<quint64> zip64RecordOffset;
};

// Finds the end record nearest the end of `tail` and reads it.
[[nodiscard]] Directory readEndRecord(QByteArrayView tail);

// Replaces the 32-bit values with those of the 56-byte ZIP64 end record.
void applyZip64Record(Directory& dir, QByteArrayView record);

// Walks the central directory and appends one entry per kept record. Stops at the first
// record without the header signature, or once `entries` holds more than `count` + 10.
void walkDirectory(QByteArrayView dir, quint64 count, QList<ZipEntry>& entries);

// Name bytes as UTF-8 (invalid sequences become U+FFFD), backslashes as "/".
[[nodiscard]] QString entryPath(QByteArrayView name);

// Local date-time of a DOS date and time, out-of-range fields rolled over like a calendar
// does; nullopt for date 0 or a value no date can hold.
[[nodiscard]] std::optional<QDateTime> dosDateTime(quint16 date, quint16 time);

// Offset of an entry's data, from its 30-byte local header at `headerOffset`.
[[nodiscard]] qint64 dataOffset(QByteArrayView localHeader, qint64 headerOffset);

} // namespace zip_format
