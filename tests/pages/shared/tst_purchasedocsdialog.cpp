// The attachments of a purchase: files chosen for a saved purchase are stored at once,
// those chosen while it is being entered wait in the purchase screen's list until it is
// saved; lines show sizes, missing copies and pending files; changes need purchase.edit.

#include "support/testenvironment.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasedocuments.h"
#include "pages/shared/purchasedocsdialog.h"
#include "ui/scripteddialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using Dialogs::Kind;

namespace {

// The id that init() inserts into purchases for each test. An empty id in its place stands for a
// purchase still being entered.
const QString kSavedPurchase = QStringLiteral("PUR-7");

// Finds the list by its object name. The other helpers and the tests use the result without a null
// check, so the name set in the dialog has to match this one.
QListWidget* docsList(PurchaseDocsDialog& d)
{
    return d.findChild<QListWidget*>(QStringLiteral("purchaseDocsList"));
}

// The visible lines from top to bottom, so a comparison with them checks the order as well as the
// wording.
QStringList lineTexts(PurchaseDocsDialog& d)
{
    QStringList texts;
    for (int i = 0; i < docsList(d)->count(); ++i)
        texts << docsList(d)->item(i)->text();
    return texts;
}

// The id kept under Qt::UserRole of each line: above zero for a stored document, and -1, -2, -3
// and so on by position for files still pending.
QList<int> lineIds(PurchaseDocsDialog& d)
{
    QList<int> ids;
    for (int i = 0; i < docsList(d)->count(); ++i)
        ids << docsList(d)->item(i)->data(Qt::UserRole).toInt();
    return ids;
}

// Receives what the dialog hands to the desktop, in place of a viewer program.
class OpenedFiles : public QObject
{
    Q_OBJECT

public:
    // One entry per file opened, in the order they were opened; a refused open leaves no entry.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this through the meta-object system by the name "open", so it has to
    // stay a slot that takes one QUrl.
    void open(const QUrl& url) { urls << url; }
};

} // namespace

// Each test gets its own environment, database and file folder from init(). Where an action opens
// a message box or file chooser, a ScriptedHandler is created first and its answer queued before
// the call, so that no test waits for a user.
class TstPurchaseDocsDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Holds the files a user would choose, apart from the copies that the attachment code makes of
    // them.
    std::unique_ptr<QTemporaryDir> m_files;

    // A file of `bytes` bytes in the test's own folder.
    QString makeFile(const QString& name, qint64 bytes = 10)
    {
        // The path comes back empty when the file cannot be created. With `bytes` at 0 the file
        // exists but holds nothing, which aFailingFileDoesNotStopTheBatch needs. The content is
        // flushed when `f` is destroyed on return, so the caller finds the full size on disk.
        const QString path = m_files->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QByteArray(int(bytes), 'x'));
        return path;
    }

