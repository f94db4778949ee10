/*
 * Lists the files attached to a purchase and lets the user add, open and remove them. With a
 * purchase id, changes go straight to the document store; without one, chosen paths are collected
 * in a list owned by the caller, and commitPending() attaches them once the purchase has an id.
 * Every add and confirmed removal ends in reload(), which rebuilds the rows from both sources.
 * Each row carries an id and a path, and the sign of the id tells the handlers which source it
 * came from.
 */
#include "pages/shared/purchasedocsdialog.h"

#include "data/purchases/purchasedocuments.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QBrush>
#include <QColor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Attaching and removing change the purchase's record; looking at a file does not.
const QString kPurchaseDocsModule = QStringLiteral("purchase");
const QString kPurchaseDocsEditAction = QStringLiteral("edit");
const QString kPurchaseDocsTitle = QStringLiteral("Document");

// Picks the unit by powers of 1024, with whole kilobytes and one decimal for megabytes: 1023 gives
// "1023 B", 2048 gives "2 KB" and 1572864 gives "1.5 MB".
QString purchaseDocSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(QString::number(double(bytes) / 1024.0, 'f', 0));
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1048576.0, 'f', 1));
}

} // namespace

// An empty `purchaseId` means that the purchase is not saved yet. `pending` may be null; otherwise
// it stays the caller's, is changed in place, and must outlive the dialog.
PurchaseDocsDialog::PurchaseDocsDialog(const QString& purchaseId, QStringList* pending, QWidget* parent)
    : QDialog(parent)
    , m_purchaseId(purchaseId)
    , m_pending(pending)
{
    setWindowTitle(purchaseId.isEmpty() ? QStringLiteral("Purchase Documents")
                                        : QStringLiteral("Purchase Documents — %1").arg(purchaseId));
    setModal(true);
    resize(520, 400);

    auto* layout = new QVBoxLayout(this);
    m_info = new QLabel(QStringLiteral("📌 Documents are kept on this device only — they are NOT synced to the server."),
                        this);
    m_info->setObjectName(QStringLiteral("purchaseDocsInfo"));
    m_info->setWordWrap(true);
    m_info->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    layout->addWidget(m_info);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("purchaseDocsList"));
    m_list->setAlternatingRowColors(true);
    layout->addWidget(m_list, 1);
    // A double click makes its row current first, so onOpen() can work from the current row as it
    // does for the button.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { onOpen(); });

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("➕  Add Document"), this);
    add->setObjectName(QStringLiteral("purchaseDocsAdd"));
    auto* open = new QPushButton(QStringLiteral("👁  Open"), this);
    open->setObjectName(QStringLiteral("purchaseDocsOpen"));
    auto* remove = new QPushButton(QStringLiteral("🗑  Remove"), this);
    remove->setObjectName(QStringLiteral("purchaseDocsRemove"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("purchaseDocsClose"));
    // Only the two changing buttons are gated. onAdd() and onRemove() ask for the same permission
    // again before they act.
    gateWidget(add, kPurchaseDocsModule, kPurchaseDocsEditAction);
    gateWidget(remove, kPurchaseDocsModule, kPurchaseDocsEditAction);
    buttons->addWidget(add);
    buttons->addWidget(open);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &PurchaseDocsDialog::onAdd);
    connect(open, &QPushButton::clicked, this, &PurchaseDocsDialog::onOpen);
    connect(remove, &QPushButton::clicked, this, &PurchaseDocsDialog::onRemove);
    // Changes take effect as they are made, so there is no cancel and closing has nothing left to
    // apply.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    reload();
}

// Rebuilds the whole list, stored documents first and pending files after them. Clearing deletes
// the old items, so pointers to rows must not be kept across this call.
void PurchaseDocsDialog::reload()
{
    m_list->clear();
    if (!m_purchaseId.isEmpty()) {
        const QList<QVariantMap> documents = PurchaseDocuments::purchaseDocuments(m_purchaseId);
        for (const QVariantMap& doc : documents) {
            QString text = QStringLiteral("📄 %1   (%2)")
                               .arg(doc.value(QStringLiteral("file_name")).toString(),
                                    purchaseDocSizeText(doc.value(QStringLiteral("size")).toLongLong()));
            // A stored record can outlive its file. Such a row stays listed, in red, so that it
            // can still be removed.
            const bool present = doc.value(QStringLiteral("exists")).toBool();
            if (!present)
                text += QStringLiteral("  — file missing on this device");
            auto* line = new QListWidgetItem(text, m_list);
            line->setData(Qt::UserRole, doc.value(QStringLiteral("id")).toInt());
            line->setData(Qt::UserRole + 1, doc.value(QStringLiteral("path")).toString());
            if (!present)
                line->setForeground(QBrush(QColor(QStringLiteral("#dc2626"))));
        }
    }
    if (m_pending) {
        // The complement keeps place 0 apart from stored ids: places 0, 1 and 2 become -1, -2 and
        // -3.
        for (int i = 0; i < m_pending->size(); ++i) {
            const QString& path = m_pending->at(i);
            auto* line = new QListWidgetItem(
                QStringLiteral("🕓 %1   (will be attached on save)").arg(QFileInfo(path).fileName()), m_list);
            // A pending file is told from a stored one by its negative id: the complement of
            // its place in the pending list.
            line->setData(Qt::UserRole, ~i);
            line->setData(Qt::UserRole + 1, path);
        }
    }
}

