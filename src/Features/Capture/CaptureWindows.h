#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace quillmar {

/// Keeps the capture features' own windows (editors, media tools, the
/// permission guide) alive while they are open and brings each forward when it
/// is shown. Main thread only.
class CaptureWindows : public QObject {
    Q_OBJECT
public:
    static CaptureWindows& shared();

    /// Shows `window`, keeps it until it has closed (then deletes it; a window
    /// that refuses a close stays), centres it on
    /// its first presentation when `center` is set, and brings it to the front.
    void present(QWidget* window, bool center);
    /// The windows presented and still open.
    std::vector<QWidget*> windows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release(QWidget* window);

    std::vector<QPointer<QWidget>> m_windows;
};

}  // namespace quillmar
