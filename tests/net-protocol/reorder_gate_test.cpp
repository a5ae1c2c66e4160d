// The room server's reorder gate: reliable commands far ahead of a missing one are taken out of
// a datagram before ENet handles it; everything else stays as it was.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/protocol/detail/enet_common.hpp"
#include "services/room-server/reorder_gate.hpp"

namespace roomserver {
namespace {

// The furthest a reliable command may be ahead of the last one delivered. With 10 delivered, 14
// stays and 15 is taken out.
constexpr enet_uint16 kAheadLimit = 4;

// ENet keeps the command number and its flags in one byte; the operands are ints, so the result
// has to be narrowed again.
enet_uint8 Flagged(int command, int flag) { return static_cast<enet_uint8>(command | flag); }

// A datagram as an ENet client writes it, one command at a time.
class Datagram {
 public:
  // The header is two 16-bit fields. The first shares its bits between the peer index and the
  // flags, and the SENT_TIME flag announces that the second field is present; without it a reader
  // would take the time for the start of a command.
  explicit Datagram(std::size_t peerIndex, enet_uint16 extraFlags = 0) {
    U16(static_cast<enet_uint16>(peerIndex | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME | extraFlags));
    U16(1234);  // sent time
  }
  // An acknowledgement asks for no reply itself, hence sequence 0 in its header. The number it
  // confirms goes in the body, followed by the sent time being echoed.
  Datagram& Ack(enet_uint16 sequence) {
    Header(ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, 0xFF, 0);
    U16(sequence);
    U16(1000);
    return *this;
  }
  // With the default payload this adds 10 bytes: 4 of header, 2 of length and 4 of "call". The
  // length must match the payload, because a reader finds the next command by it.
  Datagram& Reliable(enet_uint16 sequence, enet_uint8 channel = 0, const std::string& payload = "call") {
    Header(Flagged(ENET_PROTOCOL_COMMAND_SEND_RELIABLE, ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE), channel, sequence);
    U16(static_cast<enet_uint16>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  // Unsequenced commands have no place in the reliable order, so the sequence is 0 and the gate
  // has to step over them by their length.
  Datagram& State(const std::string& payload = "state") {
    Header(Flagged(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED, ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED), 1, 0);
    U16(7);  // unsequenced group
    U16(static_cast<enet_uint16>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  // Each fragment carries 2 bytes, and its number is its distance from the first sequence.
  // Fragment(13, 11, 3) is number 2 at offset 4 of a 6-byte message.
  Datagram& Fragment(enet_uint16 sequence, enet_uint16 start, enet_uint32 count) {
    Header(Flagged(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE), 0, sequence);
    U16(start);
    U16(2);  // payload length
    U32(count);
    U32(static_cast<enet_uint32>(sequence - start));
    U32(2 * count);
    U32(2 * static_cast<enet_uint32>(sequence - start));
    bytes.push_back('f');
    bytes.push_back('g');
    return *this;
  }
  // Adds bytes without framing them, which lets a case write a command that claims more payload
  // than follows.
  Datagram& Raw(std::vector<enet_uint8> tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return *this;
  }
  // Public because Gate() hands this buffer to the host and then shortens it, and the tests
  // compare it byte by byte.
  std::vector<enet_uint8> bytes;

 private:
  void Header(enet_uint8 command, enet_uint8 channel, enet_uint16 sequence) {
    bytes.push_back(command);
    bytes.push_back(channel);
    U16(sequence);
  }
  // High byte first, as ENet's network byte order demands; U32 builds on this by writing its upper
  // half first.
  void U16(enet_uint16 v) {
    bytes.push_back(static_cast<enet_uint8>(v >> 8));
    bytes.push_back(static_cast<enet_uint8>(v));
  }
  void U32(enet_uint32 v) {
    U16(static_cast<enet_uint16>(v >> 16));
    U16(static_cast<enet_uint16>(v));
  }
};

// A server host with one connected client, as the room server has them.
class ReorderGateTest : public ::testing::Test {
 protected:
  // Makes a real connection over the local interface, so that the peer's state and channels are
  // the ones ENet sets up itself. The address starts with port 0, which lets the system choose a
  // free port; it is read back from the socket before the client connects.
  void SetUp() override {
    ASSERT_TRUE(net::detail::EnsureEnet());
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    server_ = enet_host_create(&address, 4, 2, 0, 0);
    client_ = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_TRUE(server_ && client_);
    enet_socket_get_address(server_->socket, &address);
    enet_host_connect(client_, &address, 2, 0);
    ENetEvent event;
    // Both hosts are serviced in each round because the handshake needs replies from either side.
    // Each call waits at most about 1 ms, so a failed connection ends the loop in about a second
    // instead of hanging.
    for (int i = 0; i < 400 && !peer_; ++i) {
      enet_host_service(client_, &event, 1);
      if (enet_host_service(server_, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) peer_ = event.peer;
    }
    ASSERT_NE(peer_, nullptr);
    ASSERT_EQ(peer_->state, ENET_PEER_STATE_CONNECTED);
  }
  // GoogleTest runs this even when an assertion in SetUp() fails, so either host may still be
  // null.
  void TearDown() override {
    if (client_) enet_host_destroy(client_);
    if (server_) enet_host_destroy(server_);
  }
  // The position in the host's peer array is the number a client puts in its datagram header.
  std::size_t PeerIndex() const { return static_cast<std::size_t>(peer_ - server_->peers); }
  // Sets the last number taken in order on channel 0, so the missing command is the one after it.
  // Call it before Gate(), which measures the distance from there.
  void Expect(enet_uint16 delivered) { peer_->channels[0].incomingReliableSequenceNumber = delivered; }

  // Runs the gate over `d` as ENet's intercept would see it; returns what it took out.
  std::size_t Gate(Datagram& d) {
    // The gate edits the buffer in place and lowers receivedDataLength. The vector does not notice
    // that, so it is resized afterwards; otherwise the comparison would include leftover bytes
    // behind the new end.
    server_->receivedData = d.bytes.data();
    server_->receivedDataLength = d.bytes.size();
    std::size_t stripped = StripCommandsAheadOfAGap(*server_, 0, kAheadLimit);
    d.bytes.resize(server_->receivedDataLength);
    return stripped;
  }

  ENetHost* server_ = nullptr;
  ENetHost* client_ = nullptr;
  ENetPeer* peer_ = nullptr;
};

TEST_F(ReorderGateTest, OnlyReliableCommandsFarAheadOfTheMissingOneAreTakenOut) {
  // Both functions append to a datagram whose header is already written, so the input and the
  // expected result differ only in their commands.
  struct Case {
    const char* what;
    enet_uint16 delivered;  // the last sequence number ENet has taken in order
    std::function<void(Datagram&)> in;
    std::function<void(Datagram&)> out;
  };
  // The point of reference moves within a datagram. From 10, command 11 raises it to 11, so 15
  // just fits (11 + 4); 12 raises it to 12, and 17 is past 16. Around the wrap, 65535 and 0 follow
  // 65534 in order, after which 4 fits and 5 does not. After the fragments 11 to 13 comes 14, and
  // 19 is past 14 + 4.
  const std::vector<Case> cases = {
      {"in order", 10, [](Datagram& d) { d.Reliable(11).Reliable(12).Reliable(13); },
       [](Datagram& d) { d.Reliable(11).Reliable(12).Reliable(13); }},
      {"ahead within the limit", 10, [](Datagram& d) { d.Reliable(14); }, [](Datagram& d) { d.Reliable(14); }},
      {"far ahead, beside an acknowledgement and a state", 10,
       [](Datagram& d) { d.Ack(3).Reliable(15).State(); }, [](Datagram& d) { d.Ack(3).State(); }},
      {"copies of delivered ones", 10, [](Datagram& d) { d.Reliable(2).Reliable(10); },
       [](Datagram& d) { d.Reliable(2).Reliable(10); }},
      {"the missing one arrives first", 10, [](Datagram& d) { d.Reliable(11).Reliable(15).Reliable(12).Reliable(17); },
       [](Datagram& d) { d.Reliable(11).Reliable(15).Reliable(12); }},
      {"another channel is left alone", 10, [](Datagram& d) { d.Reliable(900, 1); },
       [](Datagram& d) { d.Reliable(900, 1); }},
      {"a fragmented message in order, then what follows it", 10,
       [](Datagram& d) { d.Fragment(11, 11, 3).Fragment(13, 11, 3).Reliable(14).Reliable(19); },
       [](Datagram& d) { d.Fragment(11, 11, 3).Fragment(13, 11, 3).Reliable(14); }},
      {"a fragmented message far ahead", 10, [](Datagram& d) { d.Fragment(21, 20, 2); }, [](Datagram&) {}},
      {"sequence numbers wrap", 65534, [](Datagram& d) { d.Reliable(65535).Reliable(0).Reliable(4).Reliable(5); },
       [](Datagram& d) { d.Reliable(65535).Reliable(0).Reliable(4); }},
      {"a truncated command stays as it was", 10,
       [](Datagram& d) { d.Reliable(20).Raw({ENET_PROTOCOL_COMMAND_SEND_RELIABLE, 0, 0, 11, 0, 50, 'x'}); },
       [](Datagram& d) { d.Raw({ENET_PROTOCOL_COMMAND_SEND_RELIABLE, 0, 0, 11, 0, 50, 'x'}); }},
  };
  for (const Case& c : cases) {
    // The cases share one peer, so each must set its own starting number.
    Expect(c.delivered);
    Datagram in(PeerIndex());
    c.in(in);
    Datagram want(PeerIndex());
    c.out(want);
    // Taken before the call, since Gate() shortens the datagram.
    std::size_t before = in.bytes.size();
    std::size_t stripped = Gate(in);
    EXPECT_EQ(in.bytes, want.bytes) << c.what;
    // Checks only whether the result is zero: it must be positive exactly when the expected
    // datagram is shorter than the input.
    EXPECT_EQ(stripped > 0, want.bytes.size() < before) << c.what;
  }
}

TEST_F(ReorderGateTest, DatagramsItCannotReadAreLeftAlone) {
  Expect(10);
  // The flag means that what follows the header is packed, so its bytes cannot be walked as
  // commands even though they look readable here.
  Datagram compressed(PeerIndex(), ENET_PROTOCOL_HEADER_FLAG_COMPRESSED);
  compressed.Reliable(30);
  // The modulo keeps the index within the host's slots; with 4 peers, index 3 would give 0.
  Datagram otherPeer((PeerIndex() + 1) % server_->peerCount);  // a slot nobody is connected on
  otherPeer.Reliable(30);
  // ENet uses this id for senders that have no slot yet, as in a connection request, so there is
  // no peer whose sequence could be compared.
  Datagram noPeer(ENET_PROTOCOL_MAXIMUM_PEER_ID);
  noPeer.Reliable(30);
  // Each datagram holds command 30, far past 10 + 4, so it would be taken out if the gate did read
  // it. Unchanged bytes therefore show that the header decided.
  for (Datagram* d : {&compressed, &otherPeer, &noPeer}) {
    std::vector<enet_uint8> before = d->bytes;
    EXPECT_EQ(Gate(*d), 0u);
    EXPECT_EQ(d->bytes, before);
  }
}

}  // namespace
}  // namespace roomserver
