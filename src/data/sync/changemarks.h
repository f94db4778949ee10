#pragma once

#include <QString>

#include <array>

// The triggers by which a module's tables mark their changed records for the module's next
// sync pass: `insert` is the INSERT INTO the module's pending table up to its SELECT,
// `select` the SELECT that names the record, with %1 standing for NEW or OLD, and `tail`
// what ends each INSERT. An update marks the record as it was and as it is (a record may
// move to another key or branch).
namespace ChangeMarks {

inline std::array<QString, 3> triggers(const QString& table, const QString& suffix, const QString& insert,
                                       const QString& select, const QString& tail = QStringLiteral(";"))
{
    const QString onNew = insert + select.arg(QStringLiteral("NEW")) + tail;
    const QString onOld = insert + select.arg(QStringLiteral("OLD")) + tail;
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_%2_ins AFTER INSERT ON %1 BEGIN %3 END").arg(table, suffix, onNew),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_%2_upd AFTER UPDATE ON %1 BEGIN %3 %4 END")
            .arg(table, suffix, onOld, onNew),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_%2_del AFTER DELETE ON %1 BEGIN %3 END").arg(table, suffix, onOld),
    };
}

} // namespace ChangeMarks
