#include "ui/guidecoach.h"

#include "ui/languagemanager.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int kRefreshMs = 90;
constexpr int kClickAdvanceMs = 220;
constexpr int kDoneAdvanceMs = 250;
constexpr int kBubbleWidth = 360;
constexpr int kGap = 16;
constexpr int kEdge = 10;

const char* const kBubbleStyle =
    "QFrame#guideBubble { background:#FFFFFF; border:2px solid #2563EB; border-radius:14px; }"
    "QFrame#guideBubble QLabel { background:transparent; border:none; color:#0F172A; }"
    "QFrame#guideBubble QPushButton { font-size:13px; font-weight:600; border-radius:8px; padding:7px 16px; }"
    "QPushButton#coachNext { background:#2563EB; color:white; border:none; }"
    "QPushButton#coachNext:hover { background:#1D4ED8; }"
    "QPushButton#coachBack { background:white; color:#0F172A; border:1px solid #CBD5E1; }"
    "QPushButton#coachBack:hover { background:#F1F5F9; }"
    "QPushButton#coachSkip { background:transparent; color:#64748B; border:none; padding:2px 6px; font-size:12px; }"
    "QPushButton#coachSkip:hover { color:#DC2626; }"
    "QLabel#coachStep { color:#2563EB; font-size:11px; font-weight:700; }"
    "QLabel#coachTitle { font-size:16px; font-weight:700; }"
    "QLabel#coachText { font-size:13px; color:#334155; }";

QPushButton* bubbleButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    // The keyboard stays with the page the user is filling in.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// ---- GuideTour ------------------------------------------------------------------------

QString GuideTour::t(const char* en, const char* bn)
{
    return QString::fromUtf8(LanguageManager::bengaliInForce() && bn && *bn ? bn : en);
}

void GuideTour::begin()
{
    s_active = true;
    s_aborted = false;
}

void GuideTour::end()
{
    // The aborted mark outlives the chain so the launcher can still read it.
    s_active = false;
}

void GuideTour::markAborted()
{
    s_aborted = true;
}

// ---- CoachOverlay ---------------------------------------------------------------------

CoachOverlay::CoachOverlay(QWidget* host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("coachOverlay"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    if (host)
        setGeometry(host->rect());
}

CoachOverlay::~CoachOverlay() = default;

void CoachOverlay::setHole(const QRect& rect)
{
    m_hole = rect;
    QRegion mask(this->rect());
    if (!rect.isEmpty())
        mask -= QRegion(rect);
    setMask(mask);
    update();
}

void CoachOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void CoachOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void CoachOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void CoachOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void CoachOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(15, 23, 42, 165));
    if (m_hole.isEmpty())
        return;
    QPen pen(QColor(QStringLiteral("#38BDF8")));
    pen.setWidth(3);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(m_hole).adjusted(-2, -2, 2, 2), 9, 9, Qt::AbsoluteSize);
}

// ---- GuideCoach -----------------------------------------------------------------------

QPointer<GuideCoach> GuideCoach::s_current;

GuideCoach::GuideCoach(QWidget* host, const QList<CoachStep>& steps)
    : QObject(host)
    , m_host(host)
    , m_steps(steps)
{
    m_overlay = new CoachOverlay(host);
    buildBubble();
    host->installEventFilter(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &GuideCoach::tick);
}

GuideCoach::~GuideCoach()
{
    // Both are children of the host, which may outlive the tour.
    delete m_overlay.data();
    delete m_bubble.data();
}

GuideCoach* GuideCoach::start(QWidget* host, const QList<CoachStep>& steps)
{
    if (!host || steps.isEmpty())
        return nullptr;
    // A tour that hands over to the next one has not been skipped.
    if (s_current && !s_current->isDone())
        s_current->finish(true);
    auto* coach = new GuideCoach(host, steps);
    s_current = coach;
    // A tour over a dialog ends when the dialog closes, whichever way.
    if (auto* dialog = qobject_cast<QDialog*>(host)) {
        connect(dialog, &QDialog::finished, coach, [coach] {
            if (!coach->isDone())
                coach->finish(true);
        });
    }
    coach->m_overlay->show();
    coach->m_bubble->show();
    coach->showStep(0);
    coach->m_timer->start();
    return coach;
}

