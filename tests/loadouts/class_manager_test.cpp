// The loadout store: its class codes and slot keys, reading and writing the preferences store,
// handing the loadouts to the weapon manager, and the framework pieces that read and set the
// chosen class (weapon manager at spawn, room menu, HUD).
#include <fstream>
#include <optional>

#include "game/definitions/player_properties.hpp"
#include "game/loadouts/class_manager.hpp"
#include "loadouts_support.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace {

using namespace loadoutstest;

constexpr auto Assault = PlayerClass::Assault;
constexpr auto Recon = PlayerClass::Recon;
constexpr auto Support = PlayerClass::Support;
constexpr auto Engineer = PlayerClass::Engineer;

// Members are destroyed in reverse order, so the Engine in `e` goes before `prefs` removes the
// folder its preferences live in. Keep `prefs` declared first and `e` last.
class ClassManagerTest : public ::testing::Test {
 protected:
  // The preferences folder, fresh for each test (and gone after it).
  test_support::TempDir prefs{"loadouts"};
  std::filesystem::path folder = prefs.Path();
  std::unique_ptr<engine::Engine> e = MakeEngine(folder);

  // A store read from an asset text (the sixteen defaults), on this Engine.
  std::unique_ptr<qv_ClassManager> StoreFrom(const std::string& json) {
    // The asset text shares the preferences folder, so one temporary folder covers both and a
    // later call overwrites the earlier text.
    const auto file = folder / "ClassManager.json";
    std::filesystem::create_directories(folder);
    // The unnamed stream closes at the end of this statement, which flushes the text before Load
    // opens the same file. A named stream would still be open at that point.
    std::ofstream(file) << json;
    return qv_ClassManager::Load(*e, file);
  }
  // An empty object names no defaults, so a store from here starts with 0, 1, 2, 3 in each class
  // unless the preferences hold slot keys.
  std::unique_ptr<qv_ClassManager> DefaultStore() { return StoreFrom("{}"); }
  // The old Engine is gone before the new one opens the same folder, so what the new one knows can
  // only come from what was stored there. Pointers and references taken from the old Engine are
  // invalid afterwards.
  void Restart() {
    e.reset();
    e = MakeEngine(folder);
  }
};

TEST_F(ClassManagerTest, ClassCodesFollowTheStoresOrderNotPlayerClass) {
  struct Case {
    int code;
    std::optional<PlayerClass> playerClass;
  };
  // Codes 4 and -1 check only the way from code to class, since there is no class to convert back.
  // The four real codes are checked both ways.
  const Case cases[] = {{0, Assault}, {1, Engineer}, {2, Support}, {3, Recon}, {4, std::nullopt}, {-1, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ClassFromCode(c.code), c.playerClass);
    if (c.playerClass) {
      EXPECT_EQ(ClassCode(*c.playerClass), c.code);
    }
  }
  // A value outside the enumeration gives an empty optional instead of some neighbouring code.
  EXPECT_EQ(ClassCode(static_cast<PlayerClass>(7)), std::nullopt);
  // The enumeration's own numbers differ: Recon is 1 and Engineer 3.
  EXPECT_EQ(static_cast<int>(Recon), 1);
  // This is why a plain cast can't replace the two conversions: stored code 1 means Engineer,
  // while casting 1 to PlayerClass gives Recon.
  EXPECT_EQ(static_cast<int>(Engineer), 3);
}

