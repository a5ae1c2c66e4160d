/*
 * Keeps one player's body alike on the clients of a room: its owner steers and sends, the others
 * hold a copy that follows. Continuous state goes through OnSerializeView into fields that
 * OnUpdate applies each frame, while single events such as shots go out through Send to the
 * handlers set in RegisterCalls. Damage runs the other way: a copy that is hit relays it to the
 * owner, which decides on health and death. SetUpCopy finds the parts these steps share and fits
 * the body to its role, from Awake or, if the view is bound later, from Start.
 */
#include "game/multiplayer/player_sync.hpp"

#include <cmath>

#include "game/definitions/game_texts.hpp"
#include "game/definitions/player_properties.hpp"
#include "game/multiplayer/ragdoll.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/hit_box_manager.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/match/weapon_customizer.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_client.hpp"
#include "platform/physics/physics.hpp"

namespace math = core::math;
using core::Value;
using core::Vector3;

namespace {
// Largest damage one relayed hit may carry; anything else is a broken or hostile sender.
constexpr float kMaxRelayedDamage = 1000.0f;

// A missing argument and one of the wrong type both give null, so callers need one test for the
// two. Surplus arguments are caught by the callers' size checks.
template <typename T>
const T* Arg(const core::ValueList& args, std::size_t i) {
  return i < args.size() ? args[i].TryGet<T>() : nullptr;
}
}  // namespace

// Run-time state such as setUp_, died_ and the subscriptions is left out, so a clone does its own
// set-up. The handles copied here still refer to the source's parts until OnCloned remaps them. A
// new field that templates should pass on has to be added to this list.
qv_PlayerSync::qv_PlayerSync(const qv_PlayerSync& other)
    : framework::NetworkHelper(other),
      net::StreamObserver(other),
      framework::NetworkPlayerLink(other),
      FPState(other.FPState),
      HeatTarget(other.HeatTarget),
      SmoothingDelay(other.SmoothingDelay),
      NetworkGuns(other.NetworkGuns),
      m_PositionModel(other.m_PositionModel),
      m_RotationModel(other.m_RotationModel),
      GManager(other.GManager),
      m_PlayerAnimation(other.m_PlayerAnimation),
      InvicibleMat(other.InvicibleMat),
      Controller(other.Controller),
      PDM(other.PDM),
      DrawName(other.DrawName),
      FrienlyFire(other.FrienlyFire),
      m_CController(other.m_CController),
      isWeaponBlocked(other.isWeaponBlocked),
      ObservedComponentsFoldoutOpen(other.ObservedComponentsFoldoutOpen) {}

// Points each handle at the clone's own part. Without this, a spawned player would move the
// template's head and switch the template's weapons.
void qv_PlayerSync::OnCloned(const engine::CloneMap& map) {
  HeatTarget = map.Remap(HeatTarget.Get());
  for (auto& gun : NetworkGuns) gun = map.Remap(gun.Get());
  GManager = map.Remap(GManager.Get());
  m_PlayerAnimation = map.Remap(m_PlayerAnimation.Get());
  Controller = map.Remap(Controller.Get());
  PDM = map.Remap(PDM.Get());
  DrawName = map.Remap(DrawName.Get());
  m_CController = map.Remap(m_CController.Get());
}

net::NetworkView* qv_PlayerSync::View() const { return GetComponent<net::NetworkView>(); }

// Without a view or a client both this and IsRemoteCopy are false, so "not the owner" does not
// mean "remote copy": an offline body is neither.
bool qv_PlayerSync::IsOwner() const {
  const net::NetworkView* view = View();
  return view && view->Client() && view->IsMine();
}

bool qv_PlayerSync::IsRemoteCopy() const {
  const net::NetworkView* view = View();
  return view && view->Client() && !view->IsMine();
}

// ---------------------------------------------------------------- life cycle

void qv_PlayerSync::Awake() {
  framework::NetworkHelper::Awake();
  // Done before the room check below, since Start does not register the handlers again.
  if (net::NetworkView* view = View()) RegisterCalls(*view);
  // Offline with a room client (dropped, or never connected): nothing to synchronise. Without
  // any room client (practice scenes, weapon tests) the component stays and only keeps FPState.
  if (Client() && !IsConnected()) GetEngine().Destroy(*this);
  // Start calls SetUpCopy without this room check, so a body that leaves here still gets its
  // set-up once its view has a client.
  if (!InRoom()) return;
  SetUpCopy();
}

