// A scripted client for protocol tests: sends messages on a transport and keeps every decoded
// message it receives, for loopback and real-server tests alike.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/protocol/messages.hpp"
#include "platform/net/protocol/transport.hpp"

namespace net::test {

class TestClient {
 public:
  explicit TestClient(std::unique_ptr<ClientTransport> transport)
      : transport_(std::move(transport)) {}

  ClientTransport& Transport() { return *transport_; }

  void Send(const Message& m) { transport_->Send(m); }
  void SendRaw(Channel channel, const Bytes& packet) { transport_->Send(channel, packet); }

  // Drains the transport once.
  void Poll() {
    std::vector<TransportEvent> events;
    transport_->Poll(events);
    for (auto& e : events) {
      switch (e.type) {
        case TransportEvent::Type::Connected: connected = true; break;
        case TransportEvent::Type::Disconnected:
          disconnected = true;
          disconnectCause = e.cause;
          break;
        case TransportEvent::Type::Message: {
          DecodeResult r = Decode(e.packet);
          if (r.message) {
            received.push_back(std::move(*r.message));
            channels.push_back(e.channel);
          } else {
            ++undecodable;
          }
          break;
        }
      }
    }
  }

  // Messages of one kind received so far, in order.
  template <typename M>
  std::vector<M> All() const {
    std::vector<M> out;
    for (const auto& m : received) {
      if (auto* p = std::get_if<M>(&m)) out.push_back(*p);
    }
    return out;
  }
  template <typename M>
  std::size_t Count() const {
    return All<M>().size();
  }
  template <typename M>
  M Last() const {
    auto all = All<M>();
    EXPECT_FALSE(all.empty()) << "no " << MessageKindName(M::kKind) << " received";
    return all.empty() ? M{} : all.back();
  }
  void Clear() {
    received.clear();
    channels.clear();
  }

  std::vector<Message> received;
  std::vector<Channel> channels;
  bool connected = false;
  bool disconnected = false;
  DisconnectCause disconnectCause = DisconnectCause::None;
  int undecodable = 0;
  std::int32_t actor = 0;

 private:
  std::unique_ptr<ClientTransport> transport_;
};

// Polls `clients` (and runs `step` between rounds) until `done` holds or the round budget ends.
inline bool PollUntil(const std::vector<TestClient*>& clients, const std::function<bool()>& done,
                      const std::function<void()>& step, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    for (TestClient* c : clients) c->Poll();
    if (done()) return true;
    step();
  }
  return done();
}

}  // namespace net::test
