#include "ui/lazyhost.h"

#include <QVBoxLayout>

#include <utility>

LazyHost::LazyHost(Build build, QWidget* parent)
    : QWidget(parent)
    , m_build(std::move(build))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QWidget* LazyHost::content()
{
    if (m_content || !m_build)
        return m_content;
    // Taken first: a build that shows its own content must not build it twice.
    const Build build = std::exchange(m_build, Build());
    m_content = build(this);
    if (!m_content)
        return nullptr;
    layout()->addWidget(m_content);
    // Shown at once, not on the layout's next turn, so the first frame is not empty.
    if (isVisible())
        m_content->show();
    if (const auto built = std::exchange(m_built, {}))
        built();
    emit contentBuilt(m_content);
    return m_content;
}

void LazyHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    content();
}