void GuideCoach::add(QList<CoachStep>& steps, QWidget* host, QWidget* target, const QString& title,
                     const QString& text, bool showNext, const QString& nextLabel)
{
    if (!target || (host && !target->isVisibleTo(host)))
        return;
    CoachStep step;
    step.target = target;
    step.title = title;
    step.text = text;
    step.showNext = showNext;
    step.nextLabel = nextLabel;
    steps.append(step);
}

void GuideCoach::waitFor(GuideCoach* coach)
{
    if (!coach || coach->isDone())
        return;
    QEventLoop loop;
    connect(coach, &GuideCoach::finished, &loop, &QEventLoop::quit);
    connect(coach, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

void GuideCoach::buildBubble()
{
    m_bubble = new QFrame(m_host);
    m_bubble->setObjectName(QStringLiteral("guideBubble"));
    m_bubble->setFixedWidth(kBubbleWidth);
    m_bubble->setStyleSheet(QLatin1String(kBubbleStyle));
    auto* shadow = new QGraphicsDropShadowEffect(m_bubble);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_bubble->setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(m_bubble);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->setSpacing(6);

    auto* head = new QHBoxLayout;
    m_stepLbl = new QLabel(m_bubble);
    m_stepLbl->setObjectName(QStringLiteral("coachStep"));
    m_skipBtn = bubbleButton(m_bubble, GuideTour::t("Skip guide", "গাইড বন্ধ করুন"), "coachSkip");
    head->addWidget(m_stepLbl, 1);
    head->addWidget(m_skipBtn, 0);
    layout->addLayout(head);

    m_titleLbl = new QLabel(m_bubble);
    m_titleLbl->setObjectName(QStringLiteral("coachTitle"));
    m_titleLbl->setWordWrap(true);
    // Titles are the tour's own texts, never data: plain text keeps them literal.
    m_titleLbl->setTextFormat(Qt::PlainText);
    layout->addWidget(m_titleLbl);

    m_textLbl = new QLabel(m_bubble);
    m_textLbl->setObjectName(QStringLiteral("coachText"));
    m_textLbl->setWordWrap(true);
    m_textLbl->setTextFormat(Qt::RichText);
    layout->addWidget(m_textLbl);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_backBtn = bubbleButton(m_bubble, GuideTour::t("Back", "পেছনে"), "coachBack");
    m_nextBtn = bubbleButton(m_bubble, QString(), "coachNext");
    buttons->addWidget(m_backBtn);
    buttons->addWidget(m_nextBtn);
    layout->addLayout(buttons);

    connect(m_skipBtn, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_backBtn, &QPushButton::clicked, this, &GuideCoach::back);
    connect(m_nextBtn, &QPushButton::clicked, this, &GuideCoach::next);
}

QWidget* GuideCoach::resolveTarget(const CoachStep& step) const
{
    if (step.targetFn)
        return step.targetFn();
    return step.target.data();
}

QRect GuideCoach::targetRect(QWidget* widget) const
{
    if (!widget || !m_host || !widget->isVisible())
        return QRect();
    const QPoint topLeft = m_host->isAncestorOf(widget) ? widget->mapTo(m_host.data(), QPoint(0, 0))
                                                         : m_host->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0)));
    return QRect(topLeft, widget->size()).adjusted(-5, -5, 5, 5).intersected(m_host->rect());
}

void GuideCoach::showStep(int index)
{
    if (index < 0 || index >= m_steps.size())
        return;
    m_index = index;
    if (m_clickConn)
        disconnect(m_clickConn);

    const CoachStep& step = m_steps.at(index);
    QWidget* target = resolveTarget(step);
    if (step.clickAdvance) {
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            m_clickConn = connect(button, &QAbstractButton::clicked, this, [this, index] {
                QTimer::singleShot(kClickAdvanceMs, this, [this, index] {
                    if (!m_done && m_index == index)
                        next();
                });
            });
        }
    }

    const int count = int(m_steps.size());
    m_stepLbl->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
    m_titleLbl->setText(step.title);
    m_textLbl->setText(step.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
    m_backBtn->setVisible(index > 0);
    m_nextBtn->setVisible(step.showNext);
    if (!step.nextLabel.isEmpty())
        m_nextBtn->setText(step.nextLabel);
    else if (index == count - 1)
        m_nextBtn->setText(GuideTour::t("Done", "সম্পন্ন"));
    else
        m_nextBtn->setText(GuideTour::t("Next", "পরবর্তী"));

    if (target) {
        for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(target, 24, 80);
                break;
            }
        }
    }

    if (QLayout* layout = m_bubble->layout())
        layout->activate();
    // Wrapped labels need their height at the bubble's real width, which the plain size
    // hint does not know.
    int height = m_bubble->sizeHint().height();
    if (m_bubble->hasHeightForWidth())
        height = qMax(height, m_bubble->heightForWidth(m_bubble->width()));
    m_bubble->resize(m_bubble->width(), height);

    m_forceLayout = true;
    tick();
}

