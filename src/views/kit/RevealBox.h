#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace pellix {

// A box that opens and closes over one child: its height goes between nothing and the child's full height in
// an ease-in-out of 0.2 s, the child keeping its full size and being clipped by the box meanwhile, so the rows
// below move smoothly instead of jumping. Once open the box follows the child's height (a preview that loads,
// controls that grow).
class RevealBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int durationMs = 200;

    explicit RevealBox(QWidget* parent = nullptr);

    // Takes `content` (deleting one it held) and opens over it, from what is open now.
    void reveal(QWidget* content, bool animate);
    // Closes, then deletes the content.
    void conceal(bool animate);

    QWidget* content() const { return m_content; }
    // How much is open: 0 closed, 1 open.
    qreal openness() const { return m_openness; }
    // The running opening or closing; tests move it to its end with setCurrentTime().
    QVariantAnimation& animation() { return m_animation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animateTo(qreal openness, bool animate);
    void setOpenness(qreal openness);
    void finished();
    int contentHeight(int width) const;
    void placeContent();

    QPointer<QWidget> m_content;
    qreal m_openness = 0;
    qreal m_target = 0;
    QVariantAnimation m_animation;
};

} // namespace pellix
