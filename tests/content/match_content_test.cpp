// The shipped match arena and its templates (content/scenes/match_arena.json and the templates it
// names) load into the same objects, components and values as the code builders make for the
// shipped weapon catalogue, and the loaders apply the world options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/content_types/game_types.hpp"
#include "game/multiplayer/blast.hpp"
#include "game/multiplayer/match_world.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "game/weapons/gun.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

namespace fs = std::filesystem;

namespace {

// One isolated engine per instance, with its own temporary folder, log, registered component types
// and weapon catalogue. Two instances can live side by side in a test, which is how the code-built
// and the loaded worlds are compared.
struct World {
  // The process id keeps test processes running at the same time apart, and the name keeps worlds
  // within one process apart. Two worlds alive together therefore need different names, such as
  // "code" and "data".
  explicit World(const std::string& name)
      : dir(fs::temp_directory_path() / ("match_content_test_" + std::to_string(::getpid()) + "_" + name)),
        engine(Config(dir)) {
    // The registry is fetched per engine, so each world registers the engine, framework and game
    // types again. Document loads and the NameOf lookups in CompareTree depend on these
    // registrations.
    auto& registry = content::ComponentRegistry::Of(engine);
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
    // EXPECT rather than ASSERT, because an ASSERT macro returns from the enclosing function with
    // a value and does not compile in a constructor. A failed load is reported, but the test body
    // still runs.
    EXPECT_TRUE(framework::GameSettings::Of(engine).Load(content::ContentRoot() / "game_settings.json",
                                                         engine.Log()));
  }
  ~World() { fs::remove_all(dir); }
  // Static because it runs in the constructor's initializer list while the engine member does not
  // exist yet. It keeps the preferences under the world's own folder, so a test neither reads nor
  // changes those of another world.
  static engine::EngineConfig Config(const fs::path& dir) {
    engine::EngineConfig config;
    config.preferencesFolder = dir / "prefs";
    return config;
  }
  // Joins the messages of all error-level log entries, one per line. No errors gives an empty
  // string, which the tests compare against directly; otherwise the text serves as failure output
  // or is searched for an expected message.
  std::string Errors() {
    std::string out;
    for (const auto& e : engine.Log().Entries())
      if (e.level == core::LogLevel::Error) out += e.message + "\n";
    return out;
  }
  // Must stay declared before the engine: members are initialised in declaration order, and the
  // engine's configuration is built from this path.
  fs::path dir;
  engine::Engine engine;
};

// Builds the path from the root down by walking up the parents and putting each name in front, for
// example "Weapons", then "Camera/Weapons", up to "Player/Head/Camera/Weapons". Siblings with
// equal names give equal paths.
std::string Where(const engine::SceneObject& o) {
  std::string path = o.Name();
  for (engine::Transform* t = o.GetTransform().Parent(); t; t = t->Parent())
    path = t->GetObject().Name() + "/" + path;
  return path;
}

// Compares each axis on its own with an absolute tolerance of 1e-5, so small rounding differences
// between values parsed from text and values computed in code pass.
void ExpectNear(const core::Vector3& a, const core::Vector3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Same-named references point at objects of the same path in their own trees.
template <typename T>
void ExpectSameTarget(const engine::Weak<T>& a, const engine::Weak<T>& b, const std::string& what) {
  // The two sides live in different engines, so their pointers can never be equal and only
  // nullness and path are compared. Both null counts as a match; one null ends this helper, but
  // not its caller.
  ASSERT_EQ(a.Get() == nullptr, b.Get() == nullptr) << what;
  if (!a.Get()) return;
  EXPECT_EQ(Where(a->GetObject()), Where(b->GetObject())) << what;
}

// The values each builder sets, per component type.
void CompareComponent(const engine::Component& a, const engine::Component& b, const std::string& at) {
  EXPECT_EQ(a.IsEnabled(), b.IsEnabled()) << at;
  // The branches are separate ifs, not an else chain, because one component can match several: a
  // box collider is checked here for trigger and centre, and again below for its size.
  if (auto* x = dynamic_cast<const physics::Collider*>(&a)) {
    auto* y = dynamic_cast<const physics::Collider*>(&b);
    EXPECT_EQ(x->IsTrigger(), y->IsTrigger()) << at;
    ExpectNear(x->Center(), y->Center(), at + " center");
  }
  if (auto* x = dynamic_cast<const physics::BoxCollider*>(&a)) {
    ExpectNear(x->Size(), dynamic_cast<const physics::BoxCollider&>(b).Size(), at + " size");
  }
  if (auto* x = dynamic_cast<const physics::SphereCollider*>(&a)) {
    EXPECT_FLOAT_EQ(x->Radius(), dynamic_cast<const physics::SphereCollider&>(b).Radius()) << at;
  }
  if (auto* x = dynamic_cast<const physics::CharacterController*>(&a)) {
    auto& y = dynamic_cast<const physics::CharacterController&>(b);
    EXPECT_FLOAT_EQ(x->Radius(), y.Radius()) << at;
    EXPECT_FLOAT_EQ(x->Height(), y.Height()) << at;
  }
  if (auto* x = dynamic_cast<const physics::Rigidbody*>(&a)) {
    auto& y = dynamic_cast<const physics::Rigidbody&>(b);
    EXPECT_FLOAT_EQ(x->Mass(), y.Mass()) << at;
    EXPECT_FLOAT_EQ(x->Drag(), y.Drag()) << at;
    EXPECT_EQ(x->IsKinematic(), y.IsKinematic()) << at;
  }
  if (auto* x = dynamic_cast<const framework::BodyPartHitBox*>(&a)) {
    auto& y = dynamic_cast<const framework::BodyPartHitBox&>(b);
    EXPECT_EQ(x->isHead, y.isHead) << at;
    EXPECT_FLOAT_EQ(x->damageMultiplier, y.damageMultiplier) << at;
  }
  if (auto* x = dynamic_cast<const framework::PlayerDamageManager*>(&a)) {
    EXPECT_FLOAT_EQ(x->health, dynamic_cast<const framework::PlayerDamageManager&>(b).health) << at;
    EXPECT_FLOAT_EQ(x->maxHealth, dynamic_cast<const framework::PlayerDamageManager&>(b).maxHealth) << at;
  }
  if (auto* x = dynamic_cast<const framework::NetworkWeapon*>(&a)) {
    auto& y = dynamic_cast<const framework::NetworkWeapon&>(b);
    EXPECT_EQ(x->WeaponID, y.WeaponID) << at;
    EXPECT_EQ(x->BulletName, y.BulletName) << at;
    EXPECT_EQ(x->GrenadeName, y.GrenadeName) << at;
    EXPECT_EQ(x->FireSound, y.FireSound) << at;
    EXPECT_EQ(x->KnifeSound, y.KnifeSound) << at;
    // References are compared by path, since each tree must point at its own object.
    ExpectSameTarget(x->MuzzlePoint, y.MuzzlePoint, at + " MuzzlePoint");
    ExpectSameTarget(x->Source, y.Source, at + " Source");
  }
  if (auto* x = dynamic_cast<const qv_PlayerSync*>(&a)) {
    auto& y = dynamic_cast<const qv_PlayerSync&>(b);
    ExpectSameTarget(x->HeatTarget, y.HeatTarget, at + " HeatTarget");
    ExpectSameTarget(x->GManager, y.GManager, at + " GManager");
    ExpectSameTarget(x->m_PlayerAnimation, y.m_PlayerAnimation, at + " m_PlayerAnimation");
    EXPECT_EQ(x->InvicibleMat, y.InvicibleMat) << at;
    // Stops before the loop when the lengths differ, so the indexing below stays within both
    // lists. The order of the guns matters as well, because they are compared index by index.
    ASSERT_EQ(x->NetworkGuns.size(), y.NetworkGuns.size()) << at;
    for (std::size_t i = 0; i < x->NetworkGuns.size(); ++i)
      ExpectSameTarget(x->NetworkGuns[i], y.NetworkGuns[i], at + " NetworkGuns");
    // Just the smoothing fields listed here are compared; a difference in another field of these
    // settings would go unnoticed by this function.
    EXPECT_EQ(x->m_PositionModel.SynchronizeEnabled, y.m_PositionModel.SynchronizeEnabled) << at;
    EXPECT_EQ(x->m_PositionModel.InterpolateOption, y.m_PositionModel.InterpolateOption) << at;
    EXPECT_FLOAT_EQ(x->m_PositionModel.TeleportIfDistanceGreaterThan,
                    y.m_PositionModel.TeleportIfDistanceGreaterThan) << at;
    EXPECT_EQ(x->m_RotationModel.SynchronizeEnabled, y.m_RotationModel.SynchronizeEnabled) << at;
    EXPECT_FLOAT_EQ(x->m_RotationModel.InterpolateRotateTowardsSpeed,
                    y.m_RotationModel.InterpolateRotateTowardsSpeed) << at;
  }
  if (auto* x = dynamic_cast<const framework::WeaponManager*>(&a)) {
    auto& y = dynamic_cast<const framework::WeaponManager&>(b);
    EXPECT_FLOAT_EQ(x->SwitchDelay, y.SwitchDelay) << at;
    ExpectSameTarget(x->ThrowPoint, y.ThrowPoint, at + " ThrowPoint");
  }
  if (auto* x = dynamic_cast<const framework::Projectile*>(&a)) {
    EXPECT_EQ(x->explosionTemplate, dynamic_cast<const framework::Projectile&>(b).explosionTemplate) << at;
    EXPECT_FLOAT_EQ(x->fuseTime, dynamic_cast<const framework::Projectile&>(b).fuseTime) << at;
  }
  if (auto* x = dynamic_cast<const qv_Blast*>(&a)) {
    auto& y = dynamic_cast<const qv_Blast&>(b);
    EXPECT_FLOAT_EQ(x->explosionRadius, y.explosionRadius) << at;
    EXPECT_FLOAT_EQ(x->explosionDamage, y.explosionDamage) << at;
    EXPECT_FLOAT_EQ(x->DisappearIn, y.DisappearIn) << at;
  }
  if (auto* x = dynamic_cast<const framework::GunPickUp*>(&a)) {
    EXPECT_EQ(x->GunID, dynamic_cast<const framework::GunPickUp&>(b).GunID) << at;
    EXPECT_FLOAT_EQ(x->AutoDestroyDelay, dynamic_cast<const framework::GunPickUp&>(b).AutoDestroyDelay) << at;
  }
  if (auto* x = dynamic_cast<const net::NetworkView*>(&a)) {
    EXPECT_EQ(x->ViewID(), dynamic_cast<const net::NetworkView&>(b).ViewID()) << at;
  }
}

// Names (spawn points aside: the document names each one), activity, tags, local positions,
// the registered type of every component in order, their values, and the children likewise.
// `skipChildrenOf`: an object whose children only one side has.
void CompareTree(const content::ComponentRegistry& registry, const engine::SceneObject& a,
                 const engine::SceneObject& b, const std::string& skipChildrenOf = {}) {
  const std::string at = Where(a);
  // Recursion stacks these traces, so a failure message shows the path of each object from the
  // starting one down to the failing one.
  SCOPED_TRACE(at);
  // The exemption looks at the first tree's name, so the code-built object has to be passed as the
  // first argument.
  if (a.Name() != "Spawn") {
    EXPECT_EQ(a.Name(), b.Name());
  }
  EXPECT_EQ(a.ActiveSelf(), b.ActiveSelf());
  EXPECT_EQ(a.Tag(), b.Tag());
  ExpectNear(a.GetTransform().LocalPosition(), b.GetTransform().LocalPosition(), at + " position");
  // Guards the index loop below, since ComponentAt is called on both objects with the same index.
  ASSERT_EQ(a.ComponentCount(), b.ComponentCount());
  for (std::size_t i = 0; i < a.ComponentCount(); ++i) {
    const engine::Component& ca = *a.ComponentAt(i);
    const engine::Component& cb = *b.ComponentAt(i);
    // typeid on a reference to a polymorphic object gives its dynamic type, so this finds the
    // registered name of the concrete component, not of the base class. One registry serves both
    // sides because the types are the same throughout the process.
    const std::string type = registry.NameOf(typeid(ca));
    EXPECT_EQ(type, registry.NameOf(typeid(cb)));
    CompareComponent(ca, cb, at + " " + type);
  }
  // Comes after the component checks on purpose: the named object itself is still compared in
  // full, and just its children are left out.
  if (at == skipChildrenOf) return;
  // Equal counts are required before pairing children by index. Child order is therefore part of
  // what must match.
  ASSERT_EQ(a.GetTransform().ChildCount(), b.GetTransform().ChildCount());
  for (std::size_t i = 0; i < a.GetTransform().ChildCount(); ++i)
    CompareTree(registry, a.GetTransform().GetChild(i)->GetObject(),
                b.GetTransform().GetChild(i)->GetObject(), skipChildrenOf);
}

TEST(MatchContent, DocumentsMatchTheCodeBuiltWorld) {
  // Both worlds get the same options below, so a difference comes from the way they are built and
  // not from their settings.
  World code("code"), data("data");
  multiplayer::MatchWorldOptions options;
  multiplayer::BuildMatchTemplates(code.engine, options);
  engine::SceneObject& codeMatch = multiplayer::BuildMatchArena(code.engine, options);
  // Templates go in before the arena because the arena document refers to them by name and fails
  // to load without them.
  ASSERT_TRUE(multiplayer::LoadMatchTemplates(data.engine, options)) << data.Errors();
  engine::SceneObject* dataMatch = multiplayer::LoadMatchArena(data.engine, options);
  ASSERT_NE(dataMatch, nullptr) << data.Errors();
  // A load can succeed and still have logged an error, so the log is checked as well as the return
  // values.
  EXPECT_EQ(data.Errors(), "");

  const auto& registry = content::ComponentRegistry::Of(data.engine);
  std::vector<std::string> names{multiplayer::kPlayerTemplate, multiplayer::kRagdollTemplate,
                                 multiplayer::kGrenadeTemplate, multiplayer::kExplosionTemplate,
                                 multiplayer::kBulletTemplate};
  const auto& settings = framework::GameSettings::Of(data.engine);
  // Adds the pick-up template of each catalogue weapon, taking ids as indices from 0 to
  // WeaponCount() - 1. A weapon added to the catalogue is thus covered here without editing the
  // list.
  for (int id = 0; id < settings.WeaponCount(); ++id) names.push_back(settings.GetWeapon(id).PickUpPrefab);
  for (const std::string& name : names) {
    const engine::SceneObject* a = code.engine.Templates().Find(name);
    const engine::SceneObject* b = data.engine.Templates().Find(name);
    ASSERT_NE(a, nullptr) << name;
    ASSERT_NE(b, nullptr) << name;
    // The code builder adds first-person weapons only through addWeapon; the document has them.
    CompareTree(registry, *a, *b, "Player/Head/Camera/Weapons");
  }
  // The loop above visits just the listed names; equal totals also catch a template that exists on
  // one side alone.
  EXPECT_EQ(data.engine.Templates().Count(), code.engine.Templates().Count());

  // These roots are compared with no subtree skipped. The object count after the loop catches
  // extra objects on one side that lie outside them.
  for (const char* root : {"Arena", "HUD", "Pool", "Pick-ups", "Match"}) {
    const engine::SceneObject* a = code.engine.Find(root);
    const engine::SceneObject* b = data.engine.Find(root);
    ASSERT_NE(a, nullptr) << root;
    ASSERT_NE(b, nullptr) << root;
    CompareTree(registry, *a, *b);
  }
  EXPECT_EQ(data.engine.ObjectCount(), code.engine.ObjectCount());

  // GetComponent returns a pointer here, so [0] merely dereferences it to give a reference; it
  // does not pick from a list of components.
  auto& x = codeMatch.GetComponent<framework::MatchManager>()[0];
  auto& y = dataMatch->GetComponent<framework::MatchManager>()[0];
  EXPECT_EQ(x.PlayerTemplate, y.PlayerTemplate);
  EXPECT_EQ(x.RagdollTemplate, y.RagdollTemplate);
  // The pairs hold pointers because an initializer list copies its elements, and this avoids
  // copying the spawn lists. Since CompareTree skips the names of spawn points, their order and
  // position in each team list are what tie the two sides together.
  for (const auto& [a, b] : {std::pair{&x.Team1Spawns, &y.Team1Spawns}, std::pair{&x.Team2Spawns, &y.Team2Spawns},
                             std::pair{&x.FreeSpawns, &y.FreeSpawns}}) {
    ASSERT_EQ(a->size(), b->size());
    for (std::size_t i = 0; i < a->size(); ++i) ExpectNear((*a)[i]->Position(), (*b)[i]->Position(), "spawn");
  }
  auto& pa = code.engine.Find("Pool")->GetComponent<framework::ObjectPool>()[0];
  auto& pb = data.engine.Find("Pool")->GetComponent<framework::ObjectPool>()[0];
  // Exactly one entry is expected in the loaded pool, so comparing index 0 below covers its whole
  // list.
  ASSERT_EQ(pb.prewarm.size(), 1u);
  EXPECT_EQ(pa.prewarm[0].templateName, pb.prewarm[0].templateName);
  EXPECT_EQ(pa.prewarm[0].count, pb.prewarm[0].count);
}

// The first-person weapons of the player document: the loadout first, then every other
// catalogue weapon put away, with the magazines of each kind.
TEST(MatchContent, PlayerCarriesEveryCatalogueWeapon) {
  World data("weapons");
  multiplayer::MatchWorldOptions options;
  ASSERT_TRUE(multiplayer::LoadMatchTemplates(data.engine, options)) << data.Errors();
  engine::SceneObject* player = data.engine.Templates().Find(multiplayer::kPlayerTemplate);
  auto* manager = player->GetComponentInChildren<framework::WeaponManager>(true);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->PlayerEquip, options.loadout);
  // The argument true makes the search include inactive objects. It is needed because each gun is
  // expected to be inactive, as checked in the loop below.
  const auto guns = manager->GetObject().GetComponentsInChildren<qv_Gun>(true);
  // Expected values for one gun: catalogue id, rounds per clip, number of clips and bullet speed.
  struct Row { int id; int perClip; int clips; float speed; };
  // Rows follow the order of the guns in the player's hierarchy, not their ids: 0, 1, 5, 6 and
  // then 2, 3, 4. An index into guns is therefore not a weapon id; guns[2] has id 5 and guns[3]
  // has id 6.
  const Row rows[] = {{0, 30, 4, 300}, {1, 12, 4, 300}, {5, 1, 0, 300}, {6, 1, 2, 15},
                      {2, 8, 3, 300},  {3, 30, 4, 300}, {4, 5, 3, 300}};
  // Seven guns for seven rows; without this stop, a longer list of guns would read past the end of
  // the table.
  ASSERT_EQ(guns.size(), std::size(rows));
  for (std::size_t i = 0; i < guns.size(); ++i) {
    SCOPED_TRACE(guns[i]->GetObject().Name());
    EXPECT_EQ(guns[i]->GunID, rows[i].id);
    EXPECT_EQ(guns[i]->GetObject().Name(), framework::GameSettings::Of(data.engine).GetWeapon(rows[i].id).Name);
    EXPECT_FALSE(guns[i]->GetObject().ActiveSelf());
    EXPECT_EQ(guns[i]->bulletsPerClip, rows[i].perClip);
    EXPECT_EQ(guns[i]->numberOfClips, rows[i].clips);
    EXPECT_FLOAT_EQ(guns[i]->bulletSpeed, rows[i].speed);
    ASSERT_NE(guns[i]->muzzlePoint.Get(), nullptr);
    // The muzzle must be a direct child of its own gun, which catches a reference that resolved
    // into a different weapon.
    EXPECT_EQ(guns[i]->muzzlePoint->Parent(), &guns[i]->GetObject().GetTransform());
  }
  // Index 3 is the weapon with id 6, the one row with speed 15. It starts with 2 clips and may
  // hold up to 4.
  EXPECT_EQ(guns[3]->grenade, multiplayer::kGrenadeTemplate);
  EXPECT_EQ(guns[3]->maxNumberOfClips, 4);
  // Index 2 is the weapon with id 5, the row with no clips.
  EXPECT_FALSE(guns[2]->AutoReload);
}

// Options the documents cannot know are applied after the load: the loadout, the match
// manager's numbers, and weapons the document lacks through addWeapon.
TEST(MatchContent, LoadersApplyTheWorldOptions) {
  World data("options");
  multiplayer::MatchWorldOptions options;
  options.loadout = {2, 1, 5, 6};
  options.minPlayers = 5;
  options.respawnTime = 1.5f;
  options.startDelay = 0.5f;
  options.finishDuration = 7.0f;
  std::vector<int> asked;
  // The callback just records the ids it is asked for and adds no weapon. It captures the list by
  // reference, so the same list gathers the requests of both template loads below.
  options.addWeapon = [&](engine::SceneObject&, int id) { asked.push_back(id); };
  ASSERT_TRUE(multiplayer::LoadMatchTemplates(data.engine, options)) << data.Errors();
  // The document has every catalogue weapon, so nothing is asked for.
  EXPECT_TRUE(asked.empty());
  auto* manager = data.engine.Templates().Find(multiplayer::kPlayerTemplate)
                      ->GetComponentInChildren<framework::WeaponManager>(true);
  EXPECT_EQ(manager->PlayerEquip, options.loadout);

  // A catalogue longer than the document's weapons: the missing one is asked for, once.
  auto extra = std::make_shared<qv_GunInfo>(framework::GameSettings::Of(data.engine).GetWeapon(0));
  // The rest stays a copy of weapon 0, so the entry has complete values. The catalogue holds ids 0
  // to 6, which makes the appended entry id 7.
  extra->Name = "Spare Rifle";
  framework::GameSettings::Of(data.engine).Weapons.push_back(extra);
  ASSERT_TRUE(multiplayer::LoadMatchTemplates(data.engine, options)) << data.Errors();
  // Comparing the whole list shows that id 7 was requested once and that no weapon already in the
  // document was requested on this second load.
  EXPECT_EQ(asked, std::vector<int>{7});

  // Needs the templates loaded above. The four numbers checked below come from the options passed
  // here.
  engine::SceneObject* match = multiplayer::LoadMatchArena(data.engine, options);
  ASSERT_NE(match, nullptr) << data.Errors();
  auto& manager2 = match->GetComponent<framework::MatchManager>()[0];
  EXPECT_EQ(manager2.MinPlayers, 5);
  EXPECT_FLOAT_EQ(manager2.RespawnTime, 1.5f);
  EXPECT_FLOAT_EQ(manager2.StartDelay, 0.5f);
  EXPECT_FLOAT_EQ(manager2.FinishDuration, 7.0f);
}

// The arena names its templates: loaded alone it fails whole, with one error and nothing built.
TEST(MatchContent, ArenaWithoutItsTemplatesBuildsNothing) {
  World data("alone");
  // Default options and no template load beforehand, so the first template name in the arena
  // document cannot be resolved.
  EXPECT_EQ(multiplayer::LoadMatchArena(data.engine, {}), nullptr);
  EXPECT_NE(data.Errors().find("expected the name of an object template"), std::string::npos) << data.Errors();
  // The world starts without objects, so zero here means the failed load left no partly built
  // arena behind.
  EXPECT_EQ(data.engine.ObjectCount(), 0u);
}

// Network views from data: a scene view id, observers on other objects by reference, and the
// synchroniser's smoothing settings; bad values fail the whole document with one error.
TEST(MatchContent, NetworkViewsAndSmoothingFromData) {
  World data("views");
  const fs::path file = data.dir / "views.json";
  // World only works out the folder's path, and an output stream does not create missing folders,
  // so the folder has to exist before the file is written.
  fs::create_directories(data.dir);
  // The stream is a temporary that closes at the end of the statement, so the text is flushed to
  // disk before LoadDocument reads it.
  auto write = [&](const std::string& text) { std::ofstream(file) << text; };
  // View refers to Root/Sync, which comes after it in the document, so the load also has to
  // resolve a reference to an object listed later. Root is a template and Shared an ordinary
  // object, hence the two different lookups below.
  write(R"({"templates": [{"name": "Root", "children": [
      {"name": "View", "components": [{"type": "NetworkView", "observed": [{"ref": "Root/Sync"}]}]},
      {"name": "Sync", "components": [{"type": "qv_PlayerSync",
         "m_PositionModel": {"SynchronizeEnabled": true, "InterpolateOption": "Lerp", "ExtrapolateNumberOfStoredPositions": 3},
         "m_RotationModel": {"InterpolateOption": "Disabled", "InterpolateLerpSpeed": 9}}]}]}],
    "objects": [{"name": "Shared", "components": [{"type": "NetworkView", "sceneViewId": 7}]}]})");
  ASSERT_TRUE(content::LoadDocument(data.engine, file)) << data.Errors();
  engine::SceneObject* root = data.engine.Templates().Find("Root");
  auto* view = root->GetTransform().Find("View")->GetObject().GetComponent<net::NetworkView>();
  auto* sync = root->GetTransform().Find("Sync")->GetObject().GetComponent<qv_PlayerSync>();
  ASSERT_EQ(view->Observed().size(), 1u);
  // The view stores its observers as StreamObserver pointers, so the synchroniser is cast to that
  // base before the addresses are compared.
  EXPECT_EQ(view->Observed()[0], static_cast<net::StreamObserver*>(sync));
  EXPECT_TRUE(sync->m_PositionModel.SynchronizeEnabled);
  EXPECT_EQ(sync->m_PositionModel.InterpolateOption, net::PositionSmoothingSettings::InterpolateOptions::Lerp);
  EXPECT_EQ(sync->m_PositionModel.ExtrapolateNumberOfStoredPositions, 3);
  EXPECT_FLOAT_EQ(sync->m_PositionModel.TeleportIfDistanceGreaterThan, 3.0f);  // left out: default
  EXPECT_EQ(sync->m_RotationModel.InterpolateOption, net::RotationSmoothingSettings::InterpolateOptions::Disabled);
  EXPECT_FLOAT_EQ(sync->m_RotationModel.InterpolateLerpSpeed, 9.0f);
  auto* shared = data.engine.Find("Shared")->GetComponent<net::NetworkView>();
  EXPECT_EQ(shared->ViewID(), 7);
  EXPECT_TRUE(shared->IsSceneView());

  // One faulty document: the JSON of a single component, and a part of the error message its load
  // must log.
  struct Case { const char* components; const char* error; };
  // The ids 0 and 1000 lie just outside the accepted range of 1 to 999. In the reference case, A
  // points at itself and carries just a NetworkView, so it has no StreamObserver to offer. The
  // last case shows that the number 1 is not accepted as a boolean.
  const Case cases[] = {
      {R"({"type": "NetworkView", "sceneViewId": 0})", "field 'sceneViewId': expected a scene view id from 1 to 999"},
      {R"({"type": "NetworkView", "sceneViewId": 1000})", "field 'sceneViewId': expected a scene view id from 1 to 999"},
      {R"({"type": "NetworkView", "observed": [{"ref": "A"}]})",
       "field 'observed': item 0: expected a reference to an object with a component 'StreamObserver' ('A' has none)"},
      {R"({"type": "NetworkView", "observed": "A"})", "field 'observed': expected a list"},
      {R"({"type": "qv_PlayerSync", "m_PositionModel": {"Teleport": true}})",
       "field 'm_PositionModel': expected an object of \"SynchronizeEnabled\""},
      {R"({"type": "qv_PlayerSync", "m_PositionModel": {"InterpolateOption": "Fast"}})",
       "field 'm_PositionModel': expected one of Disabled, FixedSpeed, EstimatedSpeed, SynchronizeValues or Lerp"},
      {R"({"type": "qv_PlayerSync", "m_RotationModel": {"SynchronizeEnabled": 1}})",
       "field 'm_RotationModel': expected true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    // A new world for each case keeps earlier errors out of the log being searched and the object
    // count at zero. The name can be reused because the previous world removes its folder at the
    // end of its pass.
    World bad("bad");
    fs::create_directories(bad.dir);
    const fs::path f = bad.dir / "bad.json";
    // Puts the component into an otherwise valid document with one object named A, so the fault
    // under test is the reason for the failure. The temporary stream closes here, before the load.
    std::ofstream(f) << R"({"objects": [{"name": "A", "components": [)" << c.components << "]}]}";
    EXPECT_FALSE(content::LoadDocument(bad.engine, f));
    EXPECT_NE(bad.Errors().find(c.error), std::string::npos) << bad.Errors();
    // One bad component field rejects its object too: A must not exist afterwards, even without
    // the component.
    EXPECT_EQ(bad.engine.ObjectCount(), 0u);
  }
}

}  // namespace
