/*
 * Parses a Content-Range header by trimming it, cutting it at the first dash and slash, and
 * reading each number strictly; a failed step yields no range.
 */
#include "net/content_range.h"

#include <limits>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// Decimal digits only: toLongLong would also take a sign, spaces and an empty string.
std::optional<qint64> number(QByteArrayView text) {
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, so the sum can't overflow: after 922337203685477580 a final 7
        // still fits, an 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<ContentRange> parseContentRange(QByteArrayView header) {
    QByteArrayView h = header;
    while (!h.isEmpty() && isSpace(h.front()))
        h = h.sliced(1);
    while (!h.isEmpty() && isSpace(h.back()))
        h.chop(1);
    if (!h.startsWith("bytes ")) return std::nullopt;
    h = h.sliced(6);
    while (!h.isEmpty() && isSpace(h.front()))
        h = h.sliced(1);
    const qsizetype dash = h.indexOf('-');
    const qsizetype slash = h.indexOf('/');
    if (dash < 0 || slash < dash) return std::nullopt;
    const auto first = number(h.first(dash));
    const auto last = number(h.sliced(dash + 1, slash - dash - 1));
    if (!first || !last || *first > *last) return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    const QByteArrayView total = h.sliced(slash + 1);
    if (total != "*") {
        range.total = number(total);
        // `last` is inclusive: "0-99/100" passes, "0-100/100" does not.
        if (!range.total || range.last >= *range.total) return std::nullopt;
    }
    return range;
}
