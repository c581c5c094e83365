#pragma once

#include "Design/ModuleSurface.h"

#include <QPointer>

namespace quillmar {

class CircleIconButton;
class IslandArtworkView;
class IslandNowPlaying;
class PressableButton;
class TextLabel;

/// What is playing: artwork (a click opens the player), title, artist and
/// player, and the previous, play/pause and next buttons. Hidden, taking no
/// space, while no track is known.
class NowPlayingCard : public Module {
    Q_OBJECT
public:
    explicit NowPlayingCard(IslandNowPlaying& nowPlaying, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return m_title; }
    TextLabel* subtitleLabel() const { return m_subtitle; }
    PressableButton* artworkButton() const { return m_artworkButton; }
    CircleIconButton* playButton() const { return m_play; }

private:
    void refresh();

    IslandNowPlaying& m_nowPlaying;
    PressableButton* m_artworkButton;
    IslandArtworkView* m_artwork;
    TextLabel* m_title;
    TextLabel* m_subtitle;
    CircleIconButton* m_previous;
    CircleIconButton* m_play;
    CircleIconButton* m_next;
};

}  // namespace quillmar
