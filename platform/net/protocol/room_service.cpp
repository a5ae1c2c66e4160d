/*
 * Keeps the server's peers, rooms, players and networked views, and relays traffic between room
 * members. The transport passes in packets and clock times; each packet is decoded, checked for
 * kind and welcome state, then given to the Handle overload for its message. A peer must be
 * welcomed by a Hello before it can enter a room. Handlers check a request in full before they
 * change a room, then tell members through the sink. Rooms carry running byte totals, so each
 * change to tables, views or members must adjust them too. Removing a peer destroys its record, so
 * nothing may touch a Peer afterwards.
 */
#include "platform/net/protocol/room_service.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/core/format.hpp"

namespace net {

namespace {
// Past this many refusals or malformed packets per peer, only every 100th is logged: a
// hostile client must not be able to flood the log.
constexpr std::uint64_t kLoggedPerPeer = 20;

// True for counts 1 to 20, then for 100, 200, 300 and so on. Callers pass a count that already
// includes the event at hand.
bool ShouldLog(std::uint64_t count) { return count <= kLoggedPerPeer || count % 100 == 0; }

// Encoded size of what `write` puts on a stream.
template <typename F>
std::size_t WrittenBytes(F&& write) {
  // Measures by really encoding into a throwaway writer, so the size follows the wire format
  // without a second set of size rules.
  Stream s = Stream::Writer();
  write(s);
  return s.Buffer().size();
}

// Room and member totals are raised by this result when an entry is stored and lowered by it when
// the entry is replaced, so equal entries must measure the same each time. The stream works on
// local copies, which leaves the const arguments untouched.
std::size_t EntryBytes(const std::string& key, const core::Value& value) {
  return WrittenBytes([&](Stream& s) {
    std::string k = key;
    core::Value v = value;
    s.Text(k, Limits::kMaxName);
    s.Value(v);
  });
}

// An estimate of what a table entry costs in memory: a flat overhead, the key's characters and the
// value. Like EntryBytes it is both added and subtracted, so it may depend on nothing but the key
// and the value.
std::size_t EntryMemory(const std::string& key, const core::Value& value) {
  return kPropertyEntryMemory + key.size() + MemoryOf(value);
}

// Upper bounds of a snapshot's parts that do not depend on its tables: kind, name length,
// flags, three varints, the count prefixes of the tables and lists.
constexpr std::size_t kMaxVarint = 5;
// Adds up to 43 bytes: 1 + 5 + 2 + 15 + 20. A field added to RoomJoined outside its tables and
// lists has to be allowed for here, or SnapshotBound stops being an upper bound.
constexpr std::size_t kSnapshotFixedBytes = 1 + kMaxVarint + 2 + 3 * kMaxVarint + 4 * kMaxVarint;
// What one more joiner adds to a snapshot at most, besides its properties (which count
// against the room's property budget when it joins).
constexpr std::size_t kJoinerReserve = 3 * kMaxVarint + 2 * Limits::kMaxText;

// Predicts the table's entry count without applying the change, so a refused change leaves the
// table alone. Null deletes a key: with a table {a, b} and changes a = Null, c = 1, d = Null, the
// count goes 2 - 1 + 1 = 2, and d has no effect because it was absent.
std::size_t CountAfter(const core::Properties& table, const core::Properties& changed) {
  std::size_t count = table.size();
  for (const auto& [key, value] : changed) {
    bool present = table.find(key) != table.end();
    if (value.IsNull() && present) --count;
    if (!value.IsNull() && !present) ++count;
  }
  return count;
}
}  // namespace

// Holds all state and logic behind the public class. The functions call each other freely and take
// no lock, so calls into one service must not overlap.
struct RoomService::Impl {
  // Declared ahead because Peer points to a Room while Room is defined further down.
  struct Room;

  // One connection, from OnConnect until RemovePeer. The actor number, names and fixedBytes are
  // filled in by Hello and mean nothing while welcomed is false.
  struct Peer {
    PeerId id = 0;
    bool welcomed = false;
    std::int32_t actor = 0;
    std::string nickName;
    std::string userId;
    std::size_t fixedBytes = 0;  // encoded actor, nick name and user id (a PlayerInfo's fixed part)
    double connectedAt = 0.0;
    double lastHeard = 0.0;
    int malformed = 0;
    std::uint64_t refusals = 0;
    // Not owned; null while the peer is in no room. It is set together with the member record in
    // EnterRoom and cleared in LeaveCurrentRoom, and the two must stay in step.
    Room* room = nullptr;
  };

  // A peer's presence in one room, dropped when it leaves. Names stay in the Peer and are looked
  // up by id, so a member must not outlive its peer.
  struct Member {
    PeerId peer = 0;
    std::int32_t actor = 0;
    core::Properties properties;
    std::size_t fixedBytes = 0;     // encoded PlayerInfo without the table
    std::size_t propertyBytes = 0;  // encoded table entries
    std::size_t memory = 0;         // the member record, its names and its table
    // Also contained in the room's viewMemory; kept here so that the limit per client can be
    // checked without walking the views.
    std::size_t viewMemory = 0;     // views it owns
  };

  struct View {
    ViewInfo info;
    // Starts at 0, so the first accepted state update needs a sequence of at least 1.
    std::uint32_t lastSequence = 0;
    std::size_t bytes = 0;   // encoded ViewInfo
    std::size_t memory = 0;
  };

