#pragma once

#include "data/slicedjob.h"

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>


// While a long action of a page runs: the button that started it stops it instead (it reads
// the action's Cancel), a line beside tells how far it has come, and the page's actions that
// must not start meanwhile wait disabled; all are as they were once it ends. The line is the
// page's, placed where the page keeps its height, and hidden while nothing runs.
class ActionProgress
{
public:
    explicit ActionProgress(QLabel* line);

    void begin(QPushButton* button, const QString& cancelText, const QList<QWidget*>& held = {});
    void tell(const QString& text);
    void end();
    bool isRunning() const { return m_running; }
    QLabel* line() const { return m_line; }

private:
    QPointer<QLabel> m_line;
    QPointer<QPushButton> m_button;
    QString m_buttonText;
    QList<QPointer<QWidget>> m_held;
    bool m_running = false;
};

// A page action that writes the whole shop: its work runs in slices on the interface thread
// (SlicedJob), with the button that started it as its Cancel and the line as its progress.
class SlicedAction : public QObject
{
    Q_OBJECT

public:
    SlicedAction(QLabel* line, QObject* parent);

    // Starts unless a run is under way. `slice` does the work; after each slice the line
    // shows `progress()`; `done` hears how the run ended, after the page is given back.
    bool start(QPushButton* button, const QString& cancelText, SlicedJob::Slice slice,
               std::function<QString()> progress, std::function<void(SlicedJob::End)> done,
               const QList<QWidget*>& held = {});
    void cancel();
    bool isRunning() const;

signals:
    // After `done` of a run has returned.
    void ended();

private:
    SlicedJob m_job;
    ActionProgress m_progress;
    std::function<QString()> m_text;
    std::function<void(SlicedJob::End)> m_done;
};
