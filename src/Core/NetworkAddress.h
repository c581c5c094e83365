#pragma once

#include <QHostAddress>

namespace quillmar::NetworkAddress {

/// Whether an address may be contacted on behalf of outside data (a link, a
/// feed): public unicast only, never loopback, private, link-local, shared,
/// multicast, broadcast or reserved ranges.
bool isPublic(const QHostAddress& address);

}  // namespace quillmar::NetworkAddress