TEST_F(ClassManagerTest, SixteenSlotKeysAsStoredWithTheSupportSpaces) {
  struct Case {
    PlayerClass playerClass;
    int slot;
    const char* key;
    const char* constant;
  };
  // The literal keys are spelled out beside the constants so that a "corrected" spelling fails
  // here. Stored preferences are found by the exact text, including "Enginner", "Secundary" and
  // the space that ends the Support keys.
  const Case cases[] = {
      {Assault, 0, "PrimaryIDAssault", ClassKey::PrimaryAssault},
      {Assault, 1, "SecundaryIDAssault", ClassKey::SecundaryAssault},
      {Assault, 2, "KnifeIDAssault", ClassKey::KnifeAssault},
      {Assault, 3, "GrenadeIDAssault", ClassKey::GrenadeAssault},
      {Engineer, 0, "PrimaryIDEnginner", ClassKey::PrimaryEnginner},
      {Engineer, 1, "SecundaryIDEnginner", ClassKey::SecundaryEnginner},
      {Engineer, 2, "KnifeIDEnginner", ClassKey::KnifeEnginner},
      {Engineer, 3, "GrenadeIDEnginner", ClassKey::GrenadeEnginner},
      {Support, 0, "PrimaryIDSupport ", ClassKey::PrimarySupport},
      {Support, 1, "SecundaryIDSupport ", ClassKey::SecundarySupport},
      {Support, 2, "KnifeIDSupport ", ClassKey::KnifeSupport},
      {Support, 3, "GrenadeIDSupport ", ClassKey::GrenadeSupport},
      {Recon, 0, "PrimaryIDRecon", ClassKey::PrimaryRecon},
      {Recon, 1, "SecundaryIDRecon", ClassKey::SecundaryRecon},
      {Recon, 2, "KnifeIDRecon", ClassKey::KnifeRecon},
      {Recon, 3, "GrenadeIDRecon", ClassKey::GrenadeRecon},
  };
  auto store = DefaultStore();
  ASSERT_NE(store, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(SlotKey(c.playerClass, c.slot), c.key);
    EXPECT_STREQ(c.constant, c.key);
    // Each key feeds its own slot.
    e->Preferences().SetInt(c.key, 40 + c.slot);
    // The stored values 40 to 43 lie outside the defaults 0 to 3, so a match can't come from a
    // default. For Recon's grenade, slot 3, the key holds 43 and the slot must read 43 after
    // GetID.
    store->GetID();
    EXPECT_EQ(store->Slot(c.playerClass, c.slot), 40 + c.slot);
    // Removing the key leaves the next round with just its own key stored, so a slot fed by the
    // wrong key can't pass on an earlier value.
    e->Preferences().DeleteKey(c.key);
  }
  EXPECT_STREQ(ClassKey::ClassType, "ClassID");
  // Slots run from 0 to 3. One past the end, or a class outside the four, yields a null key, which
  // callers must not hand on as text.
  EXPECT_EQ(SlotKey(Assault, 4), nullptr);
  EXPECT_EQ(SlotKey(static_cast<PlayerClass>(9), 0), nullptr);
}

TEST_F(ClassManagerTest, SupportKeyWithoutItsSpaceIsNotRead) {
  auto store = DefaultStore();
  // The value 4 differs from the default of 0 that this store has for the slot, so reading the
  // wrong key would show.
  e->Preferences().SetInt("PrimaryIDSupport", 4);
  store->GetID();
  EXPECT_EQ(store->PrimarySupport(), store->DefaulPrimarySupport);
  e->Preferences().SetInt("PrimaryIDSupport ", 4);
  store->GetID();
  EXPECT_EQ(store->PrimarySupport(), 4);
}

TEST_F(ClassManagerTest, FirstRunGivesAssaultAndTheDefaults) {
  // Without values in the asset the constructor's 0, 1, 2, 3 apply to every class.
  auto bare = DefaultStore();
  for (PlayerClass pc : kStoreClassOrder)
    for (int slot = 0; slot < kLoadoutSlots; ++slot) EXPECT_EQ(bare->Slot(pc, slot), slot);
  EXPECT_EQ(bare->m_Class, Assault);

  // The game's asset sets its own defaults.
  qv_ClassManager* store = qv_ClassManager::Instance(*e);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->m_Class, Assault);
  // Rows follow kStoreClassOrder: Assault, Engineer, Support, Recon. Only the primary differs
  // between classes, so the row {3, 1, 5, 6} is Support with primary 3, secondary 1, knife 5 and
  // grenade 6.
  const int expected[4][4] = {{0, 1, 5, 6}, {2, 1, 5, 6}, {3, 1, 5, 6}, {4, 1, 5, 6}};
  for (int c = 0; c < 4; ++c)
    for (int slot = 0; slot < kLoadoutSlots; ++slot)
      EXPECT_EQ(store->Slot(kStoreClassOrder[c], slot), expected[c][slot]) << c << "/" << slot;
  EXPECT_EQ(qv_ClassManager::Instance(*e), store) << "loaded once, held for the run";
}