// Works once per body. The flag is set only after the view test, so a call that comes too early
// leaves the work to the next one.
void qv_PlayerSync::SetUpCopy() {
  if (setUp_) return;
  const net::NetworkView* view = View();
  if (!view || !view->Client()) return;  // not bound yet: Start does it
  setUp_ = true;
  if (IsRemoteCopy())
    if (engine::Transform* head = HeatTarget.Get(); head && !head->GetObject().ActiveSelf())
      head->GetObject().SetActive(true);
  m_PositionControl = net::PositionSmoother(m_PositionModel);
  m_RotationControl = net::RotationSmoother(m_RotationModel);
  // Parts already assigned are kept and only empty handles are searched for. A search may find
  // nothing, which is why later code tests each handle before use.
  if (!Controller) Controller = GetComponent<framework::FirstPersonController>();
  if (!PDM) PDM = GetComponent<framework::PlayerDamageManager>();
  if (!DrawName) DrawName = GetObject().GetComponentInChildren<framework::NameTag>(true);
  if (!m_CController) m_CController = GetComponent<physics::CharacterController>();
  if (!GManager) GManager = GetObject().GetComponentInChildren<framework::WeaponManager>(true);
  if (!m_PlayerAnimation)
    m_PlayerAnimation = GetObject().GetComponentInChildren<framework::PlayerAnimations>(true);
  // Read once at set-up; a missing property counts as off. RelayDamage sees the value through
  // DamageEnabled, and ReceiveDamage tests it directly.
  FrienlyFire = GetRoomProperty(PropertyKey::RoomFrienlyFire).GetOr<bool>(false);

  // A client is certain at this point, so "not remote" does mean "owned here" and one flag can
  // split both roles.
  const bool remote = IsRemoteCopy();
  framework::HitBoxManager* boxes = GetObject().GetComponentInChildren<framework::HitBoxManager>(true);
  if (auto* settings = GetComponent<framework::PlayerSettings>()) settings->isLocalPlayer = !remote;
  if (framework::PlayerDamageManager* pdm = PDM.Get()) pdm->isLocalPlayer = !remote;
  if (remote) {
    // Another client moves this body; nothing here steers it or reads input for it.
    if (framework::FirstPersonController* c = Controller.Get()) {
      c->ReadInput = false;
      c->SetEnabled(false);
    }
    if (auto* settings = GetComponent<framework::PlayerSettings>())
      if (engine::Camera* camera = settings->GetPlayerCamera()) camera->SetEnabled(false);
  } else {
    // The local player's own body stays out of his bullets' way.
    GetObject().SetLayer(framework::kLocalPlayerLayer);
    if (boxes) boxes->SetLayer(framework::kLocalPlayerLayer);
    // The owner's third-person weapons stay hidden while he lives. NetGunsRoot shows the current
    // one again at death when DropWeaponOnDeath is off.
    for (framework::NetworkWeapon* gun : GetObject().GetComponentsInChildren<framework::NetworkWeapon>(true))
      gun->GetObject().SetActive(false);
  }
}

void qv_PlayerSync::Start() {
  // Does nothing if Awake already completed the set-up; otherwise it must come first, as the
  // subscriptions below need PDM and GManager.
  SetUpCopy();
  RegisterInvokable("SlowLoop", [this] { SlowLoop(); });
  // The first run comes without delay and then one each second, so name and team can lag a change
  // by about a second.
  InvokeRepeating("SlowLoop", 0.0f, 1.0f);
  // The role decides the subscription: a remote copy listens for hits to relay, the owner for his
  // death. A body without a client gets neither.
  if (framework::PlayerDamageManager* pdm = PDM.Get()) {
    if (IsRemoteCopy())
      remoteDamage_ = pdm->OnRemoteDamage.Subscribe([this](const DamageData& d) { RelayDamage(d); });
    else if (IsOwner())
      death_ = pdm->OnDeath.Subscribe([this](const DamageData& d) { OnLocalDeath(d); });
  }
  if (IsOwner())
    if (framework::WeaponManager* manager = GManager.Get()) {
      blocked_ = manager->OnBlockChanged.Subscribe([this](bool b) { SetWeaponBlocked(b); });
      // A block that began before the subscription raises no event for it, so the current state is
      // taken over by hand.
      if (manager->WeaponsBlocked()) SetWeaponBlocked(true);
    }
}