  struct Room {
    std::string name;
    std::int32_t maxPlayers = 0;
    std::string password;
    core::Properties properties;
    std::vector<std::string> lobbyKeys;
    // The order matters: the front member becomes master when the current one leaves. Adding or
    // erasing members invalidates Member pointers from FindMember.
    std::vector<Member> members;  // join order
    std::int32_t master = 0;
    // Adding or erasing views invalidates View pointers from FindView and ControlledView.
    std::vector<View> views;      // creation order
    // Running sizes, so that every change is checked without encoding the snapshot.
    std::size_t propertyBytes = 0;   // encoded room table entries
    std::size_t lobbyBytes = 0;      // encoded lobby key list
    std::size_t tableMemory = 0;     // room table and lobby keys
    std::size_t viewBytes = 0;
    std::size_t viewMemory = 0;

    Member* FindMember(std::int32_t actor) {
      for (auto& m : members) {
        if (m.actor == actor) return &m;
      }
      return nullptr;
    }
    View* FindView(std::int32_t viewId) {
      for (auto& v : views) {
        if (v.info.viewId == viewId) return &v;
      }
      return nullptr;
    }
  };

  PacketSink& sink;
  core::Log& log;
  RoomServiceLimits limits;
  RoomServiceStats stats;
  // References to a Peer survive the insertion of other peers, as unordered_map guarantees, and
  // end when that peer is erased.
  std::unordered_map<PeerId, Peer> peers;
  // Rooms sit behind unique_ptr so that the Room pointers held by peers stay valid when this
  // vector grows or shrinks.
  std::vector<std::unique_ptr<Room>> rooms;  // creation order
  // Goes up by one with each welcome and is not turned back, so an actor number is not reused
  // while the service lives.
  std::int32_t nextActor = 1;
  // The latest time passed in by the caller. Handlers read it instead of a clock, so entry points
  // that depend on time must set it first.
  double now = 0.0;

  Impl(PacketSink& s, core::Log& l, RoomServiceLimits lim) : sink(s), log(l), limits(lim) {}

  // ---- sizes and limits ----

  std::size_t SnapshotBound(const Room& room) const {
    // Adds the stored totals rather than encoding, so the result may be larger than the real
    // snapshot. EnterRoom still checks the encoded packet before a join completes.
    std::size_t n = kSnapshotFixedBytes + room.name.size() + room.propertyBytes + room.lobbyBytes +
                    room.viewBytes;
    for (const auto& m : room.members) n += m.fixedBytes + m.propertyBytes;
    return n;
  }
  // The room's table, its lobby key list and all members' tables share one budget, so a player's
  // properties can use up space that the room's own table would need.
  std::size_t PropertyBytes(const Room& room) const {
    std::size_t n = room.propertyBytes + room.lobbyBytes;
    for (const auto& m : room.members) n += m.propertyBytes;
    return n;
  }
  std::size_t Memory(const Room& room) const {
    // Members' viewMemory is left out on purpose: those views are already in the room's viewMemory
    // and would count twice.
    std::size_t n = sizeof(Room) + room.tableMemory + room.viewMemory;
    for (const auto& m : room.members) n += m.memory;
    return n;
  }

  // Whether the room may grow by these amounts (bytes in its snapshot, bytes of properties,
  // memory), charged to `owner` when a member holds it; only asked for changes that grow.
  // `reserve`: keep room in the snapshot for one more joiner. Empty when allowed, else what
  // would be exceeded (for the log).
  std::string OverLimit(const Room& room, const Member* owner, std::size_t snapshotGrowth,
                        std::size_t propertyGrowth, std::size_t memoryGrowth, bool reserve) const {
    // The checks run from properties to snapshot to room memory to client memory, and the first
    // one exceeded gives the text. Each compares the current total plus the growth, so landing
    // exactly on a limit is allowed.
    if (PropertyBytes(room) + propertyGrowth > limits.maxPropertyBytesPerRoom) {
      return core::Format("room properties over {0} bytes", limits.maxPropertyBytesPerRoom);
    }
    if (SnapshotBound(room) + snapshotGrowth + (reserve ? kJoinerReserve : 0) > Limits::kMaxMessageBytes) {
      return "room snapshot would not fit one message";
    }
    if (Memory(room) + memoryGrowth > limits.maxMemoryPerRoom) {
      return core::Format("room memory over {0} bytes", limits.maxMemoryPerRoom);
    }
    if (owner && owner->memory + owner->viewMemory + memoryGrowth > limits.maxMemoryPerClient) {
      return core::Format("client memory over {0} bytes", limits.maxMemoryPerClient);
    }
    return {};
  }

  // Logs which limit was hit, then leaves counting and the answer to Refuse. The + 1 is there
  // because Refuse raises the counter afterwards; with it both log lines are written or skipped
  // together.
  void RefuseLimit(Peer& peer, MessageKind request, const std::string& why, std::int32_t viewId = 0) {
    ++stats.limitRefusals;
    if (ShouldLog(peer.refusals + 1)) {
      log.Warning(core::Format("limit for {0}: {1}", Who(peer), why));
    }
    Refuse(peer, request, RefusalCause::LimitReached, viewId);
  }

  // ---- sending ----

  void SendPacket(PeerId peer, Channel channel, const Bytes& packet) {
    // An empty packet is neither sent nor counted in the statistics.
    if (packet.empty()) return;
    ++stats.packetsOut;
    stats.bytesOut += packet.size();
    sink.Send(peer, channel, packet);
  }

  template <typename M>
  void SendTo(const Peer& peer, const M& message) {
    SendPacket(peer.id, ChannelOf(M::kKind), Encode(message));
  }

  // To every member of the room, optionally except one actor.
  template <typename M>
  void Broadcast(const Room& room, const M& message, std::int32_t exceptActor = -1) {
    // Encodes once and sends the same bytes to all recipients. The default exceptActor of -1
    // matches nobody, because actor numbers start at 1.
    BroadcastPacket(room, ChannelOf(M::kKind), Encode(message), exceptActor);
  }
  void BroadcastPacket(const Room& room, Channel channel, const Bytes& packet,
                       std::int32_t exceptActor = -1) {
    for (const auto& m : room.members) {
      if (m.actor != exceptActor) SendPacket(m.peer, channel, packet);
    }
  }
  // A relay may carry a few bytes more than the request it came from (the sender stamp); one
  // no client would accept is refused instead of sent.
  static bool Deliverable(const Bytes& packet) {
    return !packet.empty() && packet.size() <= Limits::kMaxMessageBytes;
  }

