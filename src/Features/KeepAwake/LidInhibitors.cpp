#include "Features/KeepAwake/LidInhibitors.h"

using namespace Qt::StringLiterals;

namespace quillmar::LidInhibitors {
namespace {

bool covers(const Platform::Inhibitor& i, const QString& what) {
    return i.what.split(u':', Qt::SkipEmptyParts).contains(what);
}

}  // namespace

bool blocksSleep(const std::vector<Platform::Inhibitor>& inhibitors, uint32_t ownPid) {
    for (const auto& i : inhibitors) {
        if (i.pid == ownPid || i.mode != u"block"_s) continue;
        if (covers(i, u"handle-lid-switch"_s) || covers(i, u"sleep"_s)) return true;
    }
    return false;
}

bool holdsLid(const std::vector<Platform::Inhibitor>& inhibitors, const QString& who) {
    for (const auto& i : inhibitors)
        if (i.who == who && i.mode == u"block"_s && covers(i, u"handle-lid-switch"_s)) return true;
    return false;
}

}  // namespace quillmar::LidInhibitors