void PurchaseDocsDialog::onAdd()
{
    // Asked before the file picker opens, so a user without the right is not sent through a choice
    // that would be dropped.
    if (!requireModuleAction(this, kPurchaseDocsModule, kPurchaseDocsEditAction))
        return;
    const QStringList chosen = Dialogs::getOpenFileNames(
        this, QStringLiteral("Select Documents"), QString(),
        QStringLiteral("Documents & images (*.pdf *.png *.jpg *.jpeg *.bmp *.webp *.doc *.docx *.xls *.xlsx *.txt);;"
                       "All files (*)"));
    // Cancelling the picker yields an empty list, so the loop does nothing.
    for (const QString& path : chosen) {
        if (m_purchaseId.isEmpty()) {
            // A path already waiting is not queued twice; the comparison is exact, including upper
            // and lower case.
            if (m_pending && !m_pending->contains(path, Qt::CaseSensitive))
                m_pending->append(path);
            continue;
        }
        QString error;
        // A failure is reported for that file alone and the loop goes on with the rest.
        if (!PurchaseDocuments::addPurchaseDocument(m_purchaseId, path, &error))
            Dialogs::warning(this, kPurchaseDocsTitle,
                             error.isEmpty() ? QStringLiteral("The document could not be attached.") : error);
    }
    reload();
}

void PurchaseDocsDialog::onOpen()
{
    const QListWidgetItem* line = m_list->currentItem();
    if (!line)
        return;
    const QString path = line->data(Qt::UserRole + 1).toString();
    // Checked again at the moment of opening, since the file may have gone after the list was
    // built. Stored and pending rows are treated alike, as both carry a path.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Dialogs::warning(this, kPurchaseDocsTitle, QStringLiteral("This file is not available on this device."));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PurchaseDocsDialog::onRemove()
{
    const QListWidgetItem* line = m_list->currentItem();
    if (!line)
        return;
    if (!requireModuleAction(this, kPurchaseDocsModule, kPurchaseDocsEditAction))
        return;
    // Read before the question is shown; from here on only the id is used, not the row.
    const int id = line->data(Qt::UserRole).toInt();
    if (Dialogs::question(this, QStringLiteral("Remove"), QStringLiteral("Remove this document from this device?"),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Zero or above is a stored document, and below zero is a pending file. Removing a pending one
    // only takes its path out of the list and leaves the file itself alone.
    if (id >= 0) {
        QString error;
        if (!PurchaseDocuments::removePurchaseDocument(id, &error))
            Dialogs::warning(this, kPurchaseDocsTitle,
                             error.isEmpty() ? QStringLiteral("The document could not be removed.") : error);
    } else if (m_pending) {
        // Taking the complement again restores the place: -3 becomes 2.
        const int index = ~id;
        if (index >= 0 && index < m_pending->size())
            m_pending->removeAt(index);
    }
    // Also needed for pending rows: removing one shifts the places after it, and their ids must be
    // worked out anew.
    reload();
}

// Attaches the waiting files to a purchase that now has an id, and returns the names of those that
// failed so the caller can report them. Without a list or an id it does nothing and leaves the
// list untouched.
QStringList PurchaseDocsDialog::commitPending(const QString& purchaseId, QStringList* pending)
{
    QStringList failed;
    if (!pending || purchaseId.isEmpty())
        return failed;
    // The const view keeps the loop from detaching, and so copying, the shared list.
    for (const QString& path : std::as_const(*pending)) {
        QString error;
        if (!PurchaseDocuments::addPurchaseDocument(purchaseId, path, &error))
            failed << QFileInfo(path).fileName();
    }
    // Emptied whether or not files failed, so a second call does not attach the same files again.
    // Failed ones live on only as names in the result.
    pending->clear();
    return failed;
}

// Adds waiting and stored documents together: 2 pending and 3 stored give "Documents (5)". For an
// unsaved purchase the store is not asked.
QString PurchaseDocsDialog::buttonText(const QString& purchaseId, const QStringList* pending)
{
    qsizetype n = pending ? pending->size() : 0;
    if (!purchaseId.isEmpty())
        n += PurchaseDocuments::purchaseDocumentCount(purchaseId);
    if (n <= 0)
        return QStringLiteral("📎 Attach Documents");
    return QStringLiteral("📎 Documents (%1)").arg(n);
}