// Hiding the first weapon's parent hides every weapon below it. This relies on the entries of
// NetworkGuns sharing one parent, as NetGunsRoot does too.
void qv_PlayerSync::OnDisable() {
  framework::NetworkHelper::OnDisable();
  if (framework::GameSettings::Of(GetEngine()).DropWeaponOnDeath && !NetworkGuns.empty())
    if (framework::NetworkWeapon* first = NetworkGuns.front().Get())
      if (engine::Transform* parent = first->GetTransform().Parent())
        parent->GetObject().SetActive(false);
}

// The subscribed functions hold this object's pointer; left in place, a later event would call
// into a destroyed component.
void qv_PlayerSync::OnDestroy() {
  remoteDamage_.Release();
  death_.Release();
  blocked_.Release();
}

// Gate of the weapon calls, passed before their arguments are read; with no view the call is
// refused as well. The damage call does not use it, because hits come from other players, and has
// its own checks in ReceiveDamage.
bool qv_PlayerSync::FromOwner(const net::MessageInfo& info) {
  // What a player's weapon did is told by that player's own client only.
  const net::NetworkView* view = View();
  if (view && info.senderActor == view->OwnerActorNr()) return true;
  ++callsRefused_;
  return false;
}

// Each handler reads the order and types its sender packs: IsFire writes an int and a Vector3, and
// FireSync's handler expects just these two. Change both sides together, or the call is dropped as
// malformed.
void qv_PlayerSync::RegisterCalls(net::NetworkView& view) {
  view.RegisterRpc(kFireSync, [this](const core::ValueList& a, const net::MessageInfo& info) {
    if (!FromOwner(info)) return;
    const auto* type = Arg<std::int32_t>(a, 0);
    const auto* hit = Arg<Vector3>(a, 1);
    if (a.size() != 2 || !type || !hit) return GetEngine().Log().Warning("Malformed call 'FireSync' dropped");
    FireSync(*type, *hit);
  });
  view.RegisterRpc(kFireGrenadeRpc, [this](const core::ValueList& a, const net::MessageInfo& info) {
    if (!FromOwner(info)) return;
    const auto* spread = Arg<float>(a, 0);
    const auto* pos = Arg<Vector3>(a, 1);
    const auto* rot = Arg<core::Quaternion>(a, 2);
    const auto* angular = Arg<Vector3>(a, 3);
    if (a.size() != 4 || !spread || !pos || !rot || !angular)
      return GetEngine().Log().Warning("Malformed call 'FireGrenadeRpc' dropped");
    FireGrenadeRpc(*spread, *pos, *rot, *angular);
  });
  view.RegisterRpc(kSyncOffAmmoGrenade, [this](const core::ValueList& a, const net::MessageInfo& info) {
    if (!FromOwner(info)) return;
    const auto* active = Arg<bool>(a, 0);
    if (a.size() != 1 || !active)
      return GetEngine().Log().Warning("Malformed call 'SyncOffAmmoGrenade' dropped");
    SyncOffAmmoGrenade(*active);
  });
  view.RegisterRpc(kRPCSetWBlocked, [this](const core::ValueList& a, const net::MessageInfo& info) {
    if (!FromOwner(info)) return;
    const auto* blocked = Arg<bool>(a, 0);
    if (a.size() != 1 || !blocked)
      return GetEngine().Log().Warning("Malformed call 'RPCSetWBlocked' dropped");
    RPCSetWBlocked(*blocked);
  });
  view.RegisterRpc(kSyncCustomizer, [this](const core::ValueList& a, const net::MessageInfo& info) {
    if (!FromOwner(info)) return;
    const auto* id = Arg<std::int32_t>(a, 0);
    const auto* line = Arg<std::string>(a, 1);
    if (a.size() != 2 || !id || !line)
      return GetEngine().Log().Warning("Malformed call 'SyncCustomizer' dropped");
    SyncCustomizer(*id, *line, info);
  });
  view.RegisterRpc(kPlayerDamage, [this](const core::ValueList& a, const net::MessageInfo& info) {
    ReceiveDamage(a, info);
  });
}

// ---------------------------------------------------------------- state stream

