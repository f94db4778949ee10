#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Standin {

class Store;

// One change a member asks the server to make to a record, in plain JSON on both back ends
// (the document store's typed fields are turned into plain values first).
struct RecordWrite
{
    QString recordType;   // as sent: any alias of the type ("hr_employee", "sale_lines", ...)
    QString recordId;
    bool deleting = false;
    bool exists = false;  // the server holds a live copy: the change is an edit, else a create
    QJsonObject stored;   // that copy, when it exists
    QJsonObject written;  // the record as sent (empty for a deletion)
};

// How the members of a business read a record type.
enum class RecordRead {
    Open,       // every member
    WithoutPay, // every member, pay fields stripped for a reader without "salary.view"
    SalaryOnly, // holders of "salary.view" only
};

// The rights a member holds, as the program grants them: the owner and admins hold every
// key; anybody else holds the keys their role grants. A business keeps its changed role
// definitions as synced records (a branch role, or a "role_def_<role>" setting); a role
// without one grants what the program's built-in role grants (core/rolecatalogue.h).
class Rights
{
public:
    // The rights of `role` in a business of the business API.
    static Rights forApiMember(Store& store, qint64 businessId, const QString& role);
    // The rights of a role whose stored definition (its "permissions" as Firestore fields or
    // as plain JSON) is given; an empty definition falls back to the built-in role.
    static Rights forRole(const QString& role, const QSet<QString>& storedKeys, bool hasStoredDefinition);

    bool holdsAll() const { return m_all; }
    bool holds(const QString& key) const { return m_all || m_keys.contains(key); }

    // Empty when the member may make the change; otherwise the right (or rights, joined by
    // " or ") the change needs, for the refusal to name. Every record type the program
    // sends has its rule: a create needs the create right of the module the record belongs
    // to, an edit its edit right, a deletion the delete right of a document's module (a
    // document's lines and movements follow the document's edit right). A type the
    // program does not send is written by the owner and admins only.
    QString refusalFor(const RecordWrite& write) const;
    // The record to keep for an allowed change: a member who reads employees without pay
    // sends them back without it, and the pay stays as stored.
    QJsonObject keptRecord(const RecordWrite& write) const;
    // The same for the pharmacy's records: movements by the work they record (a sale, a
    // stock receipt, an adjustment), batches and medicine masters by the stock rights.
    QString pharmacyRefusal(const QString& recordType, const QJsonObject& payload) const;

    // The record as this member may read it: pay fields removed from an employee record
    // for a reader without "salary.view". Salary records are not for such a reader at all
    // (see readRule).
    QJsonObject forReader(const QString& recordType, const QJsonObject& payload) const;

    static RecordRead readRule(const QString& recordType);
    // The types (with every alias) whose rule the server knows.
    static QStringList knownTypes();
    static bool isKnownType(const QString& recordType);
    // "'hr_payroll','hr_payroll_items',..." for NOT IN (...): every name of a SalaryOnly type.
    static QString salaryTypesSql();

    // The permission keys of a plain JSON map ({"sales.delete": true, ...}).
    static QSet<QString> keysOfJson(const QJsonObject& permissions);

private:
    bool holdsAny(const QStringList& keys) const;

    bool m_all = false;
    QSet<QString> m_keys;
};

} // namespace Standin
