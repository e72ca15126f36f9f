#include "Platform/ArchiveReading/SevenZipLineBreaks.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace platform::reading {

namespace {

// Far inside the system's bound on the arguments of one command.
constexpr qsizetype maxPatternBytes = 1 << 20;

// Each entry's record as printed (its "Key = value" lines), in listing order, read as
// parseSevenZipListing() reads them: what tells the entries that answer a pattern apart.
QList<QByteArray> recordsOf(const QByteArray& output) {
    QList<QByteArray> records;
    QByteArray record;
    bool inEntries = false;
    bool hasPath = false;
    const auto flush = [&] {
        if (inEntries && hasPath)
            records.append(record);
        record.clear();
        hasPath = false;
    };
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed() == "----------") {
            record.clear();
            hasPath = false;
            inEntries = true;
        } else if (line.isEmpty()) {
            flush();
        } else {
            hasPath = hasPath || line.startsWith("Path = ") || line == "Path =";
            record += line + '\n';
        }
    }
    flush();
    return records;
}

// The name with a line break at its `round`-th "_" and a wildcard at every other "_"
// (and at a byte that is no UTF-8, which the tool reads as a character of its own).
QString patternFor(const QString& name, qsizetype round) {
    QString pattern = name;
    qsizetype seen = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'_')
            pattern[i] = seen++ == round ? QChar(u'\n') : QChar(u'?');
        else if (isEscapedNameByte(pattern, i))
            pattern[i] = QChar(u'?');
    }
    return pattern;
}

struct Candidates {
    QList<qsizetype> indexes;             // entries that hold a line break somewhere
    QHash<qsizetype, QList<bool>> breaks; // per entry, per "_": a line break there
    QHash<QByteArray, int> copies;        // how many entries print each record
};

// Marks, for every candidate with more than `round` "_", whether its `round`-th one is a
// line break: the entries that the round's patterns match. False when entries that print
// alike answer differently (no way to tell which is which).
bool markRound(Candidates& found, const QList<QByteArray>& records, const QByteArray& answer, qsizetype round) {
    QHash<QByteArray, int> matched;
    for (const QByteArray& record : recordsOf(answer))
        ++matched[record];
    for (qsizetype index : found.indexes) {
        QList<bool>& breaks = found.breaks[index];
        if (breaks.size() <= round)
            continue;
        const int count = matched.value(records[index]);
        if (count != 0 && count != found.copies.value(records[index]))
            return false;
        breaks[round] = count != 0;
    }
    return true;
}

QString withBreaks(QString name, const QList<bool>& breaks) {
    qsizetype seen = 0;
    for (QChar& unit : name)
        if (unit == u'_' && breaks.value(seen++))
            unit = u'\n';
    return name;
}

int askRounds(Candidates& found, SevenZipListing& listing, const QList<QByteArray>& records,
              const PatternListing& run) {
    qsizetype rounds = 0;
    for (qsizetype index : found.indexes) {
        const qsizetype underscores = listing.entries[index].name().count(u'_');
        found.breaks[index] = QList<bool>(underscores, false);
        rounds = qMax(rounds, underscores);
    }
    for (qsizetype round = 0; round < rounds; ++round) {
        QStringList patterns;
        qsizetype bytes = 0;
        for (qsizetype index : found.indexes) {
            if (found.breaks[index].size() <= round)
                continue;
            patterns.append(patternFor(listing.entries[index].name(), round));
            bytes += patterns.last().size() * 3;
        }
        QByteArray answer;
        if (bytes > maxPatternBytes)
            return readerror::InvalidEncoding;
        if (const int code = run({}, patterns, &answer))
            return code;
        if (!markRound(found, records, answer, round))
            return readerror::InvalidEncoding;
    }
    return 0;
}

} // namespace

int restoreLineBreaks(SevenZipListing& listing, const QByteArray& output, const PatternListing& run) {
    const auto hasUnderscore = [](const EntryDictionary& entry) { return entry.name().contains(u'_'); };
    if (std::none_of(listing.entries.cbegin(), listing.entries.cend(), hasUnderscore))
        return 0;
    QByteArray answer;
    if (const int code = run({QStringLiteral("-r")}, {QStringLiteral("*\n*")}, &answer))
        return code;
    const QList<QByteArray> broken = recordsOf(answer);
    if (broken.isEmpty())
        return 0;
    const QList<QByteArray> records = recordsOf(output);
    if (records.size() != listing.entries.size())
        return readerror::InvalidEncoding;
    Candidates found;
    const QSet<QByteArray> brokenSet(broken.cbegin(), broken.cend());
    for (qsizetype i = 0; i < records.size(); ++i) {
        ++found.copies[records[i]];
        if (brokenSet.contains(records[i]))
            found.indexes.append(i);
    }
    if (const int code = askRounds(found, listing, records, run))
        return code;
    for (qsizetype index : found.indexes) {
        const QList<bool>& breaks = found.breaks[index];
        if (std::none_of(breaks.cbegin(), breaks.cend(), [](bool on) { return on; }))
            return readerror::InvalidEncoding; // listed as broken, yet no "_" answered
        listing.entries[index].setName(withBreaks(listing.entries[index].name(), breaks));
    }
    return 0;
}

} // namespace platform::reading
