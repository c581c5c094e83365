#pragma once

#include "Features/Capture/CaptureModels.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace quillmar {

class CaptureSelector;
class PressableButton;

namespace SelectorChrome {

/// How the selector's chrome names each mode.
QString modeTitle(CaptureMode mode);
QString modeSymbol(CaptureMode mode);

/// The option chips; each flips one capture setting.
enum class Chip { pointer, freeze, magnifier, shadow, systemAudio, microphone, clicks };
QString chipSymbol(Chip chip);
QString chipHelp(Chip chip);
/// The chips of a mode, left to right.
std::vector<Chip> chips(CaptureMode mode);
bool chipValue(Chip chip);
/// Flips the chip's setting (stored at once).
void toggleChip(Chip chip);

/// The one-line hint under the toolbar for `mode` in a session offering `modeCount` modes;
/// without `windows` (none can be picked here) it offers no click on a window.
QString hint(CaptureMode mode, size_t modeCount, bool windows = true);

}  // namespace SelectorChrome

/// The selector's floating bar: a button per offered mode (or a label for a
/// single mode), the current mode's option chips, Cancel, and the hint capsule
/// under it. It keeps no state: rebuild() reads the selector and the settings.
class SelectorToolbar : public QWidget {
    Q_OBJECT
public:
    SelectorToolbar(CaptureSelector& controller, std::function<void()> onOptionsChange,
                    QWidget* parent = nullptr);

    /// Builds the content again from the selector's mode and modes and resizes to fit.
    void rebuild();
    QString hintText() const;

private:
    CaptureSelector& m_controller;
    std::function<void()> m_onOptionsChange;
    QWidget* m_bar = nullptr;
    QLabel* m_hint = nullptr;
};

/// The capsule naming the window under the pointer: icon, application, title and size.
class WindowBadge : public QWidget {
    Q_OBJECT
public:
    WindowBadge(const QIcon& icon, const QString& app, const QString& title, const QString& size,
                QWidget* parent = nullptr);
    QString appText() const;
    QString detailText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_app = nullptr;
    QLabel* m_detail = nullptr;
};

/// The bar under a recording area: its size, the two audio chips, Cancel and Record.
class RecordAreaBar : public QWidget {
    Q_OBJECT
public:
    RecordAreaBar(const QString& size, std::function<void()> onRecord, std::function<void()> onCancel,
                  QWidget* parent = nullptr);
    void setSizeText(const QString& size);
    QString sizeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_size = nullptr;
};

}  // namespace quillmar