void qv_PlayerSync::OnSerializeView(net::StateStream& stream, const net::MessageInfo& info) {
  engine::Transform& root = GetTransform();
  engine::Transform* head = HeatTarget.Get();
  // Both directions must keep one order: position, rotation, head position, head rotation, state,
  // grounded, weapon id, FPState, velocity. A value added or left out on one side shifts
  // everything after it.
  if (stream.IsWriting()) {
    m_PositionControl.SerializeView(root.LocalPosition(), stream, info);
    m_RotationControl.SerializeView(root.LocalRotation(), stream);
    stream.SendNext(head ? head->Position() : Vector3(0.0f));
    stream.SendNext(head ? head->Rotation() : math::Identity());
    const framework::FirstPersonController* c = Controller.Get();
    stream.SendNext(static_cast<std::int32_t>(c ? c->State() : PlayerState::Idle));
    stream.SendNext(c ? c->isGrounded() : true);
    const framework::WeaponManager* manager = GManager.Get();
    // A missing part is still written as a default, so the reader's order holds. Here -1 stands
    // for no weapon manager, and on the copy it hides each weapon whose WeaponID differs.
    stream.SendNext(static_cast<std::int32_t>(manager ? manager->GetCurrentGunID() : -1));
    stream.SendNext(static_cast<std::int32_t>(FPState));
    stream.SendNext(c ? c->Velocity() : Vector3(0.0f));
    return;
  }
  m_PositionControl.SerializeView(root.LocalPosition(), stream, info);
  m_RotationControl.SerializeView(root.LocalRotation(), stream);
  DoDrawEstimatedPositionError();
  HeadPos = stream.ReceiveNext<Vector3>(HeadPos);
  HeadRot = stream.ReceiveNext<core::Quaternion>(HeadRot);
  m_state = stream.ReceiveNext<std::int32_t>(m_state);
  m_grounded = stream.ReceiveNext<bool>(m_grounded);
  CurNetGun = stream.ReceiveNext<std::int32_t>(CurNetGun);
  // The number from the stream may lie outside the enum, so it is stored only after IsValid;
  // otherwise the previous FPState stays.
  const auto fp = static_cast<PlayerFPState>(stream.ReceiveNext<std::int32_t>(static_cast<int>(FPState)));
  if (IsValid(fp)) FPState = fp;
  velocity = stream.ReceiveNext<Vector3>(velocity);
  // Opens UpdatePosition and UpdateRotation. Until the first state has arrived the copy stays
  // where it was created instead of moving towards a target nobody has sent.
  m_ReceivedNetworkUpdate = true;
}

void qv_PlayerSync::SetSynchronizedValues(const Vector3& speed, float turnSpeed) {
  m_PositionControl.SetSynchronizedValues(speed, turnSpeed);
}

void qv_PlayerSync::DoDrawEstimatedPositionError() {
  // Development views only: three lines (network position to body, body up, network position
  // up) kept for 2 s. The headless engine has no line drawing, so only the count is kept.
  debugLines_ += 3;
}

// The owner streams his local position, so the smoothed result is applied as a local one. The
// writing and the applying side must stay in the same space; UpdateRotation follows the same rule.
void qv_PlayerSync::UpdatePosition() {
  if (!m_PositionControl.Settings().SynchronizeEnabled || !m_ReceivedNetworkUpdate) return;
  engine::Transform& t = GetTransform();
  t.SetLocalPosition(
      m_PositionControl.UpdatePosition(t.LocalPosition(), GetEngine().Clock().DeltaTime()));
}

void qv_PlayerSync::UpdateRotation() {
  if (!m_RotationControl.Settings().SynchronizeEnabled || !m_ReceivedNetworkUpdate) return;
  engine::Transform& t = GetTransform();
  t.SetLocalRotation(
      m_RotationControl.GetRotation(t.LocalRotation(), GetEngine().Clock().DeltaTime()));
}

void qv_PlayerSync::OnUpdate() {
  const net::NetworkView* view = View();
  // Only a remote copy in a room gets past this line. On the owner, the steps below would pull the
  // body he is steering towards streamed values.
  if (!view || !view->Client() || view->IsMine() || !IsConnected() || !InRoom()) return;
  UpdatePosition();
  UpdateRotation();
  if (engine::Transform* head = HeatTarget.Get()) {
    const float dt = GetEngine().Clock().DeltaTime();
    // Each frame covers a share of the remaining gap. With SmoothingDelay 8 and a 0.02 s frame the
    // share is 0.16, so a head at 0 heading for 1 goes to 0.16 and then to about 0.29. The
    // rotation is taken over at once.
    head->SetPosition(math::Lerp(head->Position(), HeadPos, dt * SmoothingDelay));
    head->SetRotation(HeadRot);
  }
  if (framework::PlayerAnimations* anim = m_PlayerAnimation.Get())
    anim->UpdateState(static_cast<PlayerState>(m_state), m_grounded, velocity, FPState);
  // In FFA every other player is an enemy, whatever team he carries. isFriend_ comes from
  // SlowLoop, so a team change shows here with its next run.
  if (CurrentGameMode() == GameMode::FFA || !isFriend_) Enemy();
  else TeamMate();
  // Runs each frame, so without the test it would bring back the weapons RPCSetWBlocked has just
  // hidden.
  if (!isWeaponBlocked) CurrentTPVGun(false);
}

