#include "Platform/Hardware/HostFanAccess.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace quillmar::Platform {
namespace hostfan {

std::optional<int64_t> readNumber(const QByteArray& path) {
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    bool ok = false;
    const qlonglong v = QByteArray(buffer, int(n)).trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(v) : std::nullopt;
}

bool writeNumber(const QByteArray& path, int64_t value) {
    int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_TRUNC);
    if (fd < 0) return false;
    const QByteArray text = QByteArray::number(qlonglong(value)) + '\n';
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    return ::close(fd) == 0 && ok;
}

bool present(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }
bool writable(const QByteArray& path) { return ::access(path.constData(), W_OK) == 0; }

/// Output numbers N of files "<prefix>N<suffix>" in a folder, ascending.
std::vector<int> outputNumbers(const QByteArray& folder, const QString& prefix, const QString& suffix) {
    const QStringList names =
        QDir(QString::fromLocal8Bit(folder)).entryList({prefix + u'*' + suffix}, QDir::Files | QDir::System);
    std::vector<int> out;
    for (const QString& name : names) {
        bool ok = false;
        const int n = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toInt(&ok);
        if (ok) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace hostfan

HostFanAccess::HostFanAccess(QString root) {
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    m_root = root == u"/" ? QByteArray() : root.toLocal8Bit();
}

FanAccess::Discovery HostFanAccess::discover() {
    Discovery found;
    const QByteArray base = m_root + "/sys/class/hwmon";
    const QStringList chips = QDir(QString::fromLocal8Bit(base))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QStringList unwritable;
    for (const QString& chipName : chips) {
        const QByteArray chip = base + '/' + chipName.toLocal8Bit();
        // Speed-target outputs first: where a chip has them they are the fan's own controls.
        for (int n : hostfan::outputNumbers(chip, QStringLiteral("fan"), QStringLiteral("_manual"))) {
            const QByteArray stem = chip + "/fan" + QByteArray::number(n);
            if (!hostfan::present(stem + "_output")) continue;
            if (!hostfan::writable(stem + "_manual") || !hostfan::writable(stem + "_output")) {
                unwritable << QString::fromLocal8Bit(stem + "_output");
                continue;
            }
            const auto min = hostfan::readNumber(stem + "_min");
            const auto max = hostfan::readNumber(stem + "_max");
            FanChannel fan;
            fan.index = int(found.channels.size());
            fan.name = chipName + QStringLiteral("/fan%1").arg(n);
            fan.minimum = double(min.value_or(-1));
            fan.maximum = double(max.value_or(-1));
            fan.automaticMode = 0;
            found.channels.push_back(fan);
        }
        for (int n : hostfan::outputNumbers(chip, QStringLiteral("pwm"), QStringLiteral("_enable"))) {
            const QByteArray stem = chip + "/pwm" + QByteArray::number(n);
            if (!hostfan::present(stem)) continue;
            if (!hostfan::writable(stem + "_enable") || !hostfan::writable(stem)) {
                unwritable << QString::fromLocal8Bit(stem);
                continue;
            }
            FanChannel fan;
            fan.index = int(found.channels.size());
            fan.name = chipName + QStringLiteral("/pwm%1").arg(n);
            fan.minimum = kMinimumDuty;
            fan.maximum = 255;
            fan.automaticMode = 2;
            found.channels.push_back(fan);
        }
    }
    if (!unwritable.isEmpty()) {
        // Name the path under the machine's own /sys, not the root folder's.
        QString first = unwritable.first();
        if (!m_root.isEmpty()) first = first.mid(QString::fromLocal8Bit(m_root).size());
        found.problem = QStringLiteral("Setting fan speeds needs write access to %1").arg(first);
    }
    return found;
}

std::optional<HostFanAccess::Files> HostFanAccess::files(const FanChannel& fan) const {
    // The name comes from `discover()`, never from a request: "<chip>/pwmN" or "<chip>/fanN".
    const int slash = fan.name.indexOf(u'/');
    if (slash <= 0 || fan.name.contains(QStringLiteral(".."))) return std::nullopt;
    const QByteArray stem = m_root + "/sys/class/hwmon/" + fan.name.toLocal8Bit();
    if (fan.name.mid(slash + 1).startsWith(QStringLiteral("pwm"))) return Files{stem + "_enable", stem};
    return Files{stem + "_manual", stem + "_output"};
}

std::optional<int> HostFanAccess::readMode(const FanChannel& fan) {
    auto f = files(fan);
    if (!f) return std::nullopt;
    auto v = hostfan::readNumber(f->mode);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

bool HostFanAccess::writeMode(const FanChannel& fan, int mode) {
    auto f = files(fan);
    return f && hostfan::writeNumber(f->mode, mode);
}

std::optional<double> HostFanAccess::readTarget(const FanChannel& fan) {
    auto f = files(fan);
    if (!f) return std::nullopt;
    auto v = hostfan::readNumber(f->target);
    return v ? std::optional<double>(double(*v)) : std::nullopt;
}

bool HostFanAccess::writeTarget(const FanChannel& fan, double value) {
    auto f = files(fan);
    if (!f || !std::isfinite(value) || value < 0) return false;
    return hostfan::writeNumber(f->target, std::llround(value));
}

bool HostFanAccess::thermalSerious() {
    const QByteArray base = m_root + "/sys/class/hwmon";
    const QStringList chips =
        QDir(QString::fromLocal8Bit(base)).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& chipName : chips) {
        const QByteArray chip = base + '/' + chipName.toLocal8Bit();
        for (int n : hostfan::outputNumbers(chip, QStringLiteral("temp"), QStringLiteral("_input"))) {
            const QByteArray stem = chip + "/temp" + QByteArray::number(n);
            const auto input = hostfan::readNumber(stem + "_input");
            if (!input) continue;
            // Millidegrees: at the chip's own "max", or within 5 °C of "crit".
            const auto max = hostfan::readNumber(stem + "_max");
            const auto crit = hostfan::readNumber(stem + "_crit");
            if (max && *max > 0 && *input >= *max) return true;
            if (crit && *crit > 0 && *input >= *crit - 5000) return true;
        }
    }
    return false;
}

}  // namespace quillmar::Platform