  std::string Who(const Peer& peer) const {
    // Before the Hello there is no actor number or nick name, so the connection id identifies the
    // peer.
    if (!peer.welcomed) return core::Format("peer {0}", peer.id);
    return core::Format("actor {0} ({1})", peer.actor, peer.nickName);
  }

  // ---- refusals ----

  void Refuse(Peer& peer, MessageKind request, RefusalCause cause, std::int32_t viewId = 0) {
    ++stats.refusals;
    ++peer.refusals;
    bool authority = cause == RefusalCause::NotOwner || cause == RefusalCause::NotMaster;
    if (authority) ++stats.authorityRefusals;
    if (ShouldLog(peer.refusals)) {
      log.Warning(core::Format("refused {0} from {1}: {2}{3}", MessageKindName(request), Who(peer),
                               RefusalCauseName(cause),
                               viewId ? core::Format(" (view {0})", viewId) : std::string()));
    }
    // State updates come 20 times a second; answering each refused one would let a client
    // turn unreliable traffic into reliable replies, so only the first few are answered.
    if (request != MessageKind::StateUpdate || peer.refusals <= kLoggedPerPeer) {
      SendTo(peer, RequestRefused{request, cause, viewId});
    }
  }

  // Joins have their own reply type with the room name and cause, but share the peer's refusal
  // counter and so its log throttling.
  void RefuseJoin(Peer& peer, const std::string& name, JoinRefusal cause) {
    ++stats.refusals;
    ++peer.refusals;
    if (ShouldLog(peer.refusals)) {
      log.Warning(core::Format("refused join of room '{0}' by {1}: {2}", name, Who(peer),
                               JoinRefusalName(cause)));
    }
    SendTo(peer, JoinRefused{name, cause});
  }

  // ---- peers ----

  void Drop(Peer& peer, DisconnectCause cause, const std::string& detail) {
    // The id is copied because RemovePeer destroys the peer. The farewell goes out before the
    // close, while the connection can still carry it. Callers must return without using their Peer
    // reference again.
    PeerId id = peer.id;
    ++stats.peersDropped;
    log.Warning(core::Format("dropping {0}: {1}{2}", Who(peer), DisconnectCauseName(cause),
                             detail.empty() ? std::string() : ": " + detail));
    SendTo(peer, Disconnect{cause, detail});
    RemovePeer(peer);
    sink.Close(id, cause);
  }

  void RemovePeer(Peer& peer) {
    // Leaving comes first: a member left behind without a peer would make peers.at throw when the
    // next joiner's snapshot is built.
    if (peer.room) LeaveCurrentRoom(peer);
    peers.erase(peer.id);
  }

  // ---- rooms ----

  Room* FindRoom(const std::string& name) {
    for (auto& r : rooms) {
      if (r->name == name) return r.get();
    }
    return nullptr;
  }

  // A player controls its own views, and the current master controls the room's. If actor 3 is
  // master and leaves, control of the room's views passes to the next master without any change to
  // the views.
  bool Controls(const Room& room, const View& view, std::int32_t actor) const {
    return view.info.owner == actor || (view.info.owner == kRoomActor && room.master == actor);
  }

  // The view of the peer's room that the peer controls; null (the request refused) otherwise.
  View* ControlledView(Peer& peer, MessageKind request, std::int32_t viewId) {
    Room* room = peer.room;
    View* view = room ? room->FindView(viewId) : nullptr;
    if (view && Controls(*room, *view, peer.actor)) return view;
    // The cause names the first test that failed: no room, then no such view, then no control over
    // it.
    const RefusalCause cause = !room   ? RefusalCause::NotInRoom
                               : !view ? RefusalCause::UnknownView
                                       : RefusalCause::NotOwner;
    Refuse(peer, request, cause, viewId);
    return nullptr;
  }

  // The joiner's member record with its sizes; the table without Null values.
  Member NewMember(const Peer& peer, const core::Properties& playerProperties) const {
    Member member{peer.id, peer.actor, {}};
    ApplyPropertyChanges(member.properties, playerProperties);  // drops Null values
    // Measured once at the Hello, since the actor number and names do not change afterwards.
    member.fixedBytes = peer.fixedBytes;
    member.memory = sizeof(Member) + peer.nickName.size() + peer.userId.size();
    for (const auto& [key, value] : member.properties) {
      member.propertyBytes += EntryBytes(key, value);
      member.memory += EntryMemory(key, value);
    }
    return member;
  }

