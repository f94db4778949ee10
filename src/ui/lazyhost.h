#pragma once

#include <QWidget>

#include <functional>

// The place of a part of a page that most visits never open (a tab, a section of a page's
// own sidebar, a form): it stays empty, and costs nothing to build, style or lay out, until
// it is first shown or its content is asked for; then `build` makes the content, which
// fills the place from then on. `built` runs once after, for the first read of its data.
// `build` is given the place itself as the parent to make the content in: a content made
// inside the window is styled once, not once alone and again when it is put in place.
class LazyHost : public QWidget
{
    Q_OBJECT

public:
    using Build = std::function<QWidget*(QWidget* parent)>;

    explicit LazyHost(Build build, QWidget* parent = nullptr);
    void onBuilt(std::function<void()> built) { m_built = std::move(built); }

    bool isBuilt() const { return m_content != nullptr; }
    // The content, built now when it was not yet.
    QWidget* content();

signals:
    void contentBuilt(QWidget* content);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Build m_build;
    std::function<void()> m_built;
    QWidget* m_content = nullptr;
};
