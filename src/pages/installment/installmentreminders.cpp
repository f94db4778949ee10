/*
 * Sends due reminders from a single-shot timer that is armed again only after a pass has returned,
 * so a slow pass delays the next one and is never overlapped by it.
 */
#include "pages/installment/installmentreminders.h"

#include "auth/rolemanager.h"
#include "auth/smshelper.h"

#include <QApplication>
#include <QTimer>

InstallmentReminderRun::InstallmentReminderRun(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        bool deferred = false;
        runNow(&deferred);
        m_timer->start(deferred ? m_busyRetryMs : m_recheckMs);
    });
}

InstallmentReminderRun::~InstallmentReminderRun() = default;

void InstallmentReminderRun::start(int firstDelayMs, int recheckMs, int busyRetryMs)
{
    // The floors keep a zero or negative gap from turning the timer into a busy loop.
    m_recheckMs = qMax(1000, recheckMs);
    m_busyRetryMs = qMax(1, busyRetryMs);
    m_timer->start(qMax(0, firstDelayMs));
}

bool InstallmentReminderRun::permitted()
{
    return canDo(QStringLiteral("sales"), QStringLiteral("edit"));
}

int InstallmentReminderRun::runNow(bool* deferred)
{
    // Cleared before the early return, so a pass held back by a dialog or a lacking right waits
    // the recheck gap, not the shorter retry.
    if (deferred)
        *deferred = false;
    // The requests wait in nested event loops: not under a dialog the user is working in.
    if (!permitted() || QApplication::activeModalWidget())
        return -1;
    return SmsHelper::sendPendingDueReminders(kBatch, deferred);
}
