#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;

// The files attached to one purchase (supplier invoices, photos, office files), kept only
// on this computer beside the database. For a purchase that is saved every chosen file is
// attached at once; for one still being entered the chosen paths go into the purchase
// screen's own pending list, which `commitPending` attaches once the purchase has its id.
class PurchaseDocsDialog : public QDialog
{
    Q_OBJECT

public:
    // `pending` belongs to the caller and may be null; it must outlive the dialog.
    PurchaseDocsDialog(const QString& purchaseId, QStringList* pending, QWidget* parent = nullptr);

    void reload();

    // Attaches every pending file to the purchase and empties the list, whatever happened;
    // returns the file names (without folder) of those that could not be attached. Does
    // nothing without a list or a purchase id.
    static QStringList commitPending(const QString& purchaseId, QStringList* pending);
    // The purchase screen's documents button: stored plus pending files.
    static QString buttonText(const QString& purchaseId, const QStringList* pending);

public slots:
    void onAdd();
    void onOpen();
    void onRemove();

private:
    QString m_purchaseId;
    QStringList* m_pending = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_info = nullptr;
};
