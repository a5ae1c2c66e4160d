/*
 * Edits a received datagram in place, before ENet parses it, so that reliable commands too far
 * past a gap in one channel's sequence never reach ENet. It reads the peer's channel state to find
 * the next number due, then walks the commands with a read and a write position, closing up the
 * space of those it drops. ENet's own state is only read; the datagram's bytes and length are what
 * change. It must therefore run from the intercept hook, while that datagram is still unhandled.
 */
#include "services/room-server/reorder_gate.hpp"

#include "services/room-server/received_datagram.hpp"

#include <cstddef>
#include <cstring>

extern "C" size_t enet_protocol_command_size(enet_uint8 commandNumber);

namespace roomserver {

namespace {
// Commands are packed without regard to alignment, so fields are copied out rather than read
// through a pointer.
enet_uint16 ReadU16(const enet_uint8* at) {
  enet_uint16 value = 0;
  std::memcpy(&value, at, sizeof value);
  return ENET_NET_TO_HOST_16(value);
}

// Where a command's payload length sits, for the commands that carry a payload; 0 for others.
std::size_t PayloadLengthOffset(enet_uint8 number) {
  // Zero can mean "no payload" because every command starts with its header, so no length field
  // sits at offset 0.
  switch (number) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return offsetof(ENetProtocolSendReliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return offsetof(ENetProtocolSendUnreliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return offsetof(ENetProtocolSendUnsequenced, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return offsetof(ENetProtocolSendFragment, dataLength);
    default: return 0;
  }
}

// `sequence` comes before `next` (sequence numbers wrap at 16 bits).
bool Behind(enet_uint16 sequence, enet_uint16 next) { return static_cast<enet_uint16>(next - sequence - 1) < 0x8000; }
}  // namespace

std::size_t StripCommandsAheadOfAGap(ENetHost& host, enet_uint8 channelId, enet_uint16 aheadLimit) {
  enet_uint8* data = host.receivedData;
  std::size_t length = host.receivedDataLength;
  ReceivedHeader header = ReadReceivedHeader(host);
  // A checksum would no longer match an edited datagram, and compressed commands cannot be walked
  // here.
  if (!header.peer || host.checksum || (header.flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)) return 0;
  ENetPeer& peer = *header.peer;
  if (peer.state != ENET_PEER_STATE_CONNECTED || channelId >= peer.channelCount) return 0;
  ENetChannel& channel = peer.channels[channelId];

  // The first sequence number not taken in order yet. A fragmented message in progress at the
  // front counts as taken whole, so its missing fragments are let in in any order.
  auto next = static_cast<enet_uint16>(channel.incomingReliableSequenceNumber + 1);
  if (!enet_list_empty(&channel.incomingReliableCommands)) {
    auto* front = static_cast<ENetIncomingCommand*>(enet_list_front(&channel.incomingReliableCommands));
    if (front->reliableSequenceNumber == next && front->fragmentCount > 0) {
      // With 40 taken last and a five-fragment message starting at 41, the next number due becomes
      // 46.
      next = static_cast<enet_uint16>(next + front->fragmentCount);
    }
  }

  // Without the sent-time flag the header is just the two-byte peer field.
  std::size_t at = (header.flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : sizeof(enet_uint16);
  if (at > length) return 0;
  std::size_t out = at;
  std::size_t stripped = 0;
  while (at + sizeof(ENetProtocolCommandHeader) <= length) {
    enet_uint8 commandByte = data[at];
    enet_uint8 number = commandByte & ENET_PROTOCOL_COMMAND_MASK;
    if (number >= ENET_PROTOCOL_COMMAND_COUNT) break;
    std::size_t size = enet_protocol_command_size(commandByte);
    // The fixed part must fit before the payload length inside it can be read; the sum is checked
    // again below. A reliable command with 100 bytes of payload takes 6 + 100.
    if (size == 0 || at + size > length) break;
    if (std::size_t offset = PayloadLengthOffset(number); offset != 0) size += ReadU16(data + at + offset);
    if (at + size > length) break;
    bool strip = false;
    bool ours = data[at + offsetof(ENetProtocolCommandHeader, channelID)] == channelId;
    if (ours && number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) {
      auto sequence = ReadU16(data + at + offsetof(ENetProtocolCommandHeader, reliableSequenceNumber));
      // With next at 100 and a limit of 32, 100 moves next to 101, while from 100 a 131 would stay
      // and a 132 would go. Across the wrap, 65534 still counts as behind 5.
      if (sequence == next) {
        ++next;
      } else if (!Behind(sequence, next) && static_cast<enet_uint16>(sequence - next) >= aheadLimit) {
        strip = true;  // a copy of one already taken stays: ENet acknowledges it again
      }
    } else if (ours && number == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) {
      auto start = ReadU16(data + at + offsetof(ENetProtocolSendFragment, startSequenceNumber));
      enet_uint32 count = 0;
      std::memcpy(&count, data + at + offsetof(ENetProtocolSendFragment, fragmentCount), sizeof count);
      count = ENET_NET_TO_HOST_32(count);
      // Fragments are judged by their message's start. The first one seen of a message starting at
      // 50 with 4 fragments moves next to 54, so the others count as behind and stay.
      if (start == next) {
        next = static_cast<enet_uint16>(next + count);
      } else if (!Behind(start, next) && static_cast<enet_uint16>(start - next) >= aheadLimit) {
        strip = true;
      }
    }
    if (strip) {
      ++stripped;
    } else {
      // Source and target can overlap once something smaller was dropped, hence memmove.
      if (out != at) std::memmove(data + out, data + at, size);
      out += size;
    }
    at += size;
  }
  if (stripped == 0) return 0;
  // Whatever ENet would have stopped at stays as it was.
  if (at < length) std::memmove(data + out, data + at, length - at);
  // ENet parses up to this length once the hook returns: 300 bytes less one 106-byte command
  // leaves 194.
  host.receivedDataLength = out + (length - at);
  return stripped;
}

}  // namespace roomserver
