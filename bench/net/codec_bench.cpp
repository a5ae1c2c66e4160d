// Codec and room-service throughput: encoding and decoding a player's state update and a
// remote call, and relaying a state update through a 16-player room in process.
#include <benchmark/benchmark.h>

#include "platform/net/protocol/messages.hpp"
#include "platform/net/protocol/room_service.hpp"
#include "platform/net/protocol/state_stream.hpp"

namespace {

// Times the protocol layer without sockets. PlayerState supplies one fixed set of eight values, so
// the state benchmarks all work on the same payload. The decode benchmarks encode their packet
// once before the loop, while the encode and relay ones encode inside it. The relay benchmark
// first brings a RoomService to a full room and then feeds it packets as if they came from peer 1.
core::ValueList PlayerState() {
  return {core::Value(core::Vector3(12.345f, 1.0f, -40.5f)), core::Value(core::math::Euler(0, 123, 0)),
          core::Value(core::Vector3(12.4f, 2.7f, -40.4f)), core::Value(core::math::Euler(-5, 123, 0)),
          core::Value(std::int32_t{2}), core::Value(std::int32_t{11}), core::Value(true),
          core::Value(core::Vector3(3.2f, -0.5f, 1.1f))};
}

void EncodeState(benchmark::State& state) {
  core::ValueList values = PlayerState();
  for (auto _ : state) {
    // The update starts empty in each iteration, so the time includes filling its data as well as
    // encoding the message.
    net::StateUpdate update{1001, 7, {}};
    net::EncodeStateValues(values, update.data);
    benchmark::DoNotOptimize(net::Encode(update));
  }
}
BENCHMARK(EncodeState);

void DecodeState(benchmark::State& state) {
  net::StateRelay relay{1, 1001, 7, {}};
  net::EncodeStateValues(PlayerState(), relay.data);
  net::Bytes packet = net::Encode(relay);
  // Kept outside the loop, so one list is reused for all iterations.
  core::ValueList values;
  for (auto _ : state) {
    net::DecodeResult r = net::Decode(packet);
    net::DecodeStateValues(std::get<net::StateRelay>(*r.message).data, values);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(DecodeState);

void DecodeCall(benchmark::State& state) {
  net::Bytes packet = net::Encode(net::CallRelay{
      3, 3001, "FireSync", {core::Value(core::Vector3(1, 2, 3)), core::Value(std::int32_t{4})}});
  for (auto _ : state) benchmark::DoNotOptimize(net::Decode(packet));
}
BENCHMARK(DecodeCall);

// Drops whatever the service sends, which leaves only the service's own work in the measurement.
struct NullSink : net::PacketSink {
  void Send(net::PeerId, net::Channel, std::span<const std::uint8_t>) override {}
  void Close(net::PeerId, net::DisconnectCause) override {}
};

void RelayStateInRoomOf16(benchmark::State& state) {
  NullSink sink;
  core::Log log;
  net::RoomService service(sink, log);
  for (net::PeerId p = 1; p <= 16; ++p) {
    service.OnConnect(p, 0);
    service.OnPacket(p, net::Channel::Reliable, net::Encode(net::Hello{net::kProtocolVersion, "p", ""}), 0);
    service.OnPacket(p, net::Channel::Reliable, net::Encode(net::JoinOrCreateRoom{"R", {}, {}}), 0);
  }
  // Peer 1 creates view 1001, the view that the updates below name.
  service.OnPacket(1, net::Channel::Reliable,
                   net::Encode(net::Instantiate{net::ViewInfo{1001, 1, "P", {}, core::math::Identity(), {}}}), 0);
  net::StateUpdate update{1001, 0, {}};
  net::EncodeStateValues(PlayerState(), update.data);
  for (auto _ : state) {
    // The sequence grows with each packet, as in a real stream, so encoding has to stay inside the
    // loop and is part of the time.
    ++update.sequence;
    service.OnPacket(1, net::Channel::Unreliable, net::Encode(update), 0);
  }
  // Items are incoming updates, not the copies fanned out to the other members.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RelayStateInRoomOf16);

}  // namespace
