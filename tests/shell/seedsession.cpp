// orvane-seed-session <api-base-url> [e-mail [password]]: registers a shop owner on the
// business API (the local stand-in), or with a password signs that existing account in, and
// leaves a remembered sign-in for the program in the current home folder. scripts/screenshot
// runs it in a fresh home before it starts the program.

#include "backup/backupmanager.h"
#include "shellseed.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: orvane-seed-session <api-base-url> [e-mail [password]]\n");
        return 2;
    }
    // Opening the database may migrate it, which needs the backup service.
    BackupManager::instance();
    ShellSeed::Owner owner;
    QString error;
    const QString email = args.value(2, QStringLiteral("owner@example.com"));
    const bool existing = args.size() > 3;
    if (existing ? !ShellSeed::rememberExistingAccount(args.at(1), email, args.at(3), &owner, &error)
                 : !ShellSeed::rememberNewOwner(args.at(1), email, &owner, &error)) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("remembered owner %s of business %s\n", qPrintable(owner.uid), qPrintable(owner.businessId));
    return 0;
}
