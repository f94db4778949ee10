#pragma once

#include <QLabel>
#include <QList>
#include <QVariantMap>

// The header's word that changes made on this device were refused by the cloud and are
// kept here only: shown to whoever signed in, the cashier included (a till has no sync
// page of its own), in the language in force. Hidden while nothing was refused. Its tool
// tip lists the newest refused records with the server's reason.
class RefusedNotice : public QLabel
{
    Q_OBJECT

public:
    explicit RefusedNotice(QWidget* parent = nullptr);

    // Reads the outbox again and redraws in the language in force.
    void refresh();

    // The pill's text and its tool tip for `count` refused records, `newest` of them as
    // RefusedRecords::newest gives them.
    static QString pillText(int count, bool bengali);
    static QString details(int count, const QList<QVariantMap>& newest, bool bengali);
};
