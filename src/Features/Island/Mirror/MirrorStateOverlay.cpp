#include "Features/Island/Mirror/MirrorStateOverlay.h"

#include "Design/BoxLayout.h"
#include "Design/Spinner.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/Mirror/MirrorCamera.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

MirrorStateOverlay::MirrorStateOverlay(MirrorCamera& camera, bool compact, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_compact(compact) {
    setObjectName(u"mirrorStateOverlay"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    connect(&m_camera, &MirrorCamera::stateChanged, this, &MirrorStateOverlay::rebuild);
    rebuild();
}

QString MirrorStateOverlay::title() const { return m_title; }

void MirrorStateOverlay::rebuild() {
    if (m_content) {
        // Later, not now: "Try again" may be what changed the state.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_title.clear();
    using Phase = MirrorCamera::Phase;
    const auto& state = m_camera.state();
    // Only a message takes clicks; otherwise the picture below gets them.
    setAttribute(Qt::WA_TransparentForMouseEvents, state.phase == Phase::idle ||
                                                       state.phase == Phase::running ||
                                                       state.phase == Phase::starting);
    QString symbol, detail, button;
    switch (state.phase) {
        case Phase::idle:
        case Phase::running: return;
        case Phase::starting: {
            auto* spinner = new Spinner(16, this);
            spinner->setTint(Qt::white);
            m_content = spinner;
            static_cast<QVBoxLayout*>(layout())->addWidget(spinner, 0, Qt::AlignCenter);
            spinner->show();
            return;
        }
        case Phase::denied:
            // Linux keeps no per-program camera switch to point to.
            symbol = u"video.slash"_s;
            m_title = u"Camera access is off"_s;
            detail = u"Quillmar may not use the camera on this computer."_s;
            break;
        case Phase::noCamera:
            symbol = u"web.camera"_s;
            m_title = u"No camera found"_s;
            detail = u"Connect a camera and it appears here."_s;
            break;
        case Phase::failed:
            symbol = u"exclamationmark.triangle"_s;
            m_title = u"Couldn't start the camera"_s;
            detail = state.message;
            button = u"Try again"_s;
            break;
    }
    auto* column = new QWidget(this);
    column->setObjectName(u"mirrorStateMessage"_s);
    auto* v = boxLayout<QVBoxLayout>(column, {}, 6);
    auto* icon = new QLabel(column);
    const int glyph = m_compact ? 18 : 24;
    icon->setPixmap(Symbols::pixmap(symbol, glyph + 4, IslandColors::white(0.6), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto* title = new QLabel(m_title, column);
    title->setObjectName(u"mirrorStateTitle"_s);
    title->setFont(islandFont(m_compact ? 12 : 13, QFont::DemiBold));
    title->setStyleSheet(u"color: white;"_s);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto* text = new QLabel(detail, column);
    text->setObjectName(u"mirrorStateDetail"_s);
    text->setTextFormat(Qt::PlainText);
    text->setFont(islandFont(11, QFont::Normal));
    text->setStyleSheet(u"color: rgba(255,255,255,153);"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    v->addWidget(text);
    if (!button.isEmpty()) {
        QPointer<MirrorCamera> camera = &m_camera;
        auto* pill = new IslandPillButton(button, QString(), false, [camera] {
            if (!camera) return;
            camera->stop();
            camera->start();
        });
        v->addWidget(pill, 0, Qt::AlignHCenter);
    }
    m_content = column;
    static_cast<QVBoxLayout*>(layout())->addWidget(column, 0, Qt::AlignCenter);
    column->show();
}

}  // namespace quillmar