TEST_F(ClassManagerTest, StoredClassCodeSetsTheClassUnknownCodesKeepIt) {
  struct Case {
    std::optional<int> stored;
    PlayerClass expected;
  };
  // The store starts each case on Support.
  const Case cases[] = {{std::nullopt, Assault}, {0, Assault}, {1, Engineer}, {2, Support},
                        {3, Recon}, {4, Support}, {-1, Support}};
  auto store = DefaultStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or(-100));
    // Set again in each round, because the class read in the previous round would otherwise carry
    // over.
    store->m_Class = Support;
    if (c.stored) e->Preferences().SetInt("ClassID", *c.stored);
    else e->Preferences().DeleteKey("ClassID");
    store->GetID();
    EXPECT_EQ(store->m_Class, c.expected);
  }
}

TEST_F(ClassManagerTest, SaveClassWritesTheSixteenKeysAndSurvivesARestart) {
  auto store = DefaultStore();
  // Each of the four values differs from the default of its slot (Recon's primary goes from 0 to
  // 4, for example), so finding them after the restart proves they were stored.
  store->SetPrimaryRecon(4);
  store->SetKnifeSupport(5);
  store->SetGrenadeEnginner(6);
  store->SetSecundaryAssault(3);
  EXPECT_FALSE(e->Preferences().HasKey("PrimaryIDRecon")) << "a property alone writes nothing";
  store->m_Class = Recon;
  store->SaveClass();
  EXPECT_TRUE(e->Log().Contains(core::LogLevel::Log, "Class saved!"));
  // The fallback of -1 matches no slot value here, so a key that SaveClass left out fails the
  // comparison.
  for (PlayerClass pc : kStoreClassOrder)
    for (int slot = 0; slot < kLoadoutSlots; ++slot)
      EXPECT_EQ(e->Preferences().GetInt(SlotKey(pc, slot), -1), store->Slot(pc, slot));
  // SaveClass stores slots but not the chosen class. That is why the store made after the restart
  // is back on Assault although Recon was set before saving.
  EXPECT_FALSE(e->Preferences().HasKey("ClassID"));

  Restart();
  // No GetID call is needed here: loading a store already reads the preferences over the asset's
  // defaults.
  auto again = DefaultStore();
  EXPECT_EQ(again->PrimaryRecon(), 4);
  EXPECT_EQ(again->KnifeSupport(), 5);
  EXPECT_EQ(again->GrenadeEnginner(), 6);
  EXPECT_EQ(again->SecundaryAssault(), 3);
  EXPECT_EQ(again->m_Class, Assault);
}

TEST_F(ClassManagerTest, DeleteKeysPutsSlotsBackAndKeepsTheClass) {
  // Two defaults come from the asset and the rest from the constructor, so the checks at the end
  // cover both sources: 4 and 5 from the asset, 3 for Assault's grenade.
  auto store = StoreFrom(R"({"DefaulPrimaryRecon": 4, "DefaulKnifeSupport": 5})");
  ASSERT_NE(store, nullptr);
  for (PlayerClass pc : kStoreClassOrder)
    for (int slot = 0; slot < kLoadoutSlots; ++slot) e->Preferences().SetInt(SlotKey(pc, slot), 9);
  e->Preferences().SetInt("ClassID", 3);
  store->GetID();
  EXPECT_EQ(store->PrimaryRecon(), 9);
  // DeleteKeys clears the stored slot keys only. The slots in memory keep 9 until the next GetID
  // finds no keys and falls back to the defaults, and "ClassID" survives, so the class stays
  // Recon.
  store->DeleteKeys();
  EXPECT_TRUE(e->Log().Contains(core::LogLevel::Log, "Keys Cleaned!"));
  EXPECT_EQ(store->PrimaryRecon(), 9) << "memory stays as it was";
  store->GetID();
  EXPECT_EQ(store->PrimaryRecon(), 4);
  EXPECT_EQ(store->KnifeSupport(), 5);
  EXPECT_EQ(store->GrenadeAssault(), 3);
  EXPECT_EQ(store->m_Class, Recon);
  EXPECT_EQ(e->Preferences().GetInt("ClassID"), 3);
}