  // Enters the room, or refuses the join (nothing changed anywhere) when the joiner would take
  // the room over a limit or its snapshot would not fit one message: a join completes on both
  // sides or on neither.
  bool EnterRoom(Peer& peer, Room& room, bool created, const core::Properties& playerProperties) {
    Member member = NewMember(peer, playerProperties);
    // No joiner reserve is asked for here, because this growth is itself the joiner that the
    // reserve was kept for.
    std::string over = OverLimit(room, &member, member.fixedBytes + member.propertyBytes,
                                 member.propertyBytes, member.memory, false);
    if (over.empty() && member.memory > limits.maxMemoryPerClient) {
      over = core::Format("client memory over {0} bytes", limits.maxMemoryPerClient);
    }
    RoomJoined joined;
    Bytes snapshot;
    if (over.empty()) {
      joined.name = room.name;
      joined.created = created;
      joined.localActor = peer.actor;
      // A new room's master is still unset at this point. It is written after the checks, so the
      // snapshot takes the creator's number directly.
      joined.masterActor = created ? peer.actor : room.master;
      joined.maxPlayers = room.maxPlayers;
      joined.hasPassword = !room.password.empty();
      joined.roomProperties = room.properties;
      joined.lobbyKeys = room.lobbyKeys;
      for (const auto& m : room.members) {
        const Peer& p = peers.at(m.peer);
        joined.players.push_back(PlayerInfo{m.actor, p.nickName, p.userId, m.properties});
      }
      // The joiner is put last in its own snapshot, matching its coming place in members. The
      // PlayerEntered message below relies on it being the back element.
      joined.players.push_back(PlayerInfo{peer.actor, peer.nickName, peer.userId, member.properties});
      for (const auto& v : room.views) joined.views.push_back(v.info);
      snapshot = Encode(joined);
      if (!Deliverable(snapshot)) over = "room snapshot would not fit one message";
    }
    if (!over.empty()) {
      ++stats.limitRefusals;
      log.Warning(core::Format("join of room '{0}' by {1} over a limit: {2}", room.name, Who(peer), over));
      RefuseJoin(peer, room.name, JoinRefusal::TooLarge);
      return false;
    }
    if (created) room.master = peer.actor;
    // Sent before the joiner is added to members, so the others hear of the newcomer while the
    // newcomer gets the snapshot instead.
    Broadcast(room, PlayerEntered{joined.players.back()});
    room.members.push_back(std::move(member));
    peer.room = &room;
    ++stats.joins;
    SendPacket(peer.id, Channel::Reliable, snapshot);
    log.Info(core::Format("{0} joined room '{1}' ({2}/{3}){4}", Who(peer), room.name,
                          room.members.size(), room.maxPlayers, created ? ", created" : ""));
    return true;
  }

  // Takes the view off the room's totals and off its owner's, then erases it. FindMember returns
  // null for a room-owned view, which is charged to no member. The iterator is read before the
  // erase, which invalidates it.
  void RemoveView(Room& room, std::vector<View>::iterator v) {
    room.viewBytes -= v->bytes;
    room.viewMemory -= v->memory;
    if (Member* owner = room.FindMember(v->info.owner)) owner->viewMemory -= v->memory;
    room.views.erase(v);
  }

  // Requires peer.room to be set. Removes the member, its views and, if nobody is left, the room
  // itself; callers must not use an old Room pointer afterwards.
  void LeaveCurrentRoom(Peer& peer) {
    Room* room = peer.room;
    peer.room = nullptr;
    auto it = std::find_if(room->members.begin(), room->members.end(),
                           [&](const Member& m) { return m.actor == peer.actor; });
    if (it == room->members.end()) return;
    // Done before the broadcasts below, so the leaver is not sent messages about its own
    // departure.
    room->members.erase(it);
    ++stats.leaves;
    log.Info(core::Format("{0} left room '{1}' ({2}/{3})", Who(peer), room->name,
                          room->members.size(), room->maxPlayers));

    // The leaver's own views disappear everywhere; room-owned views stay with the room.
    for (auto v = room->views.begin(); v != room->views.end();) {
      if (v->info.owner == peer.actor) {
        Broadcast(*room, ViewDestroyed{v->info.viewId});
        // Adjusts just the room's totals. The owner's viewMemory vanished with the member record
        // erased above.
        room->viewBytes -= v->bytes;
        room->viewMemory -= v->memory;
        v = room->views.erase(v);
      } else {
        ++v;
      }
    }
    if (room->members.empty()) {
      log.Info(core::Format("room '{0}' removed", room->name));
      rooms.erase(std::find_if(rooms.begin(), rooms.end(),
                               [&](const auto& r) { return r.get() == room; }));
      return;
    }
    // Remaining members hear of the destroyed views first, then of the departure, then of a new
    // master if there is one.
    Broadcast(*room, PlayerLeft{peer.actor});
    if (room->master == peer.actor) {
      room->master = room->members.front().actor;  // longest present
      Broadcast(*room, MasterSwitched{room->master});
    }
  }

  std::int32_t RoomLimit(std::int32_t requested) const {
    // Zero, a negative number or too high a number means the service's own maximum. With a maximum
    // of 16, requests for 0, 4 and 40 give 16, 4 and 16.
    if (requested <= 0 || requested > limits.maxPlayersPerRoom) return limits.maxPlayersPerRoom;
    return requested;
  }

  // Expects CheckJoinable to have passed and the name to be unused. The room is built with its
  // totals first, because EnterRoom reads them for its limit checks.
  void Create(Peer& peer, const std::string& name, const RoomOptions& options,
              const core::Properties& playerProperties) {
    if (rooms.size() >= limits.maxRooms) return RefuseJoin(peer, name, JoinRefusal::TooManyRooms);
    auto room = std::make_unique<Room>();
    room->name = name;
    room->maxPlayers = RoomLimit(options.maxPlayers);
    room->password = options.password;
    ApplyPropertyChanges(room->properties, options.properties);
    room->lobbyKeys = options.lobbyKeys;
    for (const auto& [key, value] : room->properties) {
      room->propertyBytes += EntryBytes(key, value);
      room->tableMemory += EntryMemory(key, value);
    }
    room->lobbyBytes = WrittenBytes([&](Stream& s) {
      s.TextList(room->lobbyKeys, Limits::kMaxPropertyCount, Limits::kMaxName);
    });
    room->tableMemory += room->lobbyKeys.size() * sizeof(std::string);
    // Each lobby key is charged for its string object, added above, plus its characters.
    for (const auto& key : room->lobbyKeys) room->tableMemory += key.size();
    // EnterRoom checks the new room's tables together with its creator.
    Room& ref = *room;
    rooms.push_back(std::move(room));
    if (!EnterRoom(peer, ref, true, playerProperties)) {
      // The new room is still the last element, since EnterRoom adds no rooms. The joiner has
      // already been sent its refusal.
      rooms.pop_back();  // nobody is in it: it never existed
      return;
    }
    log.Info(core::Format("room '{0}' created by {1}", name, Who(peer)));
  }

