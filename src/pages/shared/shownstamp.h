#pragma once

#include <QString>

#include <optional>
#include <utility>

// What a page's lists were last read under: the file's change stamp (rows changed through
// the program's connection, commits of any other connection to the same file) and the view
// they were read in (the day, the branch view, who is signed in, the language). A page shown
// again while both still hold shows what it read, and reads nothing; a write anywhere, a
// pull, another branch or another day reads it again. Two cheap reads a check.
class ShownStamp
{
public:
    using Stamp = std::pair<qint64, qint64>;

    // The file's stamp as it stands.
    static Stamp fileStamp();
    // The view a page's lists depend on besides the rows.
    static QString currentView();

    // After a read: what it was read under.
    void mark();
    // Whether nothing changed since the last mark (false before any).
    bool unchanged() const;
    // Reads again at the next check, whatever the stamp says (a change the stamp cannot see).
    void forget() { m_stamp.reset(); }

private:
    std::optional<Stamp> m_stamp;
    QString m_view;
};
