#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Who may write and who may read each record type the program sends, by the permission keys
// of the role (core/rolecatalogue.h). The cloud stand-in checks every pushed record and
// serves every pulled one by this one table, and the program's tests hold the program's own
// gates against it, so a change the desk allows is one the server accepts, and a device
// reads what its user may see.
namespace RecordRights {

// One change a member asks the server to make to a record, in plain JSON.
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
    ModuleView, // holders of the view right of one of the type's modules
};

// The keys a member holds: every key for the owner and admins.
class Keys
{
public:
    Keys() = default;
    Keys(QSet<QString> keys, bool all)
        : m_keys(std::move(keys))
        , m_all(all)
    {
    }
    // The keys a permission map grants ({"sales.view": true, ...}); the owner's and an
    // admin's role id hold all.
    static Keys ofRole(const QString& roleId, const QVariantMap& permissions);

    bool all() const { return m_all; }
    bool holds(const QString& key) const { return m_all || m_keys.contains(key); }
    bool holdsAny(const QStringList& keys) const;

private:
    QSet<QString> m_keys;
    bool m_all = false;
};

// Empty when the member may make the change; otherwise the right (or rights, joined by
// " or ") the change needs. A create needs the create right of the module the record
// belongs to, an edit its edit right, a deletion the delete right of a document's module (a
// document's lines follow the document's edit right); some types are also written by the
// special keys of the work that writes them (the kitchen's status of an order). A type the
// program does not send is written by the owner and admins only.
QString refusalFor(const RecordWrite& write, const Keys& keys);
// The record to keep for an allowed change: figures the member may not set stay as stored.
QJsonObject keptRecord(const RecordWrite& write, const Keys& keys);
// The figures of a document that its records make (paid, due, status, ...): empty for a
// type that has none.
QStringList derivedFigures(const QString& recordType);

RecordRead readRule(const QString& recordType);
// Whether the member is served records of the type at all.
bool mayRead(const QString& recordType, const Keys& keys);
// Every name (with every alias) of the types the member is not served.
QStringList unreadableTypes(const Keys& keys);
// The record as the member may read it: pay fields removed for a reader without
// "salary.view" where the type is read without pay.
QJsonObject forReader(const QString& recordType, const QJsonObject& payload, const Keys& keys);

// The types (with every alias) whose rule is known.
QStringList knownTypes();
bool isKnownType(const QString& recordType);
// The first name of the type's rule ("sales" for "sale"); the type itself when unknown.
QString canonicalType(const QString& recordType);

} // namespace RecordRights