  void Join(Peer& peer, Room& room, const std::string& password,
            const core::Properties& playerProperties) {
    // A room without a password ignores whatever was supplied. The password is tested before the
    // player count, so a wrong one gives WrongPassword even when the room is full.
    if (!room.password.empty() && password != room.password) {
      return RefuseJoin(peer, room.name, JoinRefusal::WrongPassword);
    }
    if (static_cast<std::int32_t>(room.members.size()) >= room.maxPlayers) {
      return RefuseJoin(peer, room.name, JoinRefusal::Full);
    }
    EnterRoom(peer, room, false, playerProperties);
  }

  bool CheckJoinable(Peer& peer, const std::string& name) {
    if (peer.room) {
      RefuseJoin(peer, name, JoinRefusal::AlreadyInRoom);
      return false;
    }
    if (name.empty()) {
      RefuseJoin(peer, name, JoinRefusal::InvalidName);
      return false;
    }
    return true;
  }

  // ---- handlers ----

  void Handle(Peer& peer, Hello& m) {
    if (peer.welcomed) return Refuse(peer, MessageKind::Hello, RefusalCause::InvalidRequest);
    if (m.protocolVersion != kProtocolVersion) {
      return Drop(peer, DisconnectCause::ProtocolMismatch,
                  core::Format("client speaks protocol {0}, server speaks {1}", m.protocolVersion,
                               kProtocolVersion));
    }
    // Makes sure that an actor's highest view id still fits in 32 bits. If kViewIdsPerActor were
    // 1000, the last actor would be 2147482 and its highest id 2147482999, while actor 2147483
    // would reach 2147483999 and overflow.
    if (nextActor > std::numeric_limits<std::int32_t>::max() / kViewIdsPerActor - 1) {
      return Drop(peer, DisconnectCause::ServerFull, "actor numbers exhausted");
    }
    peer.welcomed = true;
    peer.actor = nextActor++;
    peer.nickName = m.nickName;
    peer.userId = m.userId;
    peer.fixedBytes = kMaxVarint + WrittenBytes([&](Stream& s) {
      s.VarI32(peer.actor);
      s.Text(peer.nickName);
      s.Text(peer.userId);
    });
    SendTo(peer, Welcome{kProtocolVersion, peer.actor});
  }

  void Handle(Peer& peer, Ping& m) { SendTo(peer, Pong{m.clientTime, now}); }

  void Handle(Peer& peer, Disconnect& m) {
    // Copied because RemovePeer destroys the peer before Close needs the id. This message is also
    // accepted before a Hello.
    PeerId id = peer.id;
    log.Info(core::Format("{0} disconnected: {1}", Who(peer), DisconnectCauseName(m.cause)));
    RemovePeer(peer);
    sink.Close(id, DisconnectCause::ClientRequest);
  }

  void Handle(Peer& peer, LobbyListRequest&) {
    LobbyList list;
    for (const auto& r : rooms) {
      if (list.rooms.size() >= Limits::kMaxRooms) break;
      LobbyRoom entry{r->name, static_cast<std::int32_t>(r->members.size()), r->maxPlayers,
                      !r->password.empty(), {}};
      for (const auto& key : r->lobbyKeys) {
        auto it = r->properties.find(key);
        // A lobby key names a room property to publish; a key with no such property at the moment
        // is skipped.
        if (it != r->properties.end()) entry.properties.insert(*it);
      }
      list.rooms.push_back(std::move(entry));
    }
    Bytes packet = Encode(list);
    // A very large lobby is cut rather than sent in a packet no client would accept.
    while (packet.size() > Limits::kMaxMessageBytes && !list.rooms.empty()) {
      // Halving keeps the oldest rooms, as the list is in creation order: 100 rooms become 50,
      // then 25, until the packet fits.
      list.rooms.resize(list.rooms.size() / 2);
      packet = Encode(list);
    }
    SendPacket(peer.id, Channel::Reliable, packet);
  }

  void Handle(Peer& peer, FriendsRequest& m) {
    FriendsReply reply;
    for (const auto& query : m.users) {
      const Peer* found = nullptr;
      for (const auto& [id, p] : peers) {
        if (p.welcomed && !p.userId.empty() && p.userId == query) {
          found = &p;
          break;
        }
      }
      // Nick names are tried only after no peer matched by user id, so an id match wins whatever
      // the map's order. If several peers share the nick name, which one is reported depends on
      // that order.
      if (!found) {
        for (const auto& [id, p] : peers) {
          if (p.welcomed && p.nickName == query) {
            found = &p;
            break;
          }
        }
      }
      FriendInfo info{query, found != nullptr, found && found->room, ""};
      if (found && found->room) info.roomName = found->room->name;
      reply.friends.push_back(std::move(info));
    }
    SendTo(peer, reply);
  }

  void Handle(Peer& peer, CreateRoom& m) {
    if (!CheckJoinable(peer, m.name)) return;
    if (FindRoom(m.name)) return RefuseJoin(peer, m.name, JoinRefusal::Exists);
    Create(peer, m.name, m.options, m.playerProperties);
  }

  void Handle(Peer& peer, JoinRoom& m) {
    if (!CheckJoinable(peer, m.name)) return;
    Room* room = FindRoom(m.name);
    if (!room) return RefuseJoin(peer, m.name, JoinRefusal::NotFound);
    Join(peer, *room, m.password, m.playerProperties);
  }

