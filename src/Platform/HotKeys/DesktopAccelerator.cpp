#include "Platform/HotKeys/DesktopAccelerator.h"

#include "Platform/Events/Events.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

std::optional<std::pair<uint64_t, QString>> splitDesktopAccelerator(const QString& accelerator) {
    static const QRegularExpression modifier(u"<([A-Za-z0-9_]+)>"_s);
    uint64_t flags = 0;
    qsizetype end = 0;
    for (auto it = modifier.globalMatch(accelerator); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart() != end) return std::nullopt;
        end = m.capturedEnd();
        const QString name = m.captured(1).toLower();
        if (name == u"alt"_s || name == u"mod1"_s)
            flags |= EventFlags::option;
        else if (name == u"super"_s || name == u"mod4"_s)
            flags |= EventFlags::command;
        else if (name == u"control"_s || name == u"ctrl"_s || name == u"primary"_s)
            flags |= EventFlags::control;
        else if (name == u"shift"_s)
            flags |= EventFlags::shift;
        else
            return std::nullopt;
    }
    return std::pair{flags, accelerator.mid(end)};
}

}  // namespace quillmar::Platform
