#include "backup/backupmanager.h"
#include "data/databasemanager.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/NotoSansBengali-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/NotoSansBengali-Bold.ttf"));

    // The backup service must be up before the database opens: schema migrations refuse
    // to run without the verified backup it provides.
    BackupManager::instance();

    DatabaseManager& db = DatabaseManager::instance();
    if (!db.open()) {
        QString text = db.lastError();
        if (!db.databasePath().isEmpty())
            text += QStringLiteral("\n\nDatabase: ") + QDir::toNativeSeparators(db.databasePath());
        QMessageBox::critical(nullptr, QStringLiteral("Database Error"), text);
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ORVANE"));
    auto* label = new QLabel(QStringLiteral("Database: %1").arg(db.databasePath()));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(900, 600);
    window.show();

    const int rc = app.exec();
    db.close();
    return rc;
}
