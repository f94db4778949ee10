#pragma once

#include <QString>
#include <QStringList>

// A new branch as the owner makes it from the branch manager: the branch on the server,
// the local branch list brought up to date, and then what a branch needs before anybody
// can sell in it: the business's own name, tagline, phone and address as its details (the
// owner changes them per branch later), the products of the catalogue, and a cash account.
namespace BranchSetup {

struct Request
{
    QString name;
    QString code;
    QString address; // empty: the business's address
    QString phone;   // empty: the business's phone
    bool assignAllProducts = true;
    QString cashAccountName; // empty: no account is opened
};

struct Result
{
    bool ok = false;        // the branch exists on the server and here
    bool madeOnServer = false;
    int localBranchId = 0;
    int productsAssigned = 0;
    int cashAccountId = 0;
    QString error;          // why ok is false
    QStringList notes;      // what of the rest could not be done, in the user's words
};

Result create(qint64 businessId, const Request& request);

// The business's own value of a shop detail, as a new branch starts with it: the main
// branch's, else the shop-wide one; empty when neither holds more than the placeholder a
// new file starts with.
QString businessDetail(const QString& key);

} // namespace BranchSetup