void GuideCoach::next()
{
    if (m_done)
        return;
    if (m_index + 1 < m_steps.size())
        showStep(m_index + 1);
    else
        finish(true);
}

void GuideCoach::back()
{
    if (!m_done && m_index > 0)
        showStep(m_index - 1);
}

void GuideCoach::tick()
{
    if (m_done || !m_host)
        return;
    m_overlay->setGeometry(m_host->rect());
    // Pages raise widgets of their own now and then; keep the dimming and the bubble above
    // them, but without touching the stacking (which repaints) while it is already right.
    QWidget* topmost[2] = {nullptr, nullptr};
    int found = 0;
    const QObjectList& children = m_host->children();
    for (auto it = children.crbegin(); it != children.crend() && found < 2; ++it) {
        if ((*it)->isWidgetType())
            topmost[found++] = static_cast<QWidget*>(*it);
    }
    if (topmost[0] != m_bubble || topmost[1] != m_overlay) {
        m_overlay->raise();
        m_bubble->raise();
    }

    CoachStep& step = m_steps[m_index];
    const QRect hole = targetRect(resolveTarget(step));
    if (m_forceLayout || hole != m_lastHole) {
        m_lastHole = hole;
        m_forceLayout = false;
        m_overlay->setHole(hole);
        placeBubble(hole);
    }

    if (step.doneWhen && step.doneWhen()) {
        const int index = m_index;
        QTimer::singleShot(kDoneAdvanceMs, this, [this, index] {
            if (!m_done && m_index == index)
                next();
        });
        // Going back to this step later must not move the user on again by itself.
        step.doneWhen = nullptr;
    }
}

void GuideCoach::placeBubble(const QRect& hole)
{
    if (!m_host)
        return;
    const int W = m_host->width();
    const int H = m_host->height();
    const int w = m_bubble->width();
    const int h = m_bubble->height();
    const auto clampX = [&](int v) { return qMax(kEdge, qMin(v, qMax(kEdge, W - w - kEdge))); };
    const auto clampY = [&](int v) { return qMax(kEdge, qMin(v, qMax(kEdge, H - h - kEdge))); };

    if (hole.isEmpty()) {
        m_bubble->move((W - w) / 2, (H - h) / 2);
        return;
    }

    const QPoint centre = hole.center();
    const bool big = double(hole.height()) > 0.6 * double(H);
    if (!big) {
        if (hole.bottom() + kGap + h <= H - kEdge) {
            m_bubble->move(clampX(centre.x() - w / 2), hole.bottom() + kGap);
            return;
        }
        if (hole.top() - kGap - h >= kEdge) {
            m_bubble->move(clampX(centre.x() - w / 2), hole.top() - kGap - h);
            return;
        }
    }
    if (hole.right() + kGap + w <= W - kEdge)
        m_bubble->move(hole.right() + kGap, clampY(centre.y() - h / 2));
    else if (hole.left() - kGap - w >= kEdge)
        m_bubble->move(hole.left() - kGap - w, clampY(centre.y() - h / 2));
    else
        m_bubble->move(W - w - kEdge, H - h - kEdge);
}

void GuideCoach::finish(bool completed)
{
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    if (m_clickConn)
        disconnect(m_clickConn);
    if (m_host)
        m_host->removeEventFilter(this);
    if (m_overlay)
        m_overlay->hide();
    if (m_bubble)
        m_bubble->hide();
    if (!completed)
        GuideTour::markAborted();
    emit finished(completed);
    deleteLater();
}

bool GuideCoach::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && !m_done) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)
            m_forceLayout = true;
    }
    return QObject::eventFilter(watched, event);
}
