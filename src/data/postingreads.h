#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

#include <initializer_list>
#include <memory>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// Reads kept for the length of one posting. A sale or an import asks for the same few
// things again and again (the current branch, the warehouse and serial switches, whether
// an item may be written in a branch) and changes none of them itself; while a Scope
// lives on the GUI thread each of them is read once. Writing a setting through the data
// layer drops what was kept, and the last scope to end drops everything, so nothing kept
// outlives the posting that read it.
namespace PostingReads {

class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

bool active();

// The SQLite connection under a Qt connection; nullptr when it is not an SQLite one.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// The value kept under `key`, or nullptr. Only a living scope keeps anything.
const QVariant* find(const QString& key);
void keep(const QString& key, const QVariant& value);
// Drops what was kept under `key`.
void drop(const QString& key);

// Drops every kept value (a setting or a branch was written).
void forget();

// Keys under which a sale line keeps what its one item read found, for the stock write
// checks and the batch draw of the same line: that the item exists and whether it is
// assigned to the branch, and whether it has sellable batches there.
QString itemAssignmentKey(int itemId, int branchId);
// A key of `prefix` and the numbers after it, each after a colon ("prefix:1:2"), made in one
// allocation: every line of a posting makes several.
QString numberedKey(QLatin1StringView prefix, std::initializer_list<qint64> numbers);
QString itemBatchesKey(int itemId, int branchId);
// That a branch was found active and not deleted, as a stock write checks it.
QString activeBranchKey(int branchId);
// The branch of a sale a posting just wrote.
QString saleBranchKey(const QString& saleId);
// The sync record of a stock movement a posting just wrote, as it would be read back.
QString movementRecordKey(int movementId);

// A statement kept prepared on the main connection, run through SQLite itself: a posting
// runs a hundred of them, and the general query object rebuilt each one's column list,
// converted every bound value and cached every row on every run. It binds, runs and reads
// exactly as a prepared QSqlQuery does on SQLite (the same values of the same types, the
// same NULLs, the same error texts), so callers use it the same way. On any other
// connection it is a plain QSqlQuery underneath.
class KeptStatement
{
public:
    KeptStatement(sqlite3* connection, const QString& sql);
    explicit KeptStatement(const QSqlDatabase& db, const QString& sql);
    ~KeptStatement();
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;

    bool isPrepared() const;
    void addBindValue(const QVariant& value);
    // Text already in UTF-8, stored as it stands (a QByteArray value would go in as a blob).
    void addBindText(const QByteArray& utf8);
    bool exec();
    bool next();
    QVariant value(int index) const;
    bool isNull(int index) const;
    void finish();
    QVariant lastInsertId() const;
    int numRowsAffected() const;
    QSqlError lastError() const;
    bool isActive() const;
    // The columns of the result, with the current row's values when on a row.
    QSqlRecord record() const;

private:
    bool fetch();
    void setError(const QString& description, QSqlError::ErrorType type, int code);

    std::unique_ptr<QSqlQuery> m_fallback;
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    QVector<QVariant> m_binds;
    QVector<bool> m_utf8Binds;
    // The current row's values, each read from the statement when first asked for: a value
    // is the current row's when its mark is the row's number (no list is cleared a row).
    mutable QVector<QVariant> m_row;
    mutable QVector<quint32> m_readOn;
    quint32 m_rowNumber = 0;
    int m_columns = 0;
    QSqlError m_error;
    bool m_active = false;
    bool m_onRow = false;
    bool m_rowPending = false;
    bool m_done = false;
};

// A prepared statement of `db` kept for reuse while that connection stays open. The
// caller binds, runs and reads it at once and calls finish(); nothing else may run it
// in between. Only for single statements that call nothing back into the data layer.
KeptStatement& query(const QSqlDatabase& db, const QString& sql);

// Facts about the main connection's file that only ever become true (a column or a
// trigger exists), kept until the connection is closed or reopened.
bool connectionKnows(const QString& fact);
void connectionLearn(const QString& fact);

// Finalises every kept statement and forgets what was learnt about the file; the data layer calls it before closing or reopening
// its connection.
void forgetQueries();

} // namespace PostingReads