  void Handle(Peer& peer, JoinOrCreateRoom& m) {
    if (!CheckJoinable(peer, m.name)) return;
    // When the room exists, the password in the options serves as the join password and the other
    // options are ignored.
    if (Room* room = FindRoom(m.name)) return Join(peer, *room, m.options.password, m.playerProperties);
    Create(peer, m.name, m.options, m.playerProperties);
  }

  void Handle(Peer& peer, LeaveRoom&) {
    if (!peer.room) return Refuse(peer, MessageKind::LeaveRoom, RefusalCause::NotInRoom);
    // Copied because leaving may destroy the room. The reply is sent directly, since the peer no
    // longer receives the room's broadcasts.
    std::string name = peer.room->name;
    LeaveCurrentRoom(peer);
    SendTo(peer, RoomLeft{name});
  }

  void Handle(Peer& peer, SetProperties& m) {
    Room* room = peer.room;
    if (!room) return Refuse(peer, MessageKind::SetProperties, RefusalCause::NotInRoom);
    core::Properties* table = &room->properties;
    Member* member = nullptr;
    if (m.actor != kRoomActor) {
      member = room->FindMember(m.actor);
      if (!member) return Refuse(peer, MessageKind::SetProperties, RefusalCause::UnknownPlayer);
      table = &member->properties;
    }
    if (CountAfter(*table, m.changed) > Limits::kMaxPropertyCount) {
      return Refuse(peer, MessageKind::SetProperties, RefusalCause::InvalidRequest);
    }
    // Sizes after the change; the table's holder (a player, or the room) carries them.
    std::size_t bytesBefore = 0, bytesAfter = 0, memoryBefore = 0, memoryAfter = 0;
    // Before sums the entries that will be replaced or deleted, after sums the new values.
    // Replacing a 30 byte entry by a 12 byte one gives 30 and 12; deleting it gives 30 and 0.
    for (const auto& [key, value] : m.changed) {
      if (auto it = table->find(key); it != table->end()) {
        bytesBefore += EntryBytes(key, it->second);
        memoryBefore += EntryMemory(key, it->second);
      }
      if (!value.IsNull()) {
        bytesAfter += EntryBytes(key, value);
        memoryAfter += EntryMemory(key, value);
      }
    }
    // Clamped to 0 because the sizes are unsigned. A change that shrinks both amounts skips the
    // limit checks, so a full room can still free space.
    const std::size_t bytesGrowth = bytesAfter > bytesBefore ? bytesAfter - bytesBefore : 0;
    const std::size_t memoryGrowth = memoryAfter > memoryBefore ? memoryAfter - memoryBefore : 0;
    if (bytesGrowth || memoryGrowth) {
      std::string over = OverLimit(*room, member, bytesGrowth, bytesGrowth, memoryGrowth, true);
      if (!over.empty()) return RefuseLimit(peer, MessageKind::SetProperties, over);
    }
    PropertiesChanged changed{m.actor, peer.actor, std::move(m.changed)};
    // Encoded before the table is touched, so a change that cannot be delivered leaves the server
    // in agreement with the clients. From here on the values are in changed.changed, since
    // m.changed was moved from.
    Bytes packet = Encode(changed);
    if (!Deliverable(packet)) {
      return RefuseLimit(peer, MessageKind::SetProperties, "change does not fit one message");
    }
    ApplyPropertyChanges(*table, changed.changed);
    std::size_t& bytes = member ? member->propertyBytes : room->propertyBytes;
    std::size_t& memory = member ? member->memory : room->tableMemory;
    // Adds before subtracting, so the sum does not dip below zero: 100 + 12 - 30 = 82.
    bytes = bytes + bytesAfter - bytesBefore;
    memory = memory + memoryAfter - memoryBefore;
    BroadcastPacket(*room, Channel::Reliable, packet);
  }

  void Handle(Peer& peer, Instantiate& m) {
    Room* room = peer.room;
    const std::int32_t viewId = m.view.viewId;
    if (!room) return Refuse(peer, MessageKind::Instantiate, RefusalCause::NotInRoom, viewId);
    const std::int32_t owner = m.view.owner;
    if (owner != peer.actor && owner != kRoomActor) {
      return Refuse(peer, MessageKind::Instantiate, RefusalCause::NotOwner, viewId);
    }
    if (owner == kRoomActor && room->master != peer.actor) {
      return Refuse(peer, MessageKind::Instantiate, RefusalCause::NotMaster, viewId);
    }
    // Range check in 64 bits: the products must not overflow for hostile ids.
    std::int64_t first = std::int64_t{owner} * kViewIdsPerActor + 1;
    std::int64_t last = std::int64_t{owner} * kViewIdsPerActor + kViewIdsPerActor - 1;
    if (viewId < first || viewId > last || room->FindView(viewId)) {
      return Refuse(peer, MessageKind::Instantiate, RefusalCause::ViewIdInvalid, viewId);
    }
    if (room->views.size() >= limits.maxViewsPerRoom) {
      return RefuseLimit(peer, MessageKind::Instantiate,
                         core::Format("room has {0} views", room->views.size()), viewId);
    }
    // The room's own views (scene objects, bots) count only against the room's limit.
    std::size_t owned = 0;
    for (const auto& v : room->views) owned += v.info.owner == owner;
    if (owner != kRoomActor && owned >= limits.maxViewsPerPlayer) {
      return RefuseLimit(peer, MessageKind::Instantiate,
                         core::Format("owner {0} has {1} views", owner, owned), viewId);
    }
    View view{m.view, 0, 0, 0};
    view.bytes = WrittenBytes([&](Stream& s) { view.info.Serialize(s); });
    view.memory = sizeof(View) + view.info.prefab.size() + MemoryOf(view.info.data);
    Member* holder = owner == kRoomActor ? nullptr : room->FindMember(owner);
    // The view's data counts towards the snapshot and memory but not the property budget, hence
    // the 0. The joiner reserve keeps a room full of views open to one more player.
    std::string over = OverLimit(*room, holder, view.bytes, 0, view.memory, true);
    if (!over.empty()) return RefuseLimit(peer, MessageKind::Instantiate, over, viewId);
    Bytes packet = Encode(ViewCreated{peer.actor, m.view});
    if (!Deliverable(packet)) {
      return RefuseLimit(peer, MessageKind::Instantiate, "view does not fit one message", viewId);
    }
    room->viewBytes += view.bytes;
    room->viewMemory += view.memory;
    if (holder) holder->viewMemory += view.memory;
    room->views.push_back(std::move(view));
    // The creator receives this too, and can take it as confirmation that the view exists.
    BroadcastPacket(*room, Channel::Reliable, packet);
  }

