#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// What a user keeps out of a backed-up folder, by name or by path: build outputs, caches,
// editors' lock files. Patterns are globs, matched on the path relative to the folder:
//   *.tmp           a file or folder of that name at any depth (`*` never crosses a slash)
//   node_modules/   a folder of that name at any depth, with everything in it
//   docs/draft.*    with a slash inside: the whole relative path, from the folder's top
//   raw/**/*.cr2    `**` crosses slashes ("**/" also stands for no folder at all)
// `?` is one character, `[abc]`, `[a-z]` and `[!abc]` are sets; a backslash counts as a
// slash. Names compare by the platform's case rules.
class BackupExclusions {
public:
    BackupExclusions() = default;
    BackupExclusions(const QStringList& patterns, Qt::CaseSensitivity cs);

    // The patterns of a text, one a line: surrounding blanks trimmed, empty lines and lines
    // starting with "#" left out.
    [[nodiscard]] static QStringList parse(const QString& text);

    // `rel`: the path of a file (or folder) inside the backed-up folder, slash separated,
    // with or without the leading slash. A file is left out when it or a folder above it
    // matches; a folder when it or one above it does.
    [[nodiscard]] bool excludesFile(QStringView rel) const { return excludes(rel, false); }
    [[nodiscard]] bool excludesDirectory(QStringView rel) const { return excludes(rel, true); }
    [[nodiscard]] bool isEmpty() const { return m_patterns.isEmpty(); }

    // The glob matcher alone: `text` matches `pattern` whole.
    [[nodiscard]] static bool globMatch(QStringView pattern, QStringView text,
                                        Qt::CaseSensitivity cs);

private:
    struct Pattern {
        QString glob;
        bool directoryOnly = false; // written with a trailing slash
        bool anchored = false;      // holds a slash: matched on the path from the top
    };
    [[nodiscard]] bool excludes(QStringView rel, bool isDirectory) const;

    QList<Pattern> m_patterns;
    Qt::CaseSensitivity m_cs = Qt::CaseSensitive;
};