void qv_PlayerSync::TeamMate() {
  // RelayDamage reads this flag: with friendly fire off, a hit on a teammate's copy ends on the
  // client that saw it.
  if (framework::PlayerDamageManager* pdm = PDM.Get()) pdm->DamageEnabled = FrienlyFire;
  if (framework::NameTag* tag = DrawName.Get()) tag->SetEnabled(true);
  if (physics::CharacterController* capsule = m_CController.Get()) capsule->SetEnabled(false);
  // The rest runs once per copy, while the switches above are set each frame because Enemy may
  // have set them otherwise in between.
  if (SendInfo) return;
  SendInfo = true;
  engine::Engine& e = GetEngine();
  auto* boxes = GetObject().GetComponentInChildren<framework::HitBoxManager>(true);
  net::NetworkClient* client = Client();
  if (!boxes || !client) return;
  // The local player walks through a teammate's limbs.
  for (net::NetworkView* v : client->Views())
    if (v->IsMine() && v->GetObject().CompareTag("Player"))
      if (auto* mine = v->GetComponent<physics::CharacterController>()) boxes->IgnoreCollisionWith(*mine);
  (void)e;
}

// An enemy's name stays hidden from players and shows to spectators only; without a room menu the
// viewer counts as a player.
void qv_PlayerSync::Enemy() {
  if (framework::PlayerDamageManager* pdm = PDM.Get()) pdm->DamageEnabled = true;
  if (framework::NameTag* tag = DrawName.Get()) {
    const framework::RoomMenu* menu = framework::RoomMenu::Instance(GetEngine());
    tag->SetEnabled(menu && menu->isSpectator);
  }
}

void qv_PlayerSync::SlowLoop() {
  const net::NetworkView* view = View();
  const net::Player* owner = view ? view->Owner() : nullptr;
  if (!owner) return;
  RemotePlayerName = owner->NickName();
  remoteTeam_ = PlayerProperties::GetPlayerTeam(*owner);
  // OnLocalDeath looks up the killer's object by nickname, so the object's name has to follow the
  // owner's.
  GetObject().SetName(RemotePlayerName);
  if (framework::NameTag* tag = DrawName.Get()) tag->SetName(RemotePlayerName);
  const net::NetworkClient* client = Client();
  const net::Player* local = client ? client->LocalPlayer() : nullptr;
  // With no local player this is false, and OnUpdate treats the copy as an enemy.
  isFriend_ = local && remoteTeam_ == PlayerProperties::GetPlayerTeam(*local);
}

// ---------------------------------------------------------------- weapon side

bool qv_PlayerSync::CanSend() {
  // Ownership is required because FromOwner on the receiving side accepts weapon calls from the
  // owner alone.
  net::NetworkView* view = View();
  return view && view->Client() && view->IsMine() && InRoom();
}

// Goes to the other clients only, so a sender applies the effect on its own side itself, as
// SetWeaponBlocked does with its flag. Offline the call vanishes without a message.
void qv_PlayerSync::Send(const char* name, core::ValueList args) {
  if (!CanSend()) return;
  View()->RPC(name, net::RpcTarget::Others, std::move(args));
}

void qv_PlayerSync::IsFire(int m_type, const Vector3& hitPosition) {
  // Every shot comes here: build the call only when it can go out (offline firing allocates
  // nothing).
  if (!CanSend()) return;
  Send(kFireSync, {Value(m_type), Value(hitPosition)});
}

void qv_PlayerSync::IsFireGrenade(float t_spread, const Vector3& pos, const core::Quaternion& rot,
                                  const Vector3& angular) {
  Send(kFireGrenadeRpc, {Value(t_spread), Value(pos), Value(rot), Value(angular)});
}

void qv_PlayerSync::SetActiveGrenade(bool active) { Send(kSyncOffAmmoGrenade, {Value(active)}); }

