#include "support/FullDisk.h"

#include "Base/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>

namespace quillmar::test {
namespace {

bool s_canMount = false;

QString fillerPath(const QString& folder) { return folder + QStringLiteral("/.full-disk-filler"); }

}  // namespace

void enterPrivateMountNamespace() {
    if (qEnvironmentVariableIntValue("QUILLMAR_TEST_NO_MOUNTS") != 0 || ::geteuid() != 0) return;
    // A namespace of our own: mounts made here vanish with the process and are
    // never seen by anyone else on the machine.
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    s_canMount = true;
}

FullDisk::FullDisk(QString folder, qint64 bytes) : m_folder(QDir::cleanPath(std::move(folder))) {
    AtomicFile::makePrivateDirectory(m_folder);
    if (s_canMount) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.constData()) == 0;
    }
}

FullDisk::~FullDisk() {
    free();
    if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void FullDisk::fill() {
    if (!m_mounted) {
        const QString prefix = m_folder + u'/';
        AtomicFile::setWriteFaultsForTesting(
            [prefix](const QString& path) { return path.startsWith(prefix) ? ENOSPC : 0; });
        return;
    }
    const int fd = ::open(QFile::encodeName(fillerPath(m_folder)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Whole pages until the last one is taken: then even a one-byte file has no room.
    const QByteArray page(4096, 'x');
    while (::write(fd, page.constData(), size_t(page.size())) > 0) {
    }
    ::close(fd);
}

void FullDisk::free() {
    AtomicFile::setWriteFaultsForTesting({});
    QFile::remove(fillerPath(m_folder));
}

}  // namespace quillmar::test
