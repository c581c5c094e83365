#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace quillmar {

class IslandCameraBox;
class IslandCameraMenu;

class FeatureStore;
class IslandPillButton;
class MirrorCamera;
class MirrorPreview;
class MirrorSettings;
class MirrorStateOverlay;

/// The camera page: a small live picture to check how one looks before a call,
/// with mirroring, the camera choice and a way to pop the mirror out. The
/// island's camera runs exactly while the page is on screen.
class IslandCameraSection : public QWidget {
    Q_OBJECT
public:
    /// `popOut` opens the floating mirror (after the island closed); the pill is
    /// offered only while the mirror feature is on and there is one.
    IslandCameraSection(MirrorCamera& camera, MirrorSettings& settings, FeatureStore* features,
                        std::function<void()> dismiss, std::function<void()> popOut,
                        QWidget* parent = nullptr);
    ~IslandCameraSection() override;

    /// The current camera's name for the menu: "Camera" when it is not among the devices.
    static QString currentName(const MirrorCamera& camera);
    QString subtitle() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    MirrorCamera& m_camera;
    MirrorSettings& m_settings;
    FeatureStore* m_features;
    IslandCameraBox* m_box = nullptr;
    MirrorPreview* m_preview = nullptr;
    QLabel* m_subtitle = nullptr;
    IslandPillButton* m_mirror = nullptr;
    IslandCameraMenu* m_menu = nullptr;
    IslandPillButton* m_popOut = nullptr;
    bool m_canPopOut = false;
};

}  // namespace quillmar