void qv_PlayerSync::SetWeaponBlocked(bool isBlocked) {
  // Stored even when nothing can be sent, since OnPlayerEnteredRoom passes this value on to
  // players who join later.
  isWeaponBlocked = isBlocked;
  Send(kRPCSetWBlocked, {Value(isBlocked)});
}

void qv_PlayerSync::SendCustomizer(int weaponID, const std::string& line) {
  Send(kSyncCustomizer, {Value(weaponID), Value(line)});
}

void qv_PlayerSync::SetNetworkWeapon(GunType weaponType) {
  if (framework::PlayerAnimations* anim = m_PlayerAnimation.Get()) anim->SetNetworkWeapon(weaponType);
}

// Switches on the weapon whose WeaponID matches and the others off: with weapons 0, 1 and 5 and
// CurNetGun 5, only the third stays visible. The local case asks the weapon manager for the id,
// the remote case uses the streamed one. Only the remote case stores currenGun_, which the
// receivers below fire with.
void qv_PlayerSync::CurrentTPVGun(bool local) {
  framework::WeaponManager* manager = GManager.Get();
  if (!manager) return;
  const int show = local ? manager->GetCurrentGunID() : CurNetGun;
  for (auto& entry : NetworkGuns) {
    framework::NetworkWeapon* gun = entry.Get();
    if (!gun) continue;
    if (gun->WeaponID == show) {
      gun->GetObject().SetActive(true);
      if (!local) {
        currenGun_ = gun;
        gun->SetUpType();
      }
    } else {
      gun->GetObject().SetActive(false);
    }
  }
}

engine::SceneObject* qv_PlayerSync::NetGunsRoot() {
  // The owner's third-person weapons have been hidden since SetUpCopy, so the current one is shown
  // first for the ragdoll to carry. With DropWeaponOnDeath on, they stay hidden.
  if (!framework::GameSettings::Of(GetEngine()).DropWeaponOnDeath) CurrentTPVGun(true);
  framework::NetworkWeapon* first = NetworkGuns.empty() ? nullptr : NetworkGuns.front().Get();
  engine::Transform* parent = first ? first->GetTransform().Parent() : nullptr;
  if (!parent) {
    GetEngine().Log().Error(core::Format("qv_PlayerSync on '{0}': no third-person weapons set", Name()));
    return nullptr;
  }
  return &parent->GetObject();
}

// ---------------------------------------------------------------- receivers

void qv_PlayerSync::FireSync(int m_type, const Vector3& hitPosition) {
  // Empty until CurrentTPVGun has matched a streamed weapon id; a shot arriving before that is
  // dropped.
  framework::NetworkWeapon* gun = currenGun_.Get();
  if (!gun) return;
  framework::PlayerAnimations* anim = m_PlayerAnimation.Get();
  // The type is a plain number from the network, so values without a case end in the default
  // branch with a warning. Of the cases below, only machinegun, pistol and knife also play a fire
  // animation from here.
  switch (static_cast<GunType>(m_type)) {
    case GunType::Shotgun:
    case GunType::Sniper:
    case GunType::Burst:
      gun->Fire(hitPosition);
      break;
    case GunType::Machinegun:
    case GunType::Pistol:
      gun->Fire(hitPosition);
      if (anim) anim->PlayFire(static_cast<GunType>(m_type));
      break;
    case GunType::Knife:
      gun->KnifeFire();
      if (anim) anim->PlayFire(GunType::Knife);
      break;
    default:
      GetEngine().Log().Warning("Not defined weapon type to sync bullets.");
      break;
  }
}

// Position and rotation come from the owner. This copy's own pose is smoothed and lags behind, so
// a grenade started from it would fly differently on each client.
void qv_PlayerSync::FireGrenadeRpc(float m_spread, const Vector3& pos, const core::Quaternion& rot,
                                   const Vector3& angular) {
  if (framework::NetworkWeapon* gun = currenGun_.Get()) gun->FireGrenade(m_spread, pos, rot, angular);
}

void qv_PlayerSync::SyncOffAmmoGrenade(bool active) {
  framework::NetworkWeapon* gun = currenGun_.Get();
  if (!gun) {
    GetEngine().Log().Error("Grenade is not active on TPS Player");
    return;
  }
  gun->SetActiveGrenade(active, InvicibleMat);
}