  void Handle(Peer& peer, DestroyView& m) {
    View* view = ControlledView(peer, MessageKind::DestroyView, m.viewId);
    if (!view) return;
    Room* room = peer.room;
    // Turns the pointer into an iterator by its position in the vector. The view is gone after
    // this, so the broadcast takes the id from the message.
    RemoveView(*room, room->views.begin() + (view - room->views.data()));
    Broadcast(*room, ViewDestroyed{m.viewId});
  }

  void Handle(Peer& peer, RemoteCall& m) {
    Room* room = peer.room;
    if (!room) return Refuse(peer, MessageKind::RemoteCall, RefusalCause::NotInRoom, m.viewId);
    // The view has to exist, but the caller need not control it.
    if (!room->FindView(m.viewId)) {
      return Refuse(peer, MessageKind::RemoteCall, RefusalCause::UnknownView, m.viewId);
    }
    Member* target = nullptr;
    if (m.target == CallTarget::Player) {
      target = room->FindMember(m.targetActor);
      if (!target) return Refuse(peer, MessageKind::RemoteCall, RefusalCause::UnknownPlayer, m.viewId);
    }
    // Moves the method and arguments out of the message, so the checks that can refuse the call
    // for its view or target come first.
    Bytes packet = Encode(CallRelay{peer.actor, m.viewId, std::move(m.method), std::move(m.args)});
    if (!Deliverable(packet)) {
      return RefuseLimit(peer, MessageKind::RemoteCall, "call does not fit one message", m.viewId);
    }
    switch (m.target) {
      case CallTarget::All: BroadcastPacket(*room, Channel::Reliable, packet); break;
      case CallTarget::Others: BroadcastPacket(*room, Channel::Reliable, packet, peer.actor); break;
      // target is non-null here because the lookup above ran for this same target kind. The caller
      // may name itself.
      case CallTarget::Player: SendPacket(target->peer, Channel::Reliable, packet); break;
    }
    ++stats.callsRelayed;
  }

  void Handle(Peer& peer, StateUpdate& m) {
    View* view = ControlledView(peer, MessageKind::StateUpdate, m.viewId);
    if (!view) return;
    // Late and repeated updates are dropped without a refusal. After sequence 7, a 7 or 5 is stale
    // and 9 is accepted, after which 8 is stale. The number belongs to the view, so a new master
    // must continue above the last one.
    if (m.sequence <= view->lastSequence) {
      ++stats.staleStates;
      return;
    }
    view->lastSequence = m.sequence;
    ++stats.statesRelayed;
    Bytes packet = Encode(StateRelay{peer.actor, m.viewId, m.sequence, std::move(m.data)});
    for (const auto& member : peer.room->members) {
      // State goes through SendState with its view id rather than SendPacket, so the empty check
      // and the traffic counters are repeated here.
      if (member.actor == peer.actor || packet.empty()) continue;
      ++stats.packetsOut;
      stats.bytesOut += packet.size();
      sink.SendState(member.peer, m.viewId, packet);
    }
  }

  // Server kinds sent by a client are counted as malformed before we get here.
  template <typename M>
  void Handle(Peer&, M&) {}

  void OnMalformed(Peer& peer, const std::string& why) {
    ++stats.malformed;
    ++peer.malformed;
    if (ShouldLog(static_cast<std::uint64_t>(peer.malformed))) {
      log.Warning(core::Format("malformed packet from {0}: {1}", Who(peer), why));
    }
    // The count covers the whole connection and is not reset by good packets. With a limit of 3,
    // the third malformed packet drops the peer, and callers must then leave it alone.
    if (peer.malformed >= limits.malformedBeforeDrop) {
      Drop(peer, DisconnectCause::Malformed, "too many malformed messages");
    }
  }

