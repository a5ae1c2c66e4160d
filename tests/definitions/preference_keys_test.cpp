// Preference key forms, on/off values, and the prefs loader on a settings switch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "game/definitions/definitions_types.hpp"
#include "game/definitions/prefs_loader.hpp"
#include "platform/framework/content/document.hpp"
#include "game/definitions/properties_keys.hpp"
#include "platform/engine/engine.hpp"
#include "platform/ui/selectable.hpp"

namespace {

// Checks how preference keys are put together and how on/off values pass between the preferences
// and a settings switch. The company and product given here become the first two parts of a unique
// key, so the loader tests expect "FieldOps.FieldOps." before their own key. Make builds a switch
// whose loader reads the stored value on activation, which is why tests write the preference
// before calling it. The last test takes the same path from a scene file instead of from code.
engine::EngineConfig TestConfig(const std::string& company = "FieldOps",
                                const std::string& product = "FieldOps") {
  engine::EngineConfig config;
  config.app.companyName = company;
  config.app.productName = product;
  config.preferencesFolder = ::testing::TempDir() + "/defs-keys-" + std::to_string(::getpid()) +
                             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return config;
}

class PreferenceKeys : public ::testing::Test {
 protected:
  // Missing-key cases need an empty store, and the folder may still hold values from an earlier
  // run with the same process ID.
  void SetUp() override { engine.Preferences().DeleteAll(); }
  engine::Engine engine{TestConfig()};
};

TEST_F(PreferenceKeys, CoinKeyBaseFollowsTheStoredUserName) {
  // Without a user name the key keeps its leading dot, since the empty name is still joined to the
  // rest.
  EXPECT_EQ(PropertiesKeys::UserCoins(engine), ".fs.coins") << "nothing stored";
  engine.Preferences().SetString("fs.game.username", "ace");
  EXPECT_EQ(PropertiesKeys::UserCoins(engine), "ace.fs.coins");
}

TEST_F(PreferenceKeys, UniqueKeyJoinsCompanyProductAndKey) {
  EXPECT_EQ(PropertiesKeys::GetUniqueKey(engine, "bloom"), "FieldOps.FieldOps.bloom");
  // A second engine with other names shows that the prefix comes from the configuration and is not
  // fixed.
  engine::Engine other(TestConfig("Acme", "Ops"));
  EXPECT_EQ(PropertiesKeys::GetUniqueKey(other, "motionB"), "Acme.Ops.motionB");
}

TEST_F(PreferenceKeys, BoolPrefsAreTrueExactlyForOne) {
  EXPECT_TRUE(PropertiesKeys::GetBoolPrefs(engine, "k", true)) << "missing, default on";
  EXPECT_FALSE(PropertiesKeys::GetBoolPrefs(engine, "k", false)) << "missing, default off";
  // With a number stored the default no longer counts: 2 and -1 read as off even when the default
  // is on.
  const std::pair<int, bool> cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& [stored, expected] : cases) {
    engine.Preferences().SetInt("k", stored);
    EXPECT_EQ(PropertiesKeys::GetBoolPrefs(engine, "k", true), expected) << stored;
    EXPECT_EQ(PropertiesKeys::GetBoolPrefs(engine, "k", false), expected) << stored;
  }
  PropertiesKeys::SetBoolPrefs(engine, "k", true);
  EXPECT_EQ(engine.Preferences().GetInt("k", -7), 1);
  PropertiesKeys::SetBoolPrefs(engine, "k", false);
  EXPECT_EQ(engine.Preferences().GetInt("k", -7), 0);
}

class PrefsLoaderTest : public PreferenceKeys {
 protected:
  struct Switch {
    ui::Toggle* toggle;
    qv_PrefsLoader* loader;
  };
  // A settings switch built inactive so the loader's fields are set before its creation runs.
  Switch Make(const std::string& key, bool defaultBool = true, bool toggleStartsOn = false,
              qv_PrefsLoader::ApplyType type = qv_PrefsLoader::ApplyType::Toogle) {
    engine::SceneObject& object = engine.CreateObject("switch-" + key);
    object.SetActive(false);
    auto& toggle = object.AddComponent<ui::Toggle>();
    // Sets the starting position without raising onValueChanged; the loader may overrule it once
    // the object is activated.
    toggle.SetIsOnWithoutNotify(toggleStartsOn);
    auto& loader = object.AddComponent<qv_PrefsLoader>();
    loader.PrefsKey = key;
    loader.DefaultBool = defaultBool;
    loader.m_Type = type;
    object.SetActive(true);
    return {&toggle, &loader};
  }
};