void qv_PlayerSync::RPCSetWBlocked(bool isBlocked) {
  // Blocking hides the weapons at once, but unblocking shows none here: with the flag false, the
  // next OnUpdate calls CurrentTPVGun, which brings back the weapon the stream names.
  isWeaponBlocked = isBlocked;
  if (isBlocked)
    for (auto& entry : NetworkGuns)
      if (framework::NetworkWeapon* gun = entry.Get()) gun->GetObject().SetActive(false);
  if (framework::PlayerAnimations* anim = m_PlayerAnimation.Get()) anim->SetBlocked(isBlocked);
}

void qv_PlayerSync::SyncCustomizer(int weaponID, const std::string& line, const net::MessageInfo& info) {
  if (info.view != View()) return;
  for (auto& entry : NetworkGuns) {
    framework::NetworkWeapon* gun = entry.Get();
    // The attachments go to the first weapon with this id and the search ends there; an id not in
    // the list is ignored.
    if (!gun || gun->WeaponID != weaponID) continue;
    if (auto* customizer = gun->GetComponent<framework::WeaponCustomizer>())
      customizer->ApplyAttachments(line);
    else
      GetEngine().Log().Warning(
          core::Format("You have not setup the attachments in the TPWeapon: {0}", weaponID));
    return;
  }
}

void qv_PlayerSync::OnPlayerEnteredRoom(net::Player&) {
  // Each client holds a copy of this body, so without the test all of them would answer. The call
  // reaches everybody else in the room, and those already there get the same value again.
  if (!IsOwner()) return;
  // The newcomer learns what the stream does not carry.
  Send(kRPCSetWBlocked, {Value(isWeaponBlocked)});
}

// ---------------------------------------------------------------- damage and death

void qv_PlayerSync::RelayDamage(const DamageData& damage) {
  framework::PlayerDamageManager* pdm = PDM.Get();
  net::NetworkView* view = View();
  // An owner is only found through a view, so view->Client() in the test below needs no null check
  // of its own.
  const net::Player* owner = view ? view->Owner() : nullptr;
  // Friendly fire off: a teammate's copy takes nothing, so nothing is sent.
  if (!pdm || !pdm->DamageEnabled || !owner || !view->Client()) return;
  ++damageRelayed_;
  core::ValueList args{Value(damage.Damage), Value(static_cast<std::int32_t>(damage.Cause)),
                       Value(damage.Direction), Value(damage.isHeadShot), Value(damage.GunID)};
  // A bot's hit (decided on the master) carries the bot's name: the kill is the bot's.
  if (damage.Cause == DamageCause::Bot) args.emplace_back(damage.From);
  // Addressed to the owner alone. This client changes no health itself, because the owner may
  // still refuse the hit.
  view->RPC(kPlayerDamage, *owner, std::move(args));
}

void qv_PlayerSync::ReceiveDamage(const core::ValueList& a, const net::MessageInfo& info) {
  const auto* amount = Arg<float>(a, 0);
  const auto* cause = Arg<std::int32_t>(a, 1);
  const auto* direction = Arg<Vector3>(a, 2);
  const auto* head = Arg<bool>(a, 3);
  const auto* gun = Arg<std::int32_t>(a, 4);
  const auto* botName = Arg<std::string>(a, 5);
  // A player's hit has five arguments and a bot's has six, the last being its name. Six arguments
  // whose last is not a string leave botName null and are dropped.
  const bool validSize = a.size() == 5 || (a.size() == 6 && botName);
  if (!validSize || !amount || !cause || !direction || !head || !gun) {
    GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kPlayerDamage));
    return;
  }
  framework::PlayerDamageManager* pdm = PDM.Get();
  // Only the owner decides its player's health; the attacker is whoever the service says sent
  // the call, never a name inside it.
  const bool valid = std::isfinite(*amount) && *amount >= 0.0f && *amount <= kMaxRelayedDamage &&
                     IsValid(static_cast<DamageCause>(*cause));
  // Both ends of the range pass: 0 and 1000 are accepted, while -1, 1000.5 and NaN are not. Calls
  // from the local player are refused as well, since only remote copies relay damage and his own
  // body is none.
  bool allowed = pdm && IsOwner() && info.sender && valid && !info.sender->IsLocal();
  // Bots' hits come only from the master, which runs them and applied their team rules.
  const bool fromBot = botName != nullptr;
  // A name in the call counts only with cause Bot and from the master. Otherwise the whole hit is
  // refused, so no client can credit its hit to another name.
  if (fromBot && (static_cast<DamageCause>(*cause) != DamageCause::Bot || !info.sender ||
                  !Client() || info.sender != Client()->MasterClient()))
    allowed = false;
  // RelayDamage already stopped teammates' hits on the sending side, but that client's view of the
  // teams may be about a second old, so the owner tests again. Team::None is not a team here: two
  // players without one can hurt each other.
  if (allowed && !fromBot && !FrienlyFire && CurrentGameMode() != GameMode::FFA) {
    const Team mine = Client() && Client()->LocalPlayer()
                          ? PlayerProperties::GetPlayerTeam(*Client()->LocalPlayer())
                          : Team::None;
    if (mine != Team::None && mine == PlayerProperties::GetPlayerTeam(*info.sender)) allowed = false;
  }
  if (!allowed) {
    ++damageRefused_;
    return;
  }
  ++damageAccepted_;
  DamageData hit;
  hit.Damage = *amount;
  hit.Cause = static_cast<DamageCause>(*cause);
  hit.Direction = *direction;
  hit.isHeadShot = *head;
  hit.GunID = *gun;
  hit.From = fromBot ? *botName : info.sender->NickName();
  // A bot has no network player, so Actor is null. OnLocalDeath therefore also looks at the cause
  // before it calls a death without an actor a suicide.
  hit.Actor = fromBot ? nullptr : info.sender;
  pdm->ReceiveDamage(hit);
}