TEST_F(ClassManagerTest, BadAssetsAreOneErrorAndNoStore) {
  // In order: a string where a number belongs, a name the store doesn't know (its own spelling is
  // "Defaul"), an array instead of an object, and text that breaks off.
  const char* bad[] = {R"({"DefaulPrimaryRecon": "4"})", R"({"DefaultPrimaryRecon": 4})", "[1, 2]", "{"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Counted anew for each text, so every bad asset must add exactly one error of its own.
    const std::size_t errors = e->Log().Count(core::LogLevel::Error);
    EXPECT_EQ(StoreFrom(text), nullptr);
    EXPECT_EQ(e->Log().Count(core::LogLevel::Error), errors + 1);
  }
}

// ---------------------------------------------------------------- weapon manager, room menu, HUD

class LoadoutSpawnTest : public ClassManagerTest {
 protected:
  // A weapon manager carrying one first-person weapon per catalogue id.
  framework::WeaponManager& BuildManager() {
    engine::SceneObject& weapons = e->CreateObject("Weapons");
    // The object stays inactive while it is built, so a test can still set PlayerEquip or the
    // store before activating it and running the frame in which the manager sets itself up.
    weapons.SetActive(false);
    auto& manager = weapons.AddComponent<framework::WeaponManager>();
    manager.KeyboardSwitching = false;
    // Carried ids run from 0 to the catalogue's count minus one, which lets a test use a large id
    // such as 42 as one that no weapon here has.
    for (int id = 0; id < framework::GameSettings::Of(*e).WeaponCount(); ++id) {
      engine::SceneObject& w = weapons.CreateChild("FP " + std::to_string(id));
      w.AddComponent<IdWeapon>().id = id;
    }
    return manager;
  }
};

TEST_F(LoadoutSpawnTest, SetUpClassesFillsRecordsAndTheEquippedListGrenadeBeforeKnife) {
  auto store = DefaultStore();
  framework::WeaponManager& manager = BuildManager();
  store->SetPrimaryRecon(5);
  store->SetSecundaryRecon(1);
  store->SetKnifeRecon(2);
  store->SetGrenadeRecon(3);
  store->SetPrimaryEnginner(4);
  // SetUpClasses picks the equipped class from PlayerClasses, not from the store: the store's own
  // m_Class is still Assault here, yet Recon's weapons are equipped.
  framework::PlayerClasses::Of(*e).CurrentClass = Recon;
  store->SetUpClasses(manager);
  // The equipped list runs primary, secondary, grenade, knife, so knife 2 and grenade 3 end up as
  // {5, 1, 3, 2}. The record holds the same ids by name, with the grenade in `special`.
  EXPECT_EQ(manager.PlayerEquip, (std::vector<int>{5, 1, 3, 2}));
  const framework::ClassLoadout& recon = manager.Loadouts[static_cast<int>(Recon)];
  EXPECT_EQ(std::vector<int>({recon.primary, recon.secondary, recon.knife, recon.special}),
            (std::vector<int>{5, 1, 2, 3}));
  EXPECT_EQ(manager.Loadouts[static_cast<int>(Engineer)].primary, 4);

  // A class outside the four fills the records and leaves the equipped list alone.
  store->SetPrimaryRecon(6);
  framework::PlayerClasses::Of(*e).CurrentClass = static_cast<PlayerClass>(8);
  store->SetUpClasses(manager);
  EXPECT_EQ(manager.Loadouts[static_cast<int>(Recon)].primary, 6);
  EXPECT_EQ(manager.PlayerEquip, (std::vector<int>{5, 1, 3, 2}));
}

