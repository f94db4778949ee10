#pragma once

#include <QObject>

class QTimer;

// The automatic reminders of installments that fell due, sent by text message. They cost
// money and wait on the SMS service, so they run on a timer of their own and never on the
// way to showing a page: a first pass a minute after the main window is up, and a look
// again every quarter of an hour (the SMS helper sends at most once a day per device and
// business, from the one device the shop chose, and only while SMS is switched on in the
// settings and has a balance). A pass is made only for a user allowed to take
// installments ("sales.edit"), and waits while a dialog is open. A pass that found the
// file's write lock held by another connection stops at once instead of waiting on the
// interface thread, and is made again a minute later.
class InstallmentReminderRun : public QObject
{
public:
    static constexpr int kBatch = 15;
    static constexpr int kFirstDelayMs = 60 * 1000;
    static constexpr int kRecheckMs = 15 * 60 * 1000;
    static constexpr int kBusyRetryMs = 60 * 1000;

    explicit InstallmentReminderRun(QObject* parent = nullptr);
    ~InstallmentReminderRun() override;

    void start(int firstDelayMs = kFirstDelayMs, int recheckMs = kRecheckMs, int busyRetryMs = kBusyRetryMs);
    // One pass now: -1 when it was held back (no right, a dialog open), else the number of
    // reminders sent. *deferred when it stopped for another connection's write.
    int runNow(bool* deferred = nullptr);
    // Whether the signed-in user's passes may send.
    static bool permitted();

private:
    QTimer* m_timer = nullptr;
    int m_recheckMs = kRecheckMs;
    int m_busyRetryMs = kBusyRetryMs;
};