private slots:
    void init()
    {
        // The database is opened inside the new environment, and the purchase row is inserted only
        // after that. The role is set anew each time because RoleManager is a shared instance and
        // changesNeedThePurchaseEditRight leaves a viewer in it.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
        // The saved purchase, in the branch being worked in: its documents belong with it.
        DatabaseManager& dm = DatabaseManager::instance();
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("INSERT INTO purchases (purchase_id, total, branch_id) VALUES (?, 10, ?)"));
        q.addBindValue(kSavedPurchase);
        q.addBindValue(dm.currentBranchId());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Runs after every test, also a failed one, so the next init() starts with neither the files
    // nor the environment of the last.
    void cleanup()
    {
        m_files.reset();
        m_env.reset();
    }

    void buttonTextCountsStoredAndPending_data()
    {
        QTest::addColumn<QString>("purchaseId");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("text");
        // The number in brackets is stored plus pending: 3 + 1 gives "(4)". With no id there is
        // nothing stored to count, so the two pending files alone give "(2)". A sum of zero
        // changes the wording instead of showing "(0)".
        QTest::newRow("nothing attached") << kSavedPurchase << 0 << 0 << QStringLiteral("📎 Attach Documents");
        QTest::newRow("new purchase") << QString() << 0 << 2 << QStringLiteral("📎 Documents (2)");
        QTest::newRow("saved with pending") << kSavedPurchase << 3 << 1 << QStringLiteral("📎 Documents (4)");
    }

    void buttonTextCountsStoredAndPending()
    {
        QFETCH(QString, purchaseId);
        QFETCH(int, stored);
        QFETCH(int, pending);
        QFETCH(QString, text);
        // The row without a purchase id has `stored` at 0, so this loop never tries to store a
        // document under an empty id.
        for (int i = 0; i < stored; ++i)
            QVERIFY(PurchaseDocuments::addPurchaseDocument(purchaseId, makeFile(QStringLiteral("s%1.txt").arg(i))));
        QStringList list;
        for (int i = 0; i < pending; ++i)
            list << makeFile(QStringLiteral("p%1.txt").arg(i));
        // The pending list is passed by pointer. The check after this one passes nullptr, which
        // counts as no pending files.
        QCOMPARE(PurchaseDocsDialog::buttonText(purchaseId, &list), text);
        // Another purchase's documents never count.
        QCOMPARE(PurchaseDocsDialog::buttonText(QStringLiteral("PUR-OTHER"), nullptr),
                 QStringLiteral("📎 Attach Documents"));
    }

    // Sizes below 1 KB in bytes, below 1 MB in whole kilobytes, then megabytes with one decimal.
    void storedLinesShowNameAndSize()
    {
        // The sizes sit at the edges of the units: 1023 is the last value shown in bytes, 1536 is
        // 1.5 KB and shows as 2 rather than being cut to 1, and 1048576 is 1024 * 1024, the first
        // value shown in megabytes.
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("a.txt"), qint64(1023)},
                                          std::pair{QStringLiteral("b.txt"), qint64(1536)},
                                          std::pair{QStringLiteral("c.txt"), qint64(1048576)}})
            QVERIFY(PurchaseDocuments::addPurchaseDocument(kSavedPurchase, makeFile(name, bytes)));
        PurchaseDocsDialog d(kSavedPurchase, nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Purchase Documents — PUR-7"));
        QCOMPARE(lineTexts(d), (QStringList{QStringLiteral("📄 a.txt   (1023 B)"), QStringLiteral("📄 b.txt   (2 KB)"),
                                            QStringLiteral("📄 c.txt   (1.0 MB)")}));
        QVERIFY(lineIds(d).first() > 0);
    }

    // The same file twice: listed once while the purchase has no id, stored twice once it has.
    void addingTheSameFileTwice_data()
    {
        QTest::addColumn<QString>("purchaseId");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pending");
        QTest::newRow("unsaved purchase") << QString() << 1 << 1;
        QTest::newRow("saved purchase") << kSavedPurchase << 2 << 0;
    }

    void addingTheSameFileTwice()
    {
        QFETCH(QString, purchaseId);
        QFETCH(int, lines);
        QFETCH(int, pending);
        const QString file = makeFile(QStringLiteral("invoice.pdf"));
        QStringList list;
        PurchaseDocsDialog d(purchaseId, &list);
        Dialogs::ScriptedHandler dialogs;
        // One answer with the same path twice plays a single selection of two files, which is why
        // the chooser is expected to open only once.
        dialogs.answerFiles({file, file});
        d.findChild<QPushButton*>(QStringLiteral("purchaseDocsAdd"))->click();
        QCOMPARE(dialogs.count(Kind::GetOpenFileNames), 1);
        QCOMPARE(dialogs.requests(Kind::GetOpenFileNames).first().title, QStringLiteral("Select Documents"));
        QCOMPARE(dialogs.count(Kind::Warning), 0);
        QCOMPARE(docsList(d)->count(), lines);
        // For the saved purchase the caller's list stays empty, because the files go straight into
        // storage.
        QCOMPARE(list.size(), pending);
        // Both rows ask about the saved purchase: files chosen for an unsaved one must not end up
        // under it, so the count there is 0.
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(kSavedPurchase), purchaseId.isEmpty() ? 0 : 2);
        if (purchaseId.isEmpty())
            QCOMPARE(lineTexts(d), QStringList{QStringLiteral("🕓 invoice.pdf   (will be attached on save)")});
    }

    // A file that cannot be attached is named in a warning; the rest of the batch goes on.
    void aFailingFileDoesNotStopTheBatch()
    {
        PurchaseDocsDialog d(kSavedPurchase, nullptr);
        Dialogs::ScriptedHandler dialogs;
        // The failing file comes first, so the good one is listed only if the loop carries on
        // after the warning.
        dialogs.answerFiles({makeFile(QStringLiteral("empty.txt"), 0), makeFile(QStringLiteral("good.txt"))});
        d.onAdd();
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Document"));
        QCOMPARE(dialogs.last().text, QStringLiteral("The selected document is empty."));
        QCOMPARE(lineTexts(d), QStringList{QStringLiteral("📄 good.txt   (10 B)")});
    }

    void removingThePendingMiddleFileRenumbers()
    {
        QStringList list{makeFile(QStringLiteral("one.txt")), makeFile(QStringLiteral("two.txt")),
                         makeFile(QStringLiteral("three.txt"))};
        // Copied before the removal, because the dialog edits `list` itself through the pointer it
        // was given.
        const QStringList kept{list.at(0), list.at(2)};
        PurchaseDocsDialog d(QString(), &list);
        QCOMPARE(lineIds(d), (QList<int>{-1, -2, -3}));
        docsList(d)->setCurrentRow(1);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        d.onRemove();
        QCOMPARE(dialogs.requests(Kind::Question).first().text, QStringLiteral("Remove this document from this device?"));
        QCOMPARE(list, kept);
        // Pending ids follow the position in the list: with "two.txt" gone, "three.txt" moves from
        // -3 to -2. An id read before a removal may therefore name another file afterwards.
        QCOMPARE(lineIds(d), (QList<int>{-1, -2}));
        QVERIFY(lineTexts(d).last().startsWith(QStringLiteral("🕓 three.txt")));
    }

    // A stored document is removed with its copy only when the user says Yes.
    void removingAStoredDocumentAsksFirst()
    {
        QVERIFY(PurchaseDocuments::addPurchaseDocument(kSavedPurchase, makeFile(QStringLiteral("a.txt"))));
        PurchaseDocsDialog d(kSavedPurchase, nullptr);
        // Qt::UserRole + 1 holds the path of the stored copy. It is read now because the line is
        // gone once the document is removed.
        const QString stored = docsList(d)->item(0)->data(Qt::UserRole + 1).toString();
        QVERIFY(QFile::exists(stored));
        docsList(d)->setCurrentRow(0);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        d.onRemove();
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(kSavedPurchase), 1);
        dialogs.answerButton(QMessageBox::Yes);
        // The row is not selected again after the No, so this call also relies on a declined
        // removal keeping the current line.
        d.onRemove();
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(kSavedPurchase), 0);
        QVERIFY(!QFile::exists(stored));
        QCOMPARE(docsList(d)->count(), 0);
    }

    void commitPendingAttachesAndReportsFailures()
    {
        // The second path is never created, so attaching it has to fail.
        QStringList list{makeFile(QStringLiteral("good.pdf")), m_files->filePath(QStringLiteral("gone.pdf"))};
        QCOMPARE(PurchaseDocsDialog::commitPending(QString(), &list), QStringList());
        QCOMPARE(list.size(), 2); // no purchase id yet: nothing happens
        // Failures come back as bare file names, not paths. The list is emptied even so: a file
        // that failed does not stay pending for another try.
        QCOMPARE(PurchaseDocsDialog::commitPending(kSavedPurchase, &list), QStringList{QStringLiteral("gone.pdf")});
        QVERIFY(list.isEmpty());
        const QList<QVariantMap> docs = PurchaseDocuments::purchaseDocuments(kSavedPurchase);
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs.first().value(QStringLiteral("file_name")).toString(), QStringLiteral("good.pdf"));
    }

    // A copy deleted from the disk stays listed in red, cannot be opened, and can be removed.
    void aMissingCopyIsMarkedAndNotOpened()
    {
        QVERIFY(PurchaseDocuments::addPurchaseDocument(kSavedPurchase, makeFile(QStringLiteral("kept.txt"))));
        QVERIFY(PurchaseDocuments::addPurchaseDocument(kSavedPurchase, makeFile(QStringLiteral("lost.txt"))));
        // Only the copy on disk goes; the document's record stays. This relies on documents being
        // returned in the order they were added, which makes the last one "lost.txt".
        QVERIFY(QFile::remove(PurchaseDocuments::purchaseDocuments(kSavedPurchase).last().value("path").toString()));
        OpenedFiles opened;
        // Takes over file URLs for the whole process, so opening a document reaches `opened` and
        // starts no program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        PurchaseDocsDialog d(kSavedPurchase, nullptr);
        QCOMPARE(docsList(d)->item(1)->text(), QStringLiteral("📄 lost.txt   (10 B)  — file missing on this device"));
        QCOMPARE(docsList(d)->item(1)->foreground().color(), QColor(QStringLiteral("#dc2626")));
        Dialogs::ScriptedHandler dialogs;
        docsList(d)->setCurrentRow(1);
        d.onOpen();
        QCOMPARE(dialogs.last().text, QStringLiteral("This file is not available on this device."));
        docsList(d)->setCurrentRow(0);
        d.onOpen();
        // Unset while `opened` still exists, since the handler refers to it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Two opens were tried and one URL arrived: the missing file was stopped before the
        // desktop was asked.
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls.first().toLocalFile(), docsList(d)->item(0)->data(Qt::UserRole + 1).toString());
        docsList(d)->setCurrentRow(1);
        dialogs.answerButton(QMessageBox::Yes);
        d.onRemove();
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(kSavedPurchase), 1);
    }

    // Without the right to edit purchases the dialog only shows and opens files.
    void changesNeedThePurchaseEditRight()
    {
        // Stored while the owner from init() is still signed in, since the viewer set next may not
        // change documents.
        QVERIFY(PurchaseDocuments::addPurchaseDocument(kSavedPurchase, makeFile(QStringLiteral("a.txt"))));
        // A viewer of the purchase's branch: the documents are there to see, not to change.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("viewer"),
                                                   DatabaseManager::instance().currentBranchId());
        // Confirms the premise: if the viewer role ever gained this right, the checks below would
        // test nothing.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("purchase.edit")));
        PurchaseDocsDialog d(kSavedPurchase, nullptr);
        QVERIFY(!d.findChild<QPushButton*>(QStringLiteral("purchaseDocsAdd"))->isEnabled());
        QVERIFY(!d.findChild<QPushButton*>(QStringLiteral("purchaseDocsRemove"))->isEnabled());
        QVERIFY(d.findChild<QPushButton*>(QStringLiteral("purchaseDocsOpen"))->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerFiles({makeFile(QStringLiteral("b.txt"))});
        // Called directly, past the disabled buttons, to show that onAdd() and onRemove() check
        // the right themselves.
        d.onAdd();
        docsList(d)->setCurrentRow(0);
        dialogs.answerButton(QMessageBox::Yes);
        d.onRemove();
        // The file and the Yes queued above stay unused: each call ends in its own warning, two in
        // all, before a chooser or question opens.
        QCOMPARE(dialogs.count(Kind::GetOpenFileNames), 0);
        QCOMPARE(dialogs.count(Kind::Question), 0);
        QCOMPARE(dialogs.count(Kind::Warning), 2);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(kSavedPurchase), 1);
    }
};

ORVANE_TEST_MAIN(TstPurchaseDocsDialog)
#include "tst_purchasedocsdialog.moc"
