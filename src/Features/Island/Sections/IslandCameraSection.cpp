#include "Features/Island/Sections/IslandCameraSection.h"

#include "Core/FeatureStore.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Mirror/MirrorCamera.h"
#include "Features/Island/Mirror/MirrorPreview.h"
#include "Features/Island/Mirror/MirrorStateOverlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

/// The 208 × 156 rounded box that holds the picture and the state overlay.
class IslandCameraBox : public QWidget {
public:
    explicit IslandCameraBox(QWidget* parent) : QWidget(parent) {
        setObjectName(u"islandCameraBox"_s);
        setFixedSize(208, 156);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 20, 20);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(IslandColors::white(0.06));
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
    void resizeEvent(QResizeEvent*) override {
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

/// The camera choice: the current camera's name on a capsule; a click lists them all.
class IslandCameraMenu : public PressableButton {
public:
    IslandCameraMenu(MirrorCamera& camera, QWidget* parent)
        : PressableButton(0.95, false, 13, parent), m_camera(camera) {
        setObjectName(u"islandCameraMenu"_s);
        setFixedHeight(26);
        setAction([this] { popUp(); });
    }
    void refresh() {
        m_name = IslandCameraSection::currentName(m_camera);
        const QFontMetricsF metrics(islandFont(12, QFont::DemiBold));
        m_shown = metrics.elidedText(m_name, Qt::ElideRight, 110);
        setAccessibleName(m_name);
        setFixedWidth(int(std::ceil(12 + 13 + 5 + metrics.horizontalAdvance(m_shown) + 12)));
        update();
    }
    /// The menu's items: the names, the current one checked.
    QList<std::pair<QString, bool>> items() const {
        QList<std::pair<QString, bool>> list;
        for (const auto& d : m_camera.devices()) list.append({d.name, m_camera.currentDeviceID() == d.id});
        return list;
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(IslandColors::white(0.12));
        p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        Symbols::paint(p, QRectF(rect.x() + 12, rect.y(), 13, rect.height()), u"web.camera"_s, Qt::white, 11);
        p.setFont(islandFont(12, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(rect.adjusted(12 + 13 + 5, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, m_shown);
    }

private:
    void popUp() {
        QMenu menu(this);
        for (const auto& device : m_camera.devices()) {
            QAction* item = menu.addAction(device.name);
            item->setCheckable(true);
            item->setChecked(m_camera.currentDeviceID() == device.id);
            connect(item, &QAction::triggered, this, [this, device] { m_camera.select(device); });
        }
        menu.exec(mapToGlobal(QPoint(0, height() + 4)));
    }

    MirrorCamera& m_camera;
    QString m_name;
    QString m_shown;
};

QString IslandCameraSection::currentName(const MirrorCamera& camera) {
    for (const auto& d : camera.devices())
        if (camera.currentDeviceID() == d.id) return d.name;
    return u"Camera"_s;
}

IslandCameraSection::IslandCameraSection(MirrorCamera& camera, MirrorSettings& settings,
                                         FeatureStore* features, std::function<void()> dismiss,
                                         std::function<void()> popOut, QWidget* parent)
    : QWidget(parent),
      m_camera(camera),
      m_settings(settings),
      m_features(features),
      m_canPopOut(bool(popOut)) {
    setObjectName(u"islandCameraSection"_s);
    auto* row = boxLayout<QHBoxLayout>(this, {}, 22);

    m_box = new IslandCameraBox(this);
    m_preview = new MirrorPreview(m_camera, m_settings.mirrored(), m_box);
    new MirrorStateOverlay(m_camera, true, m_box);
    row->addWidget(m_box, 0, Qt::AlignVCenter);

    // The column keeps its own height and sits centred beside the box.
    auto* column = new QWidget(this);
    auto* info = boxLayout<QVBoxLayout>(column, {}, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(islandLabel(u"Camera mirror"_s, 17, QFont::DemiBold, Qt::white, this));
    m_subtitle = islandLabel(QString(), 12, QFont::Normal, IslandColors::secondary(), this);
    m_subtitle->setObjectName(u"islandCameraSubtitle"_s);
    titles->addWidget(m_subtitle);
    info->addLayout(titles);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_mirror =
        new IslandPillButton(u"Mirrored"_s, u"arrow.left.and.right.righttriangle.left.righttriangle.right"_s,
                             true, [this] { m_settings.setMirrored(!m_settings.mirrored()); });
    m_mirror->setObjectName(u"islandCameraMirror"_s);
    controls->addWidget(m_mirror);
    m_menu = new IslandCameraMenu(m_camera, this);
    controls->addWidget(m_menu);
    controls->addStretch();
    info->addLayout(controls);
    m_popOut = new IslandPillButton(u"Pop out"_s, u"pip.exit"_s, false,
                                    [dismiss = std::move(dismiss), popOut = std::move(popOut)] {
                                        if (dismiss) dismiss();
                                        if (popOut) popOut();
                                    });
    m_popOut->setObjectName(u"islandCameraPopOut"_s);
    auto* popRow = new QHBoxLayout;
    popRow->addWidget(m_popOut);
    popRow->addStretch();
    info->addLayout(popRow);
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(&m_camera, &MirrorCamera::stateChanged, this, &IslandCameraSection::refresh);
    connect(&m_camera, &MirrorCamera::devicesChanged, this, &IslandCameraSection::refresh);
    connect(&m_camera, &MirrorCamera::currentDeviceChanged, this, &IslandCameraSection::refresh);
    connect(&m_settings, &MirrorSettings::changed, this, &IslandCameraSection::refresh);
    if (m_features) connect(m_features, &FeatureStore::enabledChanged, this, &IslandCameraSection::refresh);
    refresh();
}

IslandCameraSection::~IslandCameraSection() {
    // A page taken down without being hidden still lets the camera go.
    m_camera.stop();
}

void IslandCameraSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_camera.start();
}

void IslandCameraSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_camera.stop();
}

QString IslandCameraSection::subtitle() const { return m_subtitle->text(); }

void IslandCameraSection::refresh() {
    using Phase = MirrorCamera::Phase;
    const Phase phase = m_camera.state().phase;
    m_preview->setVisible(phase == Phase::running || phase == Phase::starting);
    m_preview->setMirrored(m_settings.mirrored());
    m_subtitle->setText(phase == Phase::running ? u"Only you can see this"_s
                                                : u"Check how you look before a call"_s);
    const bool mirrored = m_settings.mirrored();
    m_mirror->setTitle(mirrored ? u"Mirrored"_s : u"As others see you"_s);
    m_mirror->setProminent(mirrored);
    m_menu->setVisible(m_camera.devices().size() >= 2);
    m_menu->refresh();
    m_popOut->setVisible(m_canPopOut && m_features && m_features->isEnabled(FeatureID::cameraPreview));
}

}  // namespace quillmar
