#pragma once

#include <QLabel>
#include <QList>
#include <QVariantMap>

class QDialog;
class QMouseEvent;

// The header's word that records wait: changes made on this device that the cloud refused
// or the outbox gave up on (kept here only), and records pulled from the cloud that could
// not be applied. Shown to whoever signed in, the cashier included (a till has no sync page
// of its own), in the language in force; hidden while nothing waits. Its tool tip names the
// newest; a click opens the whole list, each record with its reason and who can resolve it.
class RefusedNotice : public QLabel
{
    Q_OBJECT

public:
    explicit RefusedNotice(QWidget* parent = nullptr);

    // Reads the outbox and the parked pulled records again and redraws in the language in
    // force.
    void refresh();

    // The pill's text and its tool tip for `unsent` and `unapplied` records, `newest` of
    // them as RefusedRecords::waiting gives them.
    static QString pillText(int unsent, int unapplied, bool bengali);
    static QString details(int unsent, int unapplied, const QList<QVariantMap>& newest, bool bengali);
    // The list a click opens (object name "waitingRecordsDialog", its table "waitingRecords").
    static QDialog* listDialog(QWidget* parent, bool bengali);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
