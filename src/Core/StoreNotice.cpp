#include "Core/StoreNotice.h"

#include "Base/MainThread.h"

#include <QLoggingCategory>

namespace quillmar {
namespace {

Q_LOGGING_CATEGORY(lcStores, "com.quillmar.app.stores")

/// Runs `fn` on the main thread: at once when called there, else queued.
template <typename Fn>
void onMain(Fn&& fn) {
    if (MainThread::isCurrent() || !QCoreApplication::instance())
        fn();
    else
        MainThread::post(std::forward<Fn>(fn));
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

QString StoreProblem::title() const {
    switch (kind) {
        case Kind::setAside: return QStringLiteral("%1 couldn't be read").arg(capitalised(store));
        case Kind::unwritable: return QStringLiteral("%1 can't be saved").arg(capitalised(store));
    }
    return {};
}

QString StoreProblem::message() const {
    switch (kind) {
        case Kind::setAside:
            return QStringLiteral("Quillmar couldn't read %1 (%2). %3 The damaged data is kept as %4.")
                .arg(path, reason, lost, copy);
        case Kind::unwritable:
            return QStringLiteral(
                       "Quillmar can't write %1 (%2). Your changes are kept in memory and saved as soon as "
                       "Quillmar can write there again; if it quits before then, they are lost.")
                .arg(path, reason);
    }
    return {};
}

StoreNotice& StoreNotice::shared() {
    static StoreNotice* notice = [] {
        auto* n = new StoreNotice;
        if (QCoreApplication::instance()) n->moveToThread(QCoreApplication::instance()->thread());
        return n;
    }();
    return *notice;
}

void StoreNotice::setAside(const QString& store, const QString& path, const QString& reason,
                           const QString& lost, const QString& copy) {
    qCWarning(lcStores) << "the" << store << "set" << path << "aside as" << copy << "-" << reason;
    StoreProblem problem{StoreProblem::Kind::setAside, store, path, reason, lost, copy};
    onMain([problem] { shared().tell(problem); });
}

void StoreNotice::cannotWrite(const QString& store, const QString& path, const QString& reason) {
    qCWarning(lcStores) << "the" << store << "cannot write" << path << "-" << reason;
    StoreProblem problem{StoreProblem::Kind::unwritable, store, path, reason, {}, {}};
    onMain([problem] { shared().tell(problem); });
}

void StoreNotice::written(const QString& store) {
    onMain([store] { shared().clearFailure(store); });
}

void StoreNotice::tell(StoreProblem problem) {
    // Each set-aside copy is news once; a failing store is news again only
    // after it managed to write in between.
    const bool fresh = problem.kind == StoreProblem::Kind::setAside
                           ? m_setAside.insert({problem.store, problem.copy}).second
                           : m_failing.insert(problem.store).second;
    if (!fresh) return;
    m_problems.push_back(std::move(problem));
    Q_EMIT told(m_problems.back());
}

void StoreNotice::clearFailure(const QString& store) { m_failing.erase(store); }

void StoreNotice::resetForTesting() {
    m_problems.clear();
    m_failing.clear();
    m_setAside.clear();
}

}  // namespace quillmar