TEST_F(LoadoutSpawnTest, WeaponManagerSpawnsWithTheChosenClassesWeapons) {
  e->Preferences().SetInt("ClassID", 3);  // Recon
  e->Preferences().SetInt("PrimaryIDRecon", 4);
  e->Preferences().SetInt("GrenadeIDRecon", 6);
  e->Preferences().SetInt("KnifeIDRecon", 5);
  // The keys are stored before the store exists, because it reads them when it loads and is then
  // held for the run.
  qv_ClassManager::Install(*e);
  framework::WeaponManager& manager = BuildManager();
  manager.PlayerEquip = {0, 1, 5, 6};  // what the scene says is replaced
  manager.GetObject().SetActive(true);
  ASSERT_TRUE(e->RunFrame(kFrame));
  EXPECT_EQ(framework::PlayerClasses::Of(*e).CurrentClass, Recon);
  // Secondary 1 has no stored key and comes from the game's asset. Stored knife 5 and grenade 6
  // appear in equip order, grenade first.
  EXPECT_EQ(manager.PlayerEquip, (std::vector<int>{4, 1, 6, 5}));
  ASSERT_NE(manager.CurrentWeapon(), nullptr);
  EXPECT_EQ(manager.GetCurrentGunID(), 4);
  EXPECT_EQ(manager.WeaponInSlot(2)->WeaponId(), 6);

  // An id the manager does not carry leaves that entry without a weapon.
  qv_ClassManager::Instance(*e)->SetKnifeRecon(42);
  framework::WeaponManager& second = BuildManager();
  second.GetObject().SetActive(true);
  ASSERT_TRUE(e->RunFrame(kFrame));
  EXPECT_EQ(second.PlayerEquip[3], 42);
  EXPECT_EQ(second.WeaponInSlot(3), nullptr);
  EXPECT_NE(second.WeaponInSlot(0), nullptr);
}

TEST_F(LoadoutSpawnTest, WithoutAStoreTheSceneLoadoutStays) {
  framework::WeaponManager& manager = BuildManager();
  manager.PlayerEquip = {0, 1, 5, 6};
  manager.GetObject().SetActive(true);
  ASSERT_TRUE(e->RunFrame(kFrame));
  EXPECT_EQ(manager.PlayerEquip, (std::vector<int>{0, 1, 5, 6}));
}

TEST_F(LoadoutSpawnTest, RoomMenuTakesTheSavedClassThenTheStoresChoice) {
  struct Case {
    bool store;
    PlayerClass expected;
  };
  // Saved class Support; the store chose Engineer ("ClassID" 1).
  for (const Case& c : {Case{false, Support}, Case{true, Engineer}}) {
    SCOPED_TRACE(c.store);
    // A new Engine per round drops the installed store and the previous room menu, so the round
    // without a store really has none. There "ClassID" is ignored and the saved class Support
    // stands.
    Restart();
    PlayerProperties::SavePlayerClass(*e, Support);
    e->Preferences().SetInt("ClassID", 1);
    if (c.store) qv_ClassManager::Install(*e);
    e->CreateObject("Room menu").AddComponent<framework::RoomMenu>();
    ASSERT_TRUE(e->RunFrame(kFrame));
    EXPECT_EQ(framework::PlayerClasses::Of(*e).CurrentClass, c.expected);
  }
}

TEST_F(LoadoutSpawnTest, HudClassChangeSetsMenuSavedClassAndStoreButNoStoreKeys) {
  qv_ClassManager::Install(*e);
  auto& hud = e->CreateObject("HUD").AddComponent<framework::HudReferences>();
  // Stored after Install so that a write by ChangeClass would show: Recon would turn this 0 into
  // 3.
  e->Preferences().SetInt("ClassID", 0);
  hud.ChangeClass(Recon);
  EXPECT_EQ(framework::PlayerClasses::Of(*e).CurrentClass, Recon);
  // The fallback passed in is Assault, so Recon can only come from the saved value.
  EXPECT_EQ(PlayerProperties::GetSavePlayerClass(*e, Assault), Recon);
  EXPECT_EQ(qv_ClassManager::Instance(*e)->m_Class, Recon);
  EXPECT_EQ(e->Preferences().GetInt("ClassID"), 0);
  for (PlayerClass pc : kStoreClassOrder)
    for (int slot = 0; slot < kLoadoutSlots; ++slot) EXPECT_FALSE(e->Preferences().HasKey(SlotKey(pc, slot)));
  // The chosen class reaches the next spawn.
  framework::WeaponManager& manager = BuildManager();
  manager.GetObject().SetActive(true);
  ASSERT_TRUE(e->RunFrame(kFrame));
  EXPECT_EQ(manager.GetCurrentGunID(), 4) << "Recon's primary, the sniper rifle";
}

}  // namespace