TEST_F(PrefsLoaderTest, CreationPutsTheStoredValueOnTheSwitch) {
  engine.Preferences().SetInt("FieldOps.FieldOps.bloom", 0);
  engine.Preferences().SetInt("FieldOps.FieldOps.chroAb", 1);
  struct Case {
    const char* key;
    bool defaultBool;
    bool toggleStartsOn;
    bool expectedOn;
  };
  // In each row the switch starts opposite to the expected result, so a loader that did nothing
  // would fail all four.
  const Case cases[] = {
      {"bloom", true, true, false},     // stored 0
      {"chroAb", false, false, true},   // stored 1
      {"antiAli", true, false, true},   // never written: the default
      {"motionB", false, true, false},  // never written: the default
  };
  for (const Case& c : cases) {
    Switch s = Make(c.key, c.defaultBool, c.toggleStartsOn);
    EXPECT_EQ(s.loader->GetFullKey(), std::string("FieldOps.FieldOps.") + c.key);
    EXPECT_EQ(s.toggle->IsOn(), c.expectedOn) << c.key;
  }
}

TEST_F(PrefsLoaderTest, WithoutKeyOrForTextNothingIsLoaded) {
  // This is the full key an empty PrefsKey would produce. The 0 stored there would turn the switch
  // off if the loader read it.
  engine.Preferences().SetInt("FieldOps.FieldOps.", 0);
  Switch noKey = Make("", true, true);
  EXPECT_TRUE(noKey.toggle->IsOn());
  engine.Preferences().SetInt("FieldOps.FieldOps.ambOclu", 0);
  // The stored 0 must not reach a loader of type Text, either on creation or through the explicit
  // LoadPrefs call below.
  Switch text = Make("ambOclu", true, true, qv_PrefsLoader::ApplyType::Text);
  EXPECT_TRUE(text.toggle->IsOn());
  text.loader->LoadPrefs();
  EXPECT_TRUE(text.toggle->IsOn());
}

TEST_F(PrefsLoaderTest, SetStoresUnderTheFullKeyAndTheSwitchCanDriveIt) {
  Switch s = Make("ambOclu");
  s.toggle->onValueChanged.AddListener([&](bool v) { s.loader->Set(v); });
  // Nothing is stored yet, so the default has turned the switch on. Setting it to off is therefore
  // a real change and reaches the listener.
  s.toggle->SetIsOn(false);
  EXPECT_EQ(engine.Preferences().GetInt("FieldOps.FieldOps.ambOclu", -7), 0);
  s.loader->Set(true);
  EXPECT_EQ(engine.Preferences().GetInt("FieldOps.FieldOps.ambOclu", -7), 1);
  // With a notification the listener would store 0 over the 1 just written, and LoadPrefs would
  // then have nothing to restore.
  s.toggle->SetIsOnWithoutNotify(false);
  s.loader->LoadPrefs();
  EXPECT_TRUE(s.toggle->IsOn());
}

TEST_F(PrefsLoaderTest, MissingSwitchIsReportedNotFatal) {
  engine::SceneObject& object = engine.CreateObject("bare");
  object.SetActive(false);
  // The object gets no Toggle, and the key is set before activation because the warning quotes it.
  object.AddComponent<qv_PrefsLoader>().PrefsKey = "bloom";
  object.SetActive(true);
  EXPECT_TRUE(engine.Log().Contains(core::LogLevel::Warning,
                                    "qv_PrefsLoader on 'bare' has no Toggle to show 'bloom'."));
}

TEST_F(PrefsLoaderTest, SceneFileSetsTheFieldsBeforeTheSwitchIsLoaded) {
  auto& registry = content::ComponentRegistry::Of(engine);
  // The document names both component types, so they must be registered before it is loaded.
  RegisterDefinitionsTypes(registry);
  registry.Register<ui::Toggle>("Toggle");
  // The stored 1 contradicts the file's DefaultBool of false, so a switch that ends up on shows
  // the key was in place when the loader ran.
  engine.Preferences().SetInt("FieldOps.FieldOps.motionB", 1);
  const std::string file = ::testing::TempDir() + "/defs-switch-" + std::to_string(::getpid()) + ".json";
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before LoadDocument opens it. The quotes around the type are split between the two raw
  // strings.
  auto write = [&](const char* type) {
    std::ofstream(file) << R"({"objects": [{"name": "MotionBlur", "components": [
        {"type": "Toggle"},
        {"type": "qv_PrefsLoader", "PrefsKey": "motionB", "DefaultBool": false, "m_Type": ")"
                        << type << R"("}]}]})";
  };
  write("Toogle");
  ASSERT_TRUE(content::LoadDocument(engine, file));
  engine::SceneObject* object = engine.Find("MotionBlur");
  ASSERT_NE(object, nullptr);
  const auto* loader = object->GetComponent<qv_PrefsLoader>();
  EXPECT_EQ(loader->PrefsKey, "motionB");
  EXPECT_FALSE(loader->DefaultBool);
  EXPECT_TRUE(object->GetComponent<ui::Toggle>()->IsOn());
  // The enumeration is read by its member names.
  write("Toggle");
  // "Toogle" is the member's actual spelling, so the usual spelling makes the whole load fail.
  EXPECT_FALSE(content::LoadDocument(engine, file));
  EXPECT_TRUE(engine.Log().ContainsFragment("field 'm_Type': expected one of Toogle or Text"));
}

}  // namespace
