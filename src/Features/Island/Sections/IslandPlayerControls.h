#pragma once

#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Views/IslandWindowModel.h"

#include <QWidget>

class QTimer;

namespace quillmar {

class IslandPillButton;
class IslandTransportButton;

/// The position bar of the playing track with its elapsed and remaining times.
/// Dragging it holds the island open and seeks once, where the drag ends.
/// Redraws twice a second while playing and once a minute otherwise, only
/// while shown; the position is worked out from the last reading.
class IslandScrubber : public QWidget {
    Q_OBJECT
public:
    /// What the bar shows at one moment.
    struct Reading {
        std::optional<double> position;  ///< seconds; none without an elapsed time
        double duration = 0;             ///< 0 when unknown
        double fraction = 0;             ///< of the bar that is filled, 0 … 1
        bool active = false;             ///< takes drags
        QString left;
        QString right;
    };
    static Reading read(const std::optional<IslandNowPlaying::Track>& track, bool isPlaying,
                        const QDateTime& now, std::optional<double> dragFraction);
    /// The fraction for a pointer at `x` in a bar `width` wide, within 0 … 1.
    static double fractionAt(double x, double width);

    IslandScrubber(IslandNowPlaying& nowPlaying, IslandActions actions, QWidget* parent = nullptr);
    std::optional<double> dragFraction() const { return m_drag; }
    Reading reading() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(double x);
    void endDrag();
    void schedule();

    IslandNowPlaying& m_nowPlaying;
    IslandActions m_actions;
    std::optional<double> m_drag;
    QTimer* m_tick = nullptr;
};

/// Previous, play or pause, and next for the playing track.
class IslandTransport : public QWidget {
    Q_OBJECT
public:
    explicit IslandTransport(IslandNowPlaying& nowPlaying, QWidget* parent = nullptr);

private:
    void refresh();
    IslandNowPlaying& m_nowPlaying;
    IslandTransportButton* m_playPause = nullptr;
};

/// Asks the user to let the island control a music player, in the scrubber's place.
class IslandConsentRow : public QWidget {
    Q_OBJECT
public:
    explicit IslandConsentRow(IslandNowPlaying& nowPlaying, IslandActions actions, QWidget* parent = nullptr);
    /// The row's sentence for the current source and consent.
    static QString text(const IslandNowPlaying::Source& source, IslandNowPlaying::Consent consent);
    QString text() const;
    /// Whether the player's row stands in for the scrubber.
    static bool isWanted(const IslandNowPlaying& nowPlaying, bool askMusicApps);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    IslandNowPlaying& m_nowPlaying;
    IslandActions m_actions;
    IslandPillButton* m_button = nullptr;
    QWidget* m_label = nullptr;
};

}  // namespace quillmar
