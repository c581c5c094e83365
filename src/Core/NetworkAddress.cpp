#include "Core/NetworkAddress.h"

namespace quillmar {

bool NetworkAddress::isPublic(const QHostAddress& address) {
    if (address.isNull() || address.isLoopback() || address.isMulticast() || address.isLinkLocal() ||
        address.isSiteLocal() || address.isUniqueLocalUnicast() || address.isBroadcast())
        return false;
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    if (v4) {
        const auto in = [ip](quint32 net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
        return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
                 in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xC0000000, 24) ||
                 in(0xC6120000, 15) || ip >= 0xE0000000);
    }
    // IPv6: only global unicast (2000::/3) is public.
    return (address.toIPv6Address()[0] & 0xE0) == 0x20;
}

}  // namespace quillmar
