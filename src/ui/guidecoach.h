#pragma once

#include <QFrame>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// One coach mark of a guided tour: the widget to light up and the bubble's texts.
struct CoachStep
{
    // Becomes null by itself when the widget goes away.
    QPointer<QWidget> target;
    // Asked at every refresh instead of `target`, for widgets built or replaced while the
    // tour runs; may return null.
    std::function<QWidget*()> targetFn;
    QString title;
    QString text;  // plain text; line breaks show as line breaks
    bool showNext = true;
    QString nextLabel;  // empty: "Next", or "Done" on the last step
    // Clicking the target (a button) moves on 220 ms later.
    bool clickAdvance = false;
    // Polled at every refresh; once true the tour moves on 250 ms later. Fires once.
    std::function<bool()> doneWhen;
};

// Process-wide state of a chain of tours, so the launcher can stop the chain when the user
// skips any tour in it.
class GuideTour
{
public:
    GuideTour() = delete;

    // The text in the language this machine is set to: one language per text, as on
    // every other screen (English and Bengali stacked line by line doubled each bubble).
    static QString t(const char* en, const char* bn);

    static void begin();
    static void end();
    static bool active() { return s_active; }
    static bool aborted() { return s_aborted; }
    // Only a coach's Skip calls this.
    static void markAborted();

private:
    static inline bool s_active = false;
    static inline bool s_aborted = false;
};

// The dimming layer over the host: everything but the hole is dark and swallows the mouse.
// The hole is cut out of the widget's mask, so the highlighted widget underneath gets
// clicks, focus and scrolling as usual.
class CoachOverlay : public QWidget
{
public:
    explicit CoachOverlay(QWidget* host);
    ~CoachOverlay() override;

    void setHole(const QRect& rect);
    QRect hole() const { return m_hole; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect m_hole;
};

// A running tour over one host widget (a page's window, or a dialog). Started with
// `start`, it lives until `finish` or until its host is destroyed.
class GuideCoach : public QObject
{
    Q_OBJECT

public:
    // Null (and nothing happens) without a host or without steps. A tour still running is
    // finished as completed first: only one coach runs at a time. A coach over a dialog
    // finishes when the dialog closes.
    static GuideCoach* start(QWidget* host, const QList<CoachStep>& steps);
    // Appends a step unless the target is missing or, with a host, hidden in it: tours add
    // a step for every widget they might mention and the hidden ones fall out.
    static void add(QList<CoachStep>& steps, QWidget* host, QWidget* target, const QString& title,
                    const QString& text, bool showNext = true, const QString& nextLabel = QString());
    // Blocks in a local event loop until the tour ends (or its host is destroyed).
    static void waitFor(GuideCoach* coach);

    ~GuideCoach() override;

    void finish(bool completed);
    bool isDone() const { return m_done; }

    int currentIndex() const { return m_index; }
    int stepCount() const { return int(m_steps.size()); }
    QFrame* bubble() const { return m_bubble; }
    CoachOverlay* overlay() const { return m_overlay; }

signals:
    void finished(bool completed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GuideCoach(QWidget* host, const QList<CoachStep>& steps);

    void buildBubble();
    QWidget* resolveTarget(const CoachStep& step) const;
    QRect targetRect(QWidget* widget) const;
    void showStep(int index);
    void next();
    void back();
    void tick();
    void placeBubble(const QRect& hole);

    static QPointer<GuideCoach> s_current;

    QPointer<QWidget> m_host;
    QList<CoachStep> m_steps;
    int m_index = 0;
    bool m_done = false;
    QRect m_lastHole;
    bool m_forceLayout = true;
    QPointer<CoachOverlay> m_overlay;
    QPointer<QFrame> m_bubble;
    QLabel* m_stepLbl = nullptr;
    QLabel* m_titleLbl = nullptr;
    QLabel* m_textLbl = nullptr;
    QPushButton* m_skipBtn = nullptr;
    QPushButton* m_backBtn = nullptr;
    QPushButton* m_nextBtn = nullptr;
    QTimer* m_timer = nullptr;
    QMetaObject::Connection m_clickConn;
};
