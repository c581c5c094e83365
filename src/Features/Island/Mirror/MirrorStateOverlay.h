#pragma once

#include <QWidget>

namespace quillmar {

class MirrorCamera;

/// What the mirror says over its picture for each camera state: a spinner while
/// starting, a message with what to do when there is no picture, nothing while
/// it runs. Compact in the island, full size in the floating mirror.
class MirrorStateOverlay : public QWidget {
    Q_OBJECT
public:
    MirrorStateOverlay(MirrorCamera& camera, bool compact, QWidget* parent = nullptr);
    /// The message's title now; empty while there is none.
    QString title() const;

private:
    void rebuild();

    MirrorCamera& m_camera;
    bool m_compact;
    QWidget* m_content = nullptr;
    QString m_title;
};

}  // namespace quillmar
