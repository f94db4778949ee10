/*
 * Turns a button into the Cancel of a long action, holds other controls disabled and shows
 * progress, then puts everything back. ActionProgress remembers between begin() and end() what it
 * altered. SlicedAction drives one from a SlicedJob: start() begins it, each stepped signal
 * refreshes the line, and finished ends it before the callback hears the result.
 */
#include "pages/shared/actionprogress.h"

#include <QLabel>
#include <QPushButton>

ActionProgress::ActionProgress(QLabel* line)
    : m_line(line)
{
    if (m_line)
        m_line->hide();
}

void ActionProgress::begin(QPushButton* button, const QString& cancelText, const QList<QWidget*>& held)
{
    // Restores first; otherwise the cancel text would be remembered as the button's own label.
    if (m_running)
        end();
    m_running = true;
    m_button = button;
    // Taken now, not when the page was built: the shop's language may have relabelled it since.
    if (m_button) {
        m_buttonText = m_button->text();
        m_button->setText(cancelText);
    }
    m_held.clear();
    for (QWidget* w : held) {
        // Only widgets enabled now are remembered, so end() does not enable one that was already
        // disabled.
        if (w && w != button && w->isEnabled()) {
            w->setEnabled(false);
            m_held << w;
        }
    }
    if (m_line) {
        m_line->clear();
        m_line->show();
    }
}

void ActionProgress::tell(const QString& text)
{
    if (m_line)
        m_line->setText(text);
}

void ActionProgress::end()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_button)
        m_button->setText(m_buttonText);
    m_button = nullptr;
    for (const QPointer<QWidget>& w : std::as_const(m_held)) {
        if (w)
            w->setEnabled(true);
    }
    m_held.clear();
    if (m_line)
        m_line->hide();
}

SlicedAction::SlicedAction(QLabel* line, QObject* parent)
    : QObject(parent)
    , m_progress(line)
{
    connect(&m_job, &SlicedJob::stepped, this, [this] {
        if (m_text)
            m_progress.tell(m_text());
    });
    connect(&m_job, &SlicedJob::finished, this, [this](SlicedJob::End end) {
        m_progress.end();
        // Moved out first, so clearing the members cannot wipe callbacks set by a start() made
        // inside done.
        const auto done = std::move(m_done);
        m_done = nullptr;
        m_text = nullptr;
        if (done)
            done(end);
        emit ended();
    });
}

bool SlicedAction::start(QPushButton* button, const QString& cancelText, SlicedJob::Slice slice,
                         std::function<QString()> progress, std::function<void(SlicedJob::End)> done,
                         const QList<QWidget*>& held)
{
    if (m_job.isRunning())
        return false;
    m_text = std::move(progress);
    m_done = std::move(done);
    if (!m_job.start(std::move(slice))) {
        m_text = nullptr;
        m_done = nullptr;
        return false;
    }
    // Comes after the job has accepted, so a refused start leaves the page untouched.
    m_progress.begin(button, cancelText, held);
    if (m_text)
        m_progress.tell(m_text());
    return true;
}

void SlicedAction::cancel()
{
    m_job.cancel();
}

bool SlicedAction::isRunning() const
{
    return m_job.isRunning();
}
