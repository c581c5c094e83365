#pragma once

#include "Features/WindowLayout/SwitcherLogic.h"

#include <QIcon>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <map>
#include <optional>

namespace quillmar {

/// The state of one switcher session that the view draws and the controller writes.
/// Every change is announced once through `changed`, and only when a value changes.
class SwitcherModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isPresented() const { return m_isPresented; }
    const std::vector<SwitcherGroup>& allGroups() const { return m_allGroups; }
    const std::vector<SwitcherGroup>& groups() const { return m_groups; }
    const std::optional<QString>& selectionID() const { return m_selectionID; }
    const QString& query() const { return m_query; }
    bool pinned() const { return m_pinned; }
    const QSet<QString>& closing() const { return m_closing; }
    bool showsPreviews() const { return m_showsPreviews; }
    bool actionKeys() const { return m_actionKeys; }
    QSizeF cardSize() const { return m_cardSize; }
    double maxWidth() const { return m_maxWidth; }
    double maxHeight() const { return m_maxHeight; }
    const QString& triggerSymbol() const { return m_triggerSymbol; }
    const std::map<int32_t, QIcon>& icons() const { return m_icons; }

    void setPresented(bool v);
    void setAllGroups(std::vector<SwitcherGroup> v);
    void setGroups(std::vector<SwitcherGroup> v);
    void setSelectionID(std::optional<QString> v);
    void setQuery(QString v);
    void setPinned(bool v);
    void setClosing(QSet<QString> v);
    void setShowsPreviews(bool v);
    void setActionKeys(bool v);
    void setCardSize(QSizeF v);
    void setMaxWidth(double v);
    void setMaxHeight(double v);
    void setTriggerSymbol(QString v);
    void setIcons(std::map<int32_t, QIcon> v);

    /// Where the pointer was when the panel appeared, and whether hovering may select.
    QPointF appearancePoint;
    bool hoverEnabled = false;

    std::optional<int> selectedIndex() const;
    std::optional<SwitcherItem> selectedItem() const;
    void select(int index);
    /// Applies the query again, keeping the selection when it survives.
    void refilter();
    /// Drops items (closed windows, quit applications), keeping a selection nearby.
    void remove(const QSet<QString>& ids);
    /// Takes content read afresh while the switcher is open: the search applies again, cards no
    /// longer there stop closing, and the selection stays on its card, else moves to the card
    /// now in its place.
    void setContent(std::vector<SwitcherGroup> all);

Q_SIGNALS:
    void changed();

private:
    bool m_isPresented = false;
    std::vector<SwitcherGroup> m_allGroups;
    std::vector<SwitcherGroup> m_groups;
    std::optional<QString> m_selectionID;
    QString m_query;
    bool m_pinned = false;
    QSet<QString> m_closing;
    bool m_showsPreviews = true;
    bool m_actionKeys = true;
    QSizeF m_cardSize{188, 118};
    double m_maxWidth = 900;
    double m_maxHeight = 600;
    QString m_triggerSymbol = QStringLiteral("Alt");
    std::map<int32_t, QIcon> m_icons;
};

}  // namespace quillmar
