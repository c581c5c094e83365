#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <optional>

namespace quillmar::Platform {

/// Reads the X11 clipboard selection over a connection of its own, so it can
/// run on a worker thread while the interface thread goes on. Targets are
/// asked for only when needed, each at most once; large transfers arrive in
/// increments and are cut off at the caller's limit. Every wait is bounded.
class X11PasteboardReader : public PasteboardReader {
public:
    /// `display` names the X server (empty: the DISPLAY variable); `selection` the
    /// selection read ("CLIPBOARD", or "PRIMARY", what is selected).
    explicit X11PasteboardReader(QByteArray display = {}, QByteArray selection = "CLIPBOARD");
    ~X11PasteboardReader() override;

    QStringList types() override;
    std::optional<QByteArray> data(const QString& type, qint64 maxBytes) override;
    QList<QUrl> fileURLs(int maxCount) override;

    /// The type identifier a target stands for; empty for bookkeeping targets
    /// (exposed for tests).
    static QString typeForTarget(const QString& target);
    /// Whether a target is a file manager's mark of copied or cut files, which some file
    /// managers take, once read, as the files having been pasted (and end the cut).
    static bool isCutMark(const QString& target);
    /// The targets that carry plain text, the most faithful first.
    static const QStringList& textTargets();
    /// The links of a URI list ("text/uri-list", or a file manager's list that
    /// starts with "copy" or "cut"), comments left out.
    static QList<QUrl> parseURIList(const QByteArray& list);

    /// Longest wait for one answer of the selection owner.
    static constexpr int kAnswerTimeoutMs = 1500;
    /// Longest time one whole transfer may take.
    static constexpr int kTransferTimeoutMs = 10000;
    /// Largest URI list read.
    static constexpr qint64 kMaxURIListBytes = 4 * 1024 * 1024;

protected:
    /// The targets the selection's owner offers, in its order; nullopt when it gave none.
    /// A Wayland clipboard's MIME types follow the same names, so a reader of one only
    /// replaces these two.
    virtual std::optional<QStringList> listTargets();
    /// The selection's content as `target`; nullopt when missing, refused or too large.
    virtual std::optional<QByteArray> convert(const QString& target, qint64 maxBytes);

private:
    struct Connection;
    bool connect();

    QByteArray m_displayName;
    QByteArray m_selection;
    Connection* m_x = nullptr;
    bool m_failed = false;
    bool m_listed = false;
    QStringList m_targets;
    /// Type identifier → the targets that carry it, best first.
    QHash<QString, QStringList> m_targetsFor;
    QHash<QString, std::optional<QByteArray>> m_read;
};

}  // namespace quillmar::Platform
