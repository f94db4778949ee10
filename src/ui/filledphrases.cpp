/*
 * Translates a text whose places are already filled in, by finding the pattern that fits it. A
 * pattern becomes a regular expression that captures the places; the first match supplies their
 * texts, which are translated in turn and set into the pattern's entry from the phrase table. Text
 * that fits no pattern comes back unchanged.
 */
#include "ui/filledphrases.h"

#include "ui/phrasebook.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace FilledPhrases {

namespace {

const QRegularExpression& placeMark()
{
    // One digit only: "%10" is place 1 followed by a literal 0.
    static const QRegularExpression mark(QStringLiteral("%([1-9])"));
    return mark;
}

// The pattern as a whole-text match: its words literal, each place a group of its own (a
// place named twice must hold the same text both times).
QRegularExpression matcherOf(const QString& pattern)
{
    QString expression = QStringLiteral("^");
    QStringList named;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = placeMark().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        expression += QRegularExpression::escape(pattern.mid(at, m.capturedStart() - at));
        const QString name = QStringLiteral("p") + m.captured(1);
        // Lazy groups give an earlier place the shortest text that fits: "%1 of %2" on "3 of 5 of
        // 7" yields "3" and "5 of 7". A place never matches empty text. The "p" is there because a
        // group name cannot start with a digit.
        expression += named.contains(name) ? QStringLiteral("\\k<%1>").arg(name) : QStringLiteral("(?<%1>.+?)").arg(name);
        named << name;
        at = m.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(at)) + QStringLiteral("$");
    return QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
}

const QRegularExpression& cachedMatcher(const QString& pattern)
{
    static QMutex lock;
    static QHash<QString, QRegularExpression> made;
    QMutexLocker hold(&lock);
    auto found = made.find(pattern);
    if (found == made.end())
        found = made.insert(pattern, matcherOf(pattern));
    return found.value();
}

// At depth 0 the words are not consulted, only the patterns. Places are looked up as words first,
// then as patterns; from depth 3 on only as words, which ends the recursion.
QString translated(const QString& filled, const QStringList& patterns, const QStringList& words, int depth)
{
    const QHash<QString, QString>& table = Phrasebook::interfaceTable();
    if (depth > 0 && words.contains(filled)) {
        const QString word = table.value(filled);
        return word.isEmpty() ? filled : word;
    }
    if (depth > 2)
        return filled;
    // Order matters: "Paid %1" listed before "Paid %1 of %2" would take "Paid 3 of 5" with "3 of
    // 5" as its one place.
    for (const QString& pattern : patterns) {
        const QString bengaliPattern = table.value(pattern);
        if (bengaliPattern.isEmpty())
            continue;
        const QRegularExpressionMatch m = cachedMatcher(pattern).match(filled);
        if (!m.hasMatch())
            continue;
        // Filled in one pass, so a place's text that holds "%2" is never filled again.
        QString out;
        qsizetype at = 0;
        QRegularExpressionMatchIterator places = placeMark().globalMatch(bengaliPattern);
        while (places.hasNext()) {
            const QRegularExpressionMatch place = places.next();
            out += bengaliPattern.mid(at, place.capturedStart() - at);
            // Fetched by name, so the translation may put its places in another order.
            const QString held = m.captured(QStringLiteral("p") + place.captured(1));
            out += translated(held, patterns, words, depth + 1);
            at = place.capturedEnd();
        }
        out += bengaliPattern.mid(at);
        return out;
    }
    return filled;
}

} // namespace

QString bengali(const QString& filled, const QStringList& patterns, const QStringList& words)
{
    return translated(filled, patterns, words, 0);
}

} // namespace FilledPhrases