void qv_PlayerSync::OnLocalDeath(const DamageData& damage) {
  // A further death event can come before the body is gone; without the flag it would report a
  // second kill and create a second ragdoll.
  if (died_) return;
  died_ = true;
  engine::Engine& e = GetEngine();
  net::NetworkClient* client = Client();
  const std::string victim = client && client->LocalPlayer() ? client->LocalPlayer()->NickName()
                                                             : GetObject().Name();
  // A bot's kill has no player behind it but is no suicide.
  const bool suicide =
      (!damage.Actor && damage.Cause != DamageCause::Bot) || damage.From.empty() || damage.From == victim;
  KillFeed line;
  // With victim "Ann" and no Actor after a fall, Ann is both Killer and Killed. A bot's hit has no
  // Actor either, but its cause keeps it from being a suicide and the bot's name stands as Killer.
  line.Killer = suicide ? victim : damage.From;
  line.Killed = victim;
  line.GunID = damage.GunID;
  line.HeatShot = damage.isHeadShot;
  // Tested before suicide, because a fall without an actor counts as one too and would get the
  // other text.
  if (damage.Cause == DamageCause::FallDamage) line.HowKill = qv_GameTexts::DeathByFall;
  else if (suicide) line.HowKill = qv_GameTexts::CommittedSuicide;
  framework::MatchManager* match = framework::MatchManager::Instance(e);
  if (match) match->ReportKill(line);

  // Fetched while the body still exists, as are the position, rotation and velocity used below.
  // Removing the body has to stay the last step.
  engine::SceneObject* netRoot = NetGunsRoot();
  // Found by name, which works because SlowLoop gives each player's object his nickname. The
  // result is null if that object is no longer there.
  engine::SceneObject* killer = suicide ? nullptr : e.Find(damage.From);
  engine::SceneObject* ragdollTemplate =
      match ? e.Templates().Find(match->RagdollTemplate) : nullptr;
  // With a template the ragdoll takes over the respawn through RespawnAfter; without a match there
  // is no template name to look up and this branch is skipped.
  if (ragdollTemplate) {
    engine::SceneObject& body =
        e.Instantiate(*ragdollTemplate, GetTransform().Position(), GetTransform().Rotation());
    if (auto* ragdoll = body.GetComponent<qv_Ragdoll>()) {
      // The controller belongs to the body about to be removed, so its speed is handed over now
      // for the ragdoll to carry on the movement.
      if (framework::FirstPersonController* c = Controller.Get()) ragdoll->GetVelocity(c->Velocity());
      ragdoll->RespawnAfter(line.Killer, netRoot ? &netRoot->GetTransform() : nullptr, killer,
                            damage.GunID, damage.Cause);
    }
  } else if (match) {
    // No ragdoll is there to ask for the respawn, so the match is told directly, with its own
    // waiting time.
    match->RespawnLater(match->RespawnTime);
  }
  // The body leaves every client; the ragdoll (here only) takes its place.
  if (net::NetworkView* view = View(); view && client && view->IsMine()) client->Destroy(*view);
  else e.Destroy(GetObject());
}
