#pragma once

#include "Core/FloatingPanel.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QVBoxLayout;

namespace quillmar {

class DiskImageInstaller;
class FloatingPanel;

/// The prompt's content: the offer, the progress, the result or the failure of the
/// installer's current candidate, on the window glass.
class DiskImagePromptView : public QWidget {
    Q_OBJECT
public:
    explicit DiskImagePromptView(DiskImageInstaller& installer, QWidget* parent = nullptr);
    /// Rebuilds the layout of the installer's phase.
    void refresh();
    /// The height the content needs at the panel's width, wrapped lines included.
    int fittingHeight();

    /// The parts of the offer's second line joined by " · ".
    static QString subtitle(const DiskImageInstaller& installer);
    static QString primaryTitle(const DiskImageInstaller& installer);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DiskImageInstaller& m_installer;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout;
};

/// The one floating prompt at the top right of the screen.
class DiskImagePromptController : public QObject {
    Q_OBJECT
public:
    explicit DiskImagePromptController(DiskImageInstaller& installer, QObject* parent = nullptr);
    ~DiskImagePromptController() override;
    /// Shows the prompt (sliding in from 8 points above) or, when shown, fits it again.
    void show();
    void close();
    FloatingPanel* panel() const { return m_panel; }

private:
    DiskImageInstaller& m_installer;
    QPointer<FloatingPanel> m_panel;
    DiskImagePromptView* m_view = nullptr;
    QPointer<QPropertyAnimation> m_slide;  ///< the opening slide, while it runs
};

}  // namespace quillmar
