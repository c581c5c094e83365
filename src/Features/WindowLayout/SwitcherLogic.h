#pragma once

#include "Features/WindowLayout/WindowCatalog.h"

#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar {

/// One entry of the switcher: a window, or an application without listed windows.
struct SwitcherItem {
    std::optional<uint32_t> windowID;
    int32_t pid = 0;
    QString appName;
    QString title;
    bool isMinimized = false;
    bool isAppHidden = false;
    bool isOnOtherSpace = false;
    double aspect = 1.6;

    /// "w" and the window number, or "a" and the process id for a placeholder.
    QString id() const;
    bool operator==(const SwitcherItem&) const = default;
};

/// One application in the switcher with its entries (never empty).
struct SwitcherGroup {
    int32_t pid = 0;
    QString appName;
    bool isHidden = false;
    std::vector<SwitcherItem> items;
    bool operator==(const SwitcherGroup&) const = default;
};

/// What the switcher lists and in which order: pure functions over values.
namespace SwitcherLogic {

struct Options {
    bool minimized = false;
    bool hiddenApps = false;
    bool windowlessApps = false;
    /// Only windows whose centre lies here (bottom-left origin); all when absent.
    std::optional<QRectF> display;
    int limit = 48;
};

std::vector<SwitcherGroup> groups(const std::vector<AppSnapshot>& apps,
                                  const std::vector<WindowEntry>& windows,
                                  const std::vector<int32_t>& recency, const Options& options);
/// Type-to-search: every word of the query in the title or the application name,
/// ignoring case, accents and width.
std::vector<SwitcherGroup> filtered(const std::vector<SwitcherGroup>& groups, const QString& query);
/// At most `limit` items, every application keeping one before any keeps a second.
std::vector<SwitcherGroup> limited(std::vector<SwitcherGroup> groups, int limit);
/// The cards `shown` brought up to date with a `fresh` reading of the desktop, in the order the
/// person is looking at: cards that are gone leave, each card takes its fresh values (a title
/// that changed), new windows join at the end of their application's group, and a new
/// application's group joins at the end. At most `limit` items.
std::vector<SwitcherGroup> merged(const std::vector<SwitcherGroup>& shown,
                                  const std::vector<SwitcherGroup>& fresh, int limit);
std::vector<SwitcherItem> flatten(const std::vector<SwitcherGroup>& groups);
std::vector<int> groupStarts(const std::vector<SwitcherGroup>& groups);
int jumpGroup(int from, const std::vector<SwitcherGroup>& groups, bool forward);
int nextInGroup(int from, const std::vector<SwitcherGroup>& groups);
/// The card picked first: the next window after the active app's. With our own panel or bar in
/// front (`ownPID`), the app it was opened over is the active one: its windows lead the list.
int initialSelection(const std::vector<SwitcherGroup>& groups, std::optional<int32_t> activePID, bool reverse,
                     std::optional<int32_t> ownPID = std::nullopt);
/// The search folding: lower case, without accents, narrow forms of wide characters.
QString fold(const QString& text);

}  // namespace SwitcherLogic

}  // namespace quillmar
