#pragma once

#include <enet/enet.h>

#include <cstddef>

namespace roomserver {

// A server that cannot keep up with its input loses datagrams in the kernel. ENet holds every
// reliable command that arrives after a missing one in a list it walks for each further
// arrival and for each resent copy, so with thousands of clients resending, that list work
// becomes most of the server's and it falls further behind (the throughput of a server
// overloaded by a quarter fell to a third). While the server is behind, this takes the reliable
// commands on `channel` that arrive ahead of a missing one out of the datagram ENet has just
// read (host->receivedData), before ENet handles it: unacknowledged, they are sent again by
// their client, after the missing one, which ENet then takes in order. Acknowledgements and
// everything else in the datagram stay. A peer whose list is not empty (a fragmented message
// in progress) is left alone, as is the rest of a datagram from the first fragment on.
//
// Returns how many commands were taken out.
std::size_t StripCommandsAheadOfAGap(ENetHost& host, enet_uint8 channel, enet_uint16 aheadLimit);

}  // namespace roomserver
