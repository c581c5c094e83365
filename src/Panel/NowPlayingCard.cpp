#include "Panel/NowPlayingCard.h"

#include "Design/Motion.h"

#include "Design/ModuleButtons.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Views/IslandArtworkView.h"
#include "Panel/PanelRules.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmar {

namespace {

// The artwork as a pressable button.
class ArtworkButton : public PressableButton {
public:
    explicit ArtworkButton(IslandArtworkView* view) : PressableButton(0.96, false, 10), m_view(view) {
        setFixedSize(44, 44);
        m_view->setParent(this);
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return QSize(44, 44); }

protected:
    void paintLabel(QPainter&, const QRectF&) override {}
    void resizeEvent(QResizeEvent*) override { m_view->setGeometry(rect()); }

private:
    IslandArtworkView* m_view;
};

}  // namespace

NowPlayingCard::NowPlayingCard(IslandNowPlaying& nowPlaying, QWidget* parent)
    : Module(10, nullptr, parent), m_nowPlaying(nowPlaying) {
    setObjectName(QStringLiteral("nowPlayingCard"));
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);

    m_artwork = new IslandArtworkView({}, std::nullopt, 44, 10);
    m_artworkButton = new ArtworkButton(m_artwork);
    m_artworkButton->setObjectName(QStringLiteral("nowPlayingArtwork"));
    m_artworkButton->setAction([this] { m_nowPlaying.openSourceApp(); });
    h->addWidget(m_artworkButton);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new TextLabel({}, Theme::font(13, QFont::DemiBold));
    m_subtitle = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    h->addLayout(texts, 1);
    h->addSpacing(4);

    m_previous =
        new CircleIconButton(QStringLiteral("backward.fill"), QStringLiteral("Previous"), false, 28, [this] {
            m_nowPlaying.perform(IslandNowPlaying::Command::previous, QStringLiteral("previous track"));
        });
    m_play = new CircleIconButton(QStringLiteral("play.fill"), QStringLiteral("Play"), true, 28,
                                  [this] { m_nowPlaying.togglePlayPause(); });
    m_next = new CircleIconButton(QStringLiteral("forward.fill"), QStringLiteral("Next"), false, 28, [this] {
        m_nowPlaying.perform(IslandNowPlaying::Command::next, QStringLiteral("next track"));
    });
    m_previous->setObjectName(QStringLiteral("nowPlayingPrevious"));
    m_play->setObjectName(QStringLiteral("nowPlayingPlay"));
    m_next->setObjectName(QStringLiteral("nowPlayingNext"));
    h->addWidget(m_previous);
    h->addWidget(m_play);
    h->addWidget(m_next);
    setContent(row);

    connect(&m_nowPlaying, &IslandNowPlaying::trackChanged, this, &NowPlayingCard::refresh);
    connect(&m_nowPlaying, &IslandNowPlaying::isPlayingChanged, this, &NowPlayingCard::refresh);
    connect(&m_nowPlaying, &IslandNowPlaying::artworkChanged, this, &NowPlayingCard::refresh);
    connect(&m_nowPlaying, &IslandNowPlaying::sourceChanged, this, &NowPlayingCard::refresh);
    refresh();
}

void NowPlayingCard::refresh() {
    const auto& track = m_nowPlaying.track();
    // No track: the card takes no space in the stack.
    if (!track) {
        hide();
        return;
    }
    if (isHidden() && parentWidget()) {
        show();
        // A track that arrives while the panel is open brings the card in,
        // growing from 0.98 below its top edge.
        if (isVisible()) Motion::appear(this, Appearance{0, 0.98, Qt::AlignTop}, Motion::calm());
    }
    const std::optional<QString> app = m_nowPlaying.appName();
    m_artwork->setArtwork(m_nowPlaying.artwork(), m_nowPlaying.tint());
    m_artworkButton->setToolTip(NowPlayingText::artworkHelp(app));
    m_title->setText(track->title);
    m_subtitle->setText(NowPlayingText::subtitle(track->artist, app));
    const bool playing = m_nowPlaying.isPlaying();
    m_play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setAccessibleName(m_play->toolTip());
}

}  // namespace quillmar
