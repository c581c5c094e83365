#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillmar::test {

/// A private copy of the recorded proc and sys files, so a test can change a
/// counter between two readings. `name`: the folder under fixtures/.
class HostFixture {
public:
    explicit HostFixture(const QString& name = QStringLiteral("host")) {
        const QString source =
            QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/") + name;
        QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QFileInfo info = it.fileInfo();
            const QString to = m_dir.path() + from.mid(source.size());
            if (info.isSymLink()) {
                QFile::link(info.symLinkTarget(), to);
            } else if (info.isDir()) {
                QDir().mkpath(to);
            } else {
                QDir().mkpath(QFileInfo(to).absolutePath());
                QFile::copy(from, to);
            }
        }
    }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }
    void write(const QString& relative, const QByteArray& text) const {
        QFile file(m_dir.path() + u'/' + relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
    void remove(const QString& relative) const { QFile::remove(m_dir.path() + u'/' + relative); }

private:
    QTemporaryDir m_dir;
};

}  // namespace quillmar::test
