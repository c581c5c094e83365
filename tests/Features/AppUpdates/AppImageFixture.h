#pragma once

#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace quillmar::test {

/// A tiny AppImage: an ELF program with update information, followed by an
/// image holding its desktop entry.
inline QString makeAppImage(const QString& dir, const QString& name, const QString& version,
                            const QString& updateInfo) {
    QDir().mkpath(dir + QStringLiteral("/root"));
    test::writeText(
        dir + QStringLiteral("/root/fixture.desktop"),
        QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=Fixture App\nExec=AppRun\nX-AppImage-Version=%1\n")
            .arg(version));
    test::writeText(dir + QStringLiteral("/upd"), updateInfo);
    const QString base = dir + QStringLiteral("/base"), image = dir + QStringLiteral("/image");
    QFile::remove(base);
    QFile::remove(image);
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(test::scaled(30000)) && p.exitCode() == 0;
    };
    if (!run(QStringLiteral("objcopy"),
             {QStringLiteral("--add-section"), QStringLiteral(".upd_info=") + dir + QStringLiteral("/upd"),
              QStringLiteral("--set-section-flags"), QStringLiteral(".upd_info=noload,readonly"),
              QStringLiteral("/bin/true"), base}))
        return {};
    if (!run(QStringLiteral("mksquashfs"),
             {dir + QStringLiteral("/root"), image, QStringLiteral("-noappend"), QStringLiteral("-quiet"),
              QStringLiteral("-no-xattrs"), QStringLiteral("-all-root")}))
        return {};
    QFile b(base), i(image);
    b.open(QIODevice::ReadOnly);
    i.open(QIODevice::ReadOnly);
    QByteArray bytes = b.readAll();
    bytes.replace(8, 3, QByteArray("AI\x02", 3));
    bytes += i.readAll();
    const QString path = dir + u'/' + name;
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace quillmar::test
