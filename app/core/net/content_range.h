#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// A Content-Range header of a 206 answer, "bytes FIRST-LAST/TOTAL", read in one place for
// every ranged transfer, so that a resumed download and the ZIP reader agree on which
// answers name a range they can trust.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;             // inclusive
    std::optional<qint64> total; // none for "/*"
    friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// The range the header names; none unless it is well formed (decimal digits only, no sign,
// within 64 bits) and consistent (first <= last, last < total when the total is given).
[[nodiscard]] std::optional<ContentRange> parseContentRange(QByteArrayView header);
