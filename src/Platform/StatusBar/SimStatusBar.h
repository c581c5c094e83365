#pragma once

#include "Platform/StatusBar/StatusBar.h"

#include <QPointer>
#include <QStringList>
#include <functional>

namespace quillmar::Platform {

class SimStatusItem;

/// The simulated menu bar: records what the item shows and lets tests click it.
class SimStatusBar : public StatusBar {
public:
    std::unique_ptr<StatusItem> createItem() override;

    /// The item created last, if it still exists.
    SimStatusItem* item() const { return m_item; }
    /// Where new items say they sit (Qt coordinates).
    QRect itemFrame{1300, 0, 60, 24};
    /// Runs while a menu is "open": gets the menu so a test can pick an entry.
    /// Without it a menu closes at once with nothing chosen.
    std::function<void(QMenu*)> menuHandler;

private:
    QPointer<SimStatusItem> m_item;
};

class SimStatusItem : public StatusItem {
    Q_OBJECT
public:
    explicit SimStatusItem(SimStatusBar& bar) : m_bar(bar) {}

    void setIcon(const QIcon& icon, const QString& description) override {
        m_icon = icon;
        m_iconDescription = description;
        ++m_iconsSet;
    }
    void setTitle(const QString& title) override { m_title = title; }
    QString title() const override { return m_title; }
    void setReadout(const StatusReadout& readout) override {
        m_readout = readout;
        ++m_readoutsSet;
    }
    const StatusReadout& readout() const override { return m_readout; }
    QFont titleFont() const override { return QFont(); }
    QColor labelColor() const override { return QColor(0, 0, 0, 217); }
    /// How often the readout was handed over (redraws of the item).
    int readoutsSet() const { return m_readoutsSet; }
    /// How often the icon was handed over (redraws of the item).
    int iconsSet() const { return m_iconsSet; }
    void setAccessibleName(const QString& name) override { m_accessibleName = name; }
    void setHighlighted(bool on) override { m_highlighted = on; }
    std::optional<QRect> frame() const override { return m_bar.itemFrame; }
    void popUpMenu(QMenu* menu) override;

    const QIcon& icon() const { return m_icon; }
    const QString& iconDescription() const { return m_iconDescription; }
    const QString& accessibleName() const { return m_accessibleName; }
    bool highlighted() const { return m_highlighted; }
    /// The entries of the last menu shown ("-" for a separator).
    const QStringList& lastMenu() const { return m_lastMenu; }
    int menusShown() const { return m_menusShown; }

    /// A click as the user would make it.
    void click(bool secondary = false) { Q_EMIT clicked(secondary); }

private:
    SimStatusBar& m_bar;
    StatusReadout m_readout;
    int m_readoutsSet = 0;
    int m_iconsSet = 0;
    QIcon m_icon;
    QString m_iconDescription;
    QString m_title;
    QString m_accessibleName;
    bool m_highlighted = false;
    QStringList m_lastMenu;
    int m_menusShown = 0;
};

}  // namespace quillmar::Platform