  void OnPacket(PeerId id, std::span<const std::uint8_t> packet) {
    auto it = peers.find(id);
    if (it == peers.end()) return;  // closed already, or never connected
    Peer& peer = it->second;
    ++stats.packetsIn;
    stats.bytesIn += packet.size();
    // Set before decoding, so malformed packets also keep a peer from being idle.
    peer.lastHeard = now;

    DecodeResult decoded = Decode(packet, ClientDecodeBudget(packet.size()));
    if (!decoded.message) return OnMalformed(peer, decoded.error);
    MessageKind kind = KindOf(*decoded.message);
    if (!IsClientMessage(kind)) {
      return OnMalformed(peer, core::Format("{0} is not a client message", MessageKindName(kind)));
    }
    // Until the Hello just Hello and Disconnect get through. Join requests are answered with a
    // join refusal, so that a client waiting for a join result gets one.
    if (!peer.welcomed && kind != MessageKind::Hello && kind != MessageKind::Disconnect) {
      if (kind == MessageKind::CreateRoom || kind == MessageKind::JoinRoom ||
          kind == MessageKind::JoinOrCreateRoom) {
        return RefuseJoin(peer, "", JoinRefusal::NotConnected);
      }
      return Refuse(peer, kind, RefusalCause::InvalidRequest);
    }
    // Must stay the last statement, as a handler may destroy the peer. The empty Handle template
    // accepts kinds without an overload of their own, so a new client message lacking one compiles
    // and is silently ignored.
    std::visit([&](auto& m) { Handle(peer, m); }, *decoded.message);
  }
};

RoomService::RoomService(PacketSink& sink, core::Log& log, RoomServiceLimits limits)
    : impl_(std::make_unique<Impl>(sink, log, limits)) {}

RoomService::~RoomService() = default;

void RoomService::OnConnect(PeerId peer, double now) {
  impl_->now = now;
  // A repeated connect for a known id keeps the existing record and its timers.
  if (impl_->peers.count(peer)) return;
  if (impl_->peers.size() >= impl_->limits.maxPeers) {
    ++impl_->stats.peersDropped;
    impl_->log.Warning(core::Format("refused peer {0}: server full", peer));
    // No Peer record exists for a refused connection, so the message is sent by id.
    impl_->SendPacket(peer, Channel::Reliable, Encode(Disconnect{DisconnectCause::ServerFull, ""}));
    impl_->sink.Close(peer, DisconnectCause::ServerFull);
    return;
  }
  Impl::Peer p;
  p.id = peer;
  p.connectedAt = now;
  p.lastHeard = now;
  impl_->peers.emplace(peer, std::move(p));
}

// For connections that have already ended: the peer leaves its room as usual, but nothing is sent
// to it and the sink is not asked to close. An id that was already removed is ignored.
void RoomService::OnDisconnect(PeerId peer, DisconnectCause cause) {
  auto it = impl_->peers.find(peer);
  if (it == impl_->peers.end()) return;
  impl_->log.Info(
      core::Format("{0} disconnected: {1}", impl_->Who(it->second), DisconnectCauseName(cause)));
  impl_->RemovePeer(it->second);
}

// The channel is ignored; a message is handled alike however it arrived.
void RoomService::OnPacket(PeerId peer, Channel, std::span<const std::uint8_t> packet, double now) {
  impl_->now = now;
  impl_->OnPacket(peer, packet);
}

// Lets the caller count a bad packet that it did not pass to OnPacket. It shares the decoder's
// counter, so it can drop the peer.
void RoomService::ReportMalformed(PeerId peer, std::string_view why) {
  auto it = impl_->peers.find(peer);
  if (it != impl_->peers.end()) impl_->OnMalformed(it->second, std::string(why));
}

void RoomService::DropPeer(PeerId peer, DisconnectCause cause, std::string_view detail) {
  auto it = impl_->peers.find(peer);
  if (it != impl_->peers.end()) impl_->Drop(it->second, cause, std::string(detail));
}

void RoomService::Tick(double now) {
  impl_->now = now;
  // Ids are collected first because Drop erases from peers, which would invalidate the iterator of
  // the loop.
  std::vector<PeerId> expired;
  for (const auto& [id, p] : impl_->peers) {
    // Measured from the connect, so sending other packets does not extend the time for a Hello.
    // With a timeout of 5 and a connect at 100, the peer survives a tick at 105 and is dropped by
    // a later one. An idle timeout of 0 or less turns the idle check off.
    bool helloLate = !p.welcomed && now - p.connectedAt > impl_->limits.helloTimeoutSeconds;
    bool idle = impl_->limits.idleTimeoutSeconds > 0 &&
                now - p.lastHeard > impl_->limits.idleTimeoutSeconds;
    if (helloLate || idle) expired.push_back(id);
  }
  for (PeerId id : expired) {
    auto it = impl_->peers.find(id);
    if (it != impl_->peers.end()) {
      impl_->Drop(it->second, DisconnectCause::IdleTimeout,
                  it->second.welcomed ? "no traffic" : "no hello");
    }
  }
}

void RoomService::Shutdown() {
  // Collected first for the same reason as in Tick. Each peer leaves its room in the normal way,
  // so those not yet removed still receive the departures, and no room remains at the end.
  std::vector<PeerId> ids;
  for (const auto& [id, p] : impl_->peers) ids.push_back(id);
  for (PeerId id : ids) {
    auto it = impl_->peers.find(id);
    if (it == impl_->peers.end()) continue;
    impl_->SendTo(it->second, Disconnect{DisconnectCause::ServerShutdown, "server shutting down"});
    impl_->RemovePeer(it->second);
    impl_->sink.Close(id, DisconnectCause::ServerShutdown);
  }
}

// Refers to the live counters, so the values change with later calls and the reference ends with
// the service.
const RoomServiceStats& RoomService::Stats() const { return impl_->stats; }
// Includes peers that have connected but not yet sent a Hello.
std::size_t RoomService::PeerCount() const { return impl_->peers.size(); }
std::size_t RoomService::RoomCount() const { return impl_->rooms.size(); }
// Returns the upper bound used by the limit checks, not the size of a real packet; 0 if no room
// has that name.
std::size_t RoomService::SnapshotBytes(const std::string& room) const {
  Impl::Room* r = impl_->FindRoom(room);
  return r ? impl_->SnapshotBound(*r) : 0;
}
std::size_t RoomService::RoomMemory(const std::string& room) const {
  Impl::Room* r = impl_->FindRoom(room);
  return r ? impl_->Memory(*r) : 0;
}
std::vector<std::string> RoomService::RoomNames() const {
  std::vector<std::string> names;
  for (const auto& r : impl_->rooms) names.push_back(r->name);
  return names;
}

}  // namespace net
