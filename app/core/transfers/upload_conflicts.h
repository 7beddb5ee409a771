#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>

// What to do with a file whose name is already taken in its drive folder.
enum class ConflictChoice { Replace, KeepBoth, Skip };

// "replace", "keep-both", "skip" (the words of the command line and the stored setting).
[[nodiscard]] std::optional<ConflictChoice> conflictChoiceFromText(const QString& text);
[[nodiscard]] QString conflictChoiceText(ConflictChoice choice);

// An upload under a name that its folder already holds replaces that file at the service,
// silently. One batch of uploads (a pick, a drop, a command line) settles every such clash
// here, before the file is queued: by a fixed choice, or by asking. Each destination folder
// is listed once per batch, so a batch of thousands of files costs one listing per folder,
// not one per file. Names are compared exactly, as the service keys its items: "A.txt" and
// "a.txt" are two files there.
class UploadConflicts {
public:
    // The names (files and folders) in the drive folder `destination` (no trailing slash,
    // empty for the root).
    using Lister = std::function<QCoro::Task<QStringList>(QString destination)>;
    struct Answer {
        ConflictChoice choice = ConflictChoice::KeepBoth;
        bool forAll = false; // the same for every later clash of the batch
    };
    // Asked about one clash: the name taken, in the folder `destination`; `batch` when the
    // answer may be given for all (more files than this one, or a count not known yet).
    using Asker =
        std::function<QCoro::Task<Answer>(QString name, QString destination, bool batch)>;

    UploadConflicts(Lister lister, ConflictChoice fixed);
    UploadConflicts(Lister lister, Asker asker);

    // The name to upload the file `name` under into `destination`, or none to skip it. The
    // name returned counts as taken for the rest of the batch. Raises what the listing raises.
    [[nodiscard]] QCoro::Task<std::optional<QString>> resolve(QString destination, QString name);

    // How many files the batch holds, when the caller knows (a pick, a single drop).
    void setBatchSize(qsizetype files) { m_batchSize = files; }

    // Files of the batch left out so far, as "destination/name" drive keys.
    [[nodiscard]] const QStringList& skipped() const { return m_skipped; }
    // Listings made so far (one per destination folder at most).
    [[nodiscard]] int listings() const { return m_listings; }

private:
    [[nodiscard]] QCoro::Task<QSet<QString>*> namesIn(const QString& destination);

    Lister m_lister;
    Asker m_asker;
    std::optional<ConflictChoice> m_fixed;
    // destination -> names taken there; a map, so that a folder's set stays where it is
    // while others are added
    std::map<QString, QSet<QString>> m_names;
    QStringList m_skipped;
    int m_listings = 0;
    qsizetype m_batchSize = -1; // unknown
};
