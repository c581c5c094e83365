#include "Panel/PanelRules.h"

#include "Core/FeatureStore.h"

namespace quillmar {

namespace HomeLayout {

std::vector<Block> blocks(const FeatureStore& features) {
    std::vector<Block> out{Block::nowPlaying};
    if (features.isEnabled(FeatureID::quickToggles) || features.isEnabled(FeatureID::keepAwake)) {
        out.push_back(Block::tiles);
    }
    if (features.isEnabled(FeatureID::sound)) out.push_back(Block::sound);
    out.push_back(Block::mixer);
    out.push_back(Block::displays);
    if (features.isEnabled(FeatureID::timer)) out.push_back(Block::timer);
    if (features.enabled().empty()) out.push_back(Block::placeholder);
    return out;
}

std::vector<Tile> tiles(const FeatureStore& features) {
    std::vector<Tile> out;
    if (features.isEnabled(FeatureID::keepAwake)) out.push_back(Tile::keepAwake);
    if (features.isEnabled(FeatureID::quickToggles)) {
        out.insert(out.end(),
                   {Tile::darkMode, Tile::cleanDesktop, Tile::hiddenFiles, Tile::lock, Tile::screenOff});
    }
    return out;
}

Cell cell(int index, int columns) { return {index / columns, index % columns}; }

}  // namespace HomeLayout

namespace TimerFace {

const std::vector<int>& chipLengths() {
    static const std::vector<int> lengths{5, 10, 25, 45};
    return lengths;
}

const std::vector<int>& menuLengths() {
    static const std::vector<int> lengths{1, 3, 15, 30, 60, 90, 120};
    return lengths;
}

QString chipTitle(int minutes) { return QString::number(minutes) + u'm'; }

QString menuTitle(int minutes) {
    if (minutes < 60) {
        return QString::number(minutes) +
               (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    }
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    QString text =
        QString::number(hours) + (minutes >= 120 ? QStringLiteral(" hours") : QStringLiteral(" hour"));
    if (rest > 0) text += u' ' + QString::number(rest) + QStringLiteral(" min");
    return text;
}

QString caption(bool isPaused, const QString& label) {
    if (isPaused) return QStringLiteral("Paused");
    return label.isEmpty() ? QStringLiteral("Timer") : label;
}

}  // namespace TimerFace

namespace NowPlayingText {

QString subtitle(const QString& artist, const std::optional<QString>& appName) {
    QStringList parts;
    if (!artist.isEmpty()) parts << artist;
    if (appName && !appName->isEmpty()) parts << *appName;
    return parts.join(QStringLiteral(" · "));
}

QString artworkHelp(const std::optional<QString>& appName) {
    return appName ? QStringLiteral("Open ") + *appName : QString();
}

}  // namespace NowPlayingText

namespace HousekeepingText {

QString ejectTitle(int count) {
    return count >= 2 ? QStringLiteral("Eject %1 disks").arg(count) : QStringLiteral("Eject");
}

QString ejectDetail(int count) {
    return count == 0 ? QStringLiteral("No disks") : QStringLiteral("External disks");
}

}  // namespace HousekeepingText

}  // namespace quillmar
