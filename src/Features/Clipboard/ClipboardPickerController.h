#pragma once

#include <QObject>
#include "Core/FloatingPanel.h"

#include <QPointer>

namespace quillmar {

/// The floating history picker opened by the clipboard shortcut.
class ClipboardPickerController : public QObject {
    Q_OBJECT
public:
    enum class Mode { clipboard, snippets };

    ~ClipboardPickerController() override;

    /// The picker's panel, or null before its first use.
    FloatingPanel* panel() const { return m_panel; }
    void show(Mode mode);
    void close();
    Mode mode() const { return m_mode; }

private:
    QPointer<FloatingPanel> m_panel;
    Mode m_mode = Mode::clipboard;
};

}  // namespace quillmar
