#pragma once

#include "Features/Tools/ToolsSettings.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>

namespace quillmar {

class CleaningMode;

/// One overlay window of a cleaning lock: the black screen (full content on
/// the primary screen, "Keyboard locked" on the others) or the small floating
/// indicator. It only reads the lock's state; its Unlock button asks the lock
/// to end.
class CleaningPanel : public QWidget {
    Q_OBJECT
public:
    CleaningPanel(CleaningMode& mode, ToolsSettings::CleaningStyle style, bool primary);
    /// The subtitle of the black screen for the lock's phase.
    QString subtitle() const;
    QString title() const;
    QString holdHint() const;
    bool offersUnlock() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF unlockButtonRect() const;
    void paintCountdown(QPainter& p, const QRectF& box, const QColor& ink) const;
    void paintHoldBar(QPainter& p, const QRectF& bar, const QColor& ink) const;

    CleaningMode& m_mode;
    ToolsSettings::CleaningStyle m_style;
    bool m_primary;
};

/// The overlay windows of a lock, one per screen (or one indicator), rebuilt
/// when screens come and go.
class CleaningOverlay : public QObject {
    Q_OBJECT
public:
    explicit CleaningOverlay(CleaningMode& mode);
    ~CleaningOverlay() override;
    void show(ToolsSettings::CleaningStyle style);
    void hide();
    /// The windows up now, for tests and screenshots.
    std::vector<CleaningPanel*> panels() const;

private:
    void rebuild();

    CleaningMode& m_mode;
    ToolsSettings::CleaningStyle m_style = ToolsSettings::CleaningStyle::black;
    bool m_shown = false;
    std::map<QString, QPointer<CleaningPanel>> m_panels;
    std::vector<QMetaObject::Connection> m_screenWatch;
    QTimer* m_repaint = nullptr;
};

}  // namespace quillmar
