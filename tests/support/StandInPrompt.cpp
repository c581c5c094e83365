#include "support/StandInPrompt.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

QString script(StandInPrompt::Answer answer) {
    using A = StandInPrompt::Answer;
    switch (answer) {
        case A::run: return u"exec \"$@\""_s;
        case A::succeed: return u"exit 0"_s;
        case A::dismiss: return u"exit 126"_s;
        case A::refuse:
            return u"echo 'Error executing command as another user: Not authorized' >&2; exit 127"_s;
        case A::noAgent:
            return u"echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127"_s;
        case A::cannotRun:
            return u"echo \"Cannot run program $1: No such file or directory\" >&2; exit 127"_s;
        case A::fail: return u"echo 'note: trying' >&2; echo 'kill: Operation not permitted' >&2; exit 1"_s;
        case A::absent: return {};
    }
    return {};
}

}  // namespace

StandInPrompt::StandInPrompt(Answer a) : m_path(qgetenv("PATH")) { answer(a); }

StandInPrompt::~StandInPrompt() { qputenv("PATH", m_path); }

void StandInPrompt::answer(Answer a) {
    const QString tool = m_dir.filePath(u"pkexec"_s);
    QFile::remove(tool);
    QFile::remove(m_dir.filePath(u"asked"_s));
    if (a == Answer::absent) {
        qputenv("PATH", m_dir.path().toUtf8());  // nothing else on the path can stand in
        return;
    }
    qputenv("PATH", m_dir.path().toUtf8() + ':' + m_path);
    QFile file(tool);
    if (!file.open(QIODevice::WriteOnly)) return;
    // Each argument on a line of its own, so the test sees exactly what was passed.
    file.write(
        (u"#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/asked\"\n"_s + script(a) + u'\n').toUtf8());
    file.close();
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList StandInPrompt::asked() const {
    QFile file(m_dir.filePath(u"asked"_s));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace quillmar::test
