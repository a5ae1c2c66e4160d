// One fuzz input run through the decoder, the state-stream decoder and a live room service.
// Shared by the libFuzzer target and the randomised corpus test. Returns false when an
// invariant broke (the caller fails or traps); crashes are caught by the sanitizers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/log.hpp"
#include "platform/net/protocol/messages.hpp"
#include "platform/net/protocol/room_service.hpp"
#include "platform/net/protocol/state_stream.hpp"

namespace net::test {

// Checks what the service emits: every packet must decode (the server never sends garbage).
class CheckingSink : public PacketSink {
 public:
  void Send(PeerId, Channel, std::span<const std::uint8_t> packet) override {
    ++sent;
    DecodeResult r = Decode(packet);
    if (!r.message || !IsServerMessage(KindOf(*r.message))) ok = false;
  }
  void Close(PeerId peer, DisconnectCause) override { closed.push_back(peer); }
  bool ok = true;
  std::size_t sent = 0;
  std::vector<PeerId> closed;
};

// Decoding is total and canonical: anything that decodes re-encodes to the same bytes.
inline bool FuzzDecode(std::span<const std::uint8_t> data) {
  DecodeResult r = Decode(data);
  if (r.message) {
    Bytes again = Encode(*r.message);
    if (again.size() != data.size() || !std::equal(again.begin(), again.end(), data.begin())) {
      return false;
    }
  } else if (r.error.empty()) {
    return false;
  }
  core::ValueList values;
  if (DecodeStateValues(data, values)) {
    Bytes again;
    if (!EncodeStateValues(values, again)) return false;
  }
  return true;
}

// Four peers in one room, then the input as a sequence of [peer byte][length byte][packet].
inline bool FuzzService(std::span<const std::uint8_t> data) {
  CheckingSink sink;
  core::Log log;
  log.SetRetention(64);
  RoomServiceLimits limits;
  limits.malformedBeforeDrop = 3;
  RoomService service(sink, log, limits);
  double now = 0.0;
  for (PeerId p = 1; p <= 4; ++p) {
    service.OnConnect(p, now);
    service.OnPacket(p, Channel::Reliable, Encode(Hello{kProtocolVersion, "p", ""}), now);
    service.OnPacket(p, Channel::Reliable, Encode(JoinOrCreateRoom{"R", {}, {}}), now);
    // Actors are handed out from 1 in connection order.
    auto actor = static_cast<std::int32_t>(p);
    service.OnPacket(p, Channel::Reliable,
                     Encode(Instantiate{ViewInfo{actor * kViewIdsPerActor + 1, actor, "P", {},
                                                 core::math::Identity(), {}}}),
                     now);
  }
  std::size_t i = 0;
  while (i + 2 <= data.size()) {
    PeerId peer = 1 + data[i] % 5;  // 5 is never connected
    Channel channel = (data[i] & 0x80) ? Channel::Unreliable : Channel::Reliable;
    std::size_t size = std::min<std::size_t>(data[i + 1], data.size() - i - 2);
    auto packet = data.subspan(i + 2, size);
    i += 2 + size;
    now += 0.01;
    if ((data[i - 2 - size] & 0x70) == 0x70) {
      service.OnDisconnect(peer, DisconnectCause::Timeout);
    } else {
      service.OnPacket(peer, channel, packet, now);
    }
    service.Tick(now);
  }
  service.Shutdown();
  return sink.ok && service.PeerCount() == 0 && service.RoomCount() == 0;
}

inline bool FuzzOne(std::span<const std::uint8_t> data) {
  return FuzzDecode(data) && FuzzService(data);
}

}  // namespace net::test
