#include "support/AppImageFixture.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace quillmar::test {

int runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(test::scaled(60000))) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString makeAppImage(const QString& folder, const QString& file, const QString& name, const QString& version,
                     const QString& work) {
    QFile elf(u"/usr/bin/touch"_s);
    if (!elf.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = elf.readAll();
    bytes[8] = 'A';
    bytes[9] = 'I';
    bytes[10] = 2;
    const QString squashRoot = work + u"/squash-"_s + file;
    QDir().mkpath(squashRoot);
    QString entry = u"[Desktop Entry]\nType=Application\nName="_s + name + u"\nExec=AppRun\nIcon=tool\n"_s;
    if (!version.isEmpty()) entry += u"X-AppImage-Version="_s + version + u'\n';
    QFile desktop(squashRoot + u"/tool.desktop"_s);
    if (!desktop.open(QIODevice::WriteOnly)) return {};
    desktop.write(entry.toUtf8());
    desktop.close();
    QImage icon(48, 48, QImage::Format_ARGB32);
    icon.fill(QColor(52, 199, 89));
    icon.save(squashRoot + u"/tool.png"_s);
    const QString sqfs = squashRoot + u".sqfs"_s;
    if (runTool(u"mksquashfs"_s, {squashRoot, sqfs, u"-quiet"_s, u"-noappend"_s, u"-no-progress"_s}) != 0)
        return {};
    QFile fs(sqfs);
    if (!fs.open(QIODevice::ReadOnly)) return {};
    QDir().mkpath(folder);
    const QString path = folder + u'/' + file;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(bytes);
    out.write(fs.readAll());
    out.close();
    return path;
}

}  // namespace quillmar::test
