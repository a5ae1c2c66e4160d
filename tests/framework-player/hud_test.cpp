// The crosshair, the HUD references, the chat room and the player settings' cameras.
#include <gtest/gtest.h>

#include "platform/engine/camera.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/chat_room.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/ui/graphic.hpp"

namespace framework {
namespace {

using engine::KeyCode;
// With this step, 10 frames make 0.2 s and 40 make 0.8 s; the frame counts in the timed tests are
// chosen from it, so changing it moves their expected values.
constexpr float kFrame = 0.02f;

// Two engines live side by side so that a cache shared by the whole process would fail: the
// crosshair made in a must not be returned for b.
TEST(Crosshair, InstanceIsCachedPerEngineAndFoundAnewAfterDestruction) {
  engine::Engine a;
  engine::Engine b;
  EXPECT_EQ(Crosshair::Instance(a), nullptr);
  Crosshair& first = a.CreateObject("crosshair").AddComponent<Crosshair>();
  EXPECT_EQ(Crosshair::Instance(a), &first);
  EXPECT_EQ(Crosshair::Instance(b), nullptr);
  a.Destroy(first.GetObject());
  // A frame is run before the lookup is repeated; what Instance returns between Destroy and that
  // frame is left open here.
  a.RunFrame(kFrame);
  EXPECT_EQ(Crosshair::Instance(a), nullptr);
  // The null answer just given must not stick: a crosshair added later to the same engine has to
  // be found.
  Crosshair& second = a.CreateObject("crosshair 2").AddComponent<Crosshair>();
  EXPECT_EQ(Crosshair::Instance(a), &second);
}

// The size moves in a straight line at RecoverSpeed towards AimSize while aiming and towards
// NormalSize otherwise, and each shot adds FireKick on top.
TEST(Crosshair, SizeEasesToAimAndBackAndWidensOnEachShot) {
  engine::Engine e;
  Crosshair& c = e.CreateObject("crosshair").AddComponent<Crosshair>();
  c.NormalSize = 40.0f;
  c.AimSize = 10.0f;
  c.FireKick = 12.0f;
  c.RecoverSpeed = 60.0f;  // 1.2 per 0.02 s frame
  EXPECT_TRUE(c.Visible());
  c.OnAim(true);
  // Aiming hides the crosshair at once, before a frame has run, although its size still has 30
  // units to travel.
  EXPECT_FALSE(c.Visible());
  // Ten steps of 1.2 take 12 off the normal 40, leaving 28.
  e.RunFrames(10, kFrame);
  EXPECT_NEAR(c.CurrentSize(), 40.0f - 12.0f, 1e-3f);
  // The remaining 18 units need 15 frames and 30 are run, so the exact match shows that the size
  // stops at its target instead of passing it.
  e.RunFrames(30, kFrame);
  EXPECT_FLOAT_EQ(c.CurrentSize(), 10.0f);
  c.OnAim(false);
  e.RunFrames(40, kFrame);
  EXPECT_FLOAT_EQ(c.CurrentSize(), 40.0f);

  // Kicks add up when no frame lies between them: 40 + 12 + 12 = 64.
  c.OnFire();
  c.OnFire();
  EXPECT_EQ(c.FireReactions(), 2);
  EXPECT_FLOAT_EQ(c.CurrentSize(), 64.0f);
  // Five frames recover 6 of the 24 units, 64 to 58. The other 18 need 15 frames, so the 20 run
  // next end exactly on the normal size.
  e.RunFrames(5, kFrame);
  EXPECT_NEAR(c.CurrentSize(), 58.0f, 1e-3f);
  e.RunFrames(20, kFrame);
  EXPECT_FLOAT_EQ(c.CurrentSize(), 40.0f);
}

TEST(Crosshair, StyleBlockAndCrouchFlags) {
  engine::Engine e;
  Crosshair& c = e.CreateObject("crosshair").AddComponent<Crosshair>();
  for (int style : {0, 1, 2, 3}) {
    c.Change(style);
    EXPECT_EQ(c.Style(), style);
  }
  // No aiming takes place in this test, so the block alone decides visibility, and both changes
  // show without a frame.
  c.Block(true);
  EXPECT_TRUE(c.IsBlocked());
  EXPECT_FALSE(c.Visible());
  c.Block(false);
  EXPECT_TRUE(c.Visible());
  c.OnCrouch(true);
  EXPECT_TRUE(c.isCrouch);
}

// An engine with one HUD on it. The pointers don't own anything: they refer to components held by
// e and are good only while e and those objects exist.
struct HudScene {
  engine::Engine e;
  HudReferences* hud = nullptr;
  ui::Text* name = nullptr;
  ui::Text* ammo = nullptr;
  ui::Text* notifier = nullptr;
  ui::Text* fireType = nullptr;
  explicit HudScene(bool linked) {
    engine::SceneObject& root = e.CreateObject("hud");
    hud = &root.AddComponent<HudReferences>();
    // Without links the four text pointers stay null, so a test must check its flag before reading
    // through them.
    if (!linked) return;
    name = &root.CreateChild("name").AddComponent<ui::Text>();
    ammo = &root.CreateChild("ammo").AddComponent<ui::Text>();
    notifier = &root.CreateChild("notifier").AddComponent<ui::Text>();
    fireType = &root.CreateChild("fire type").AddComponent<ui::Text>();
    hud->WeaponNameText = name;
    hud->AmmoText = ammo;
    hud->LeftNotifierText = notifier;
    hud->FireTypeText = fireType;
  }
};

// The same calls run with and without linked texts, since the stored values and the update count
// must not depend on there being anything to draw on.
TEST(HudReferences, WeaponDisplayWritesTheLinkedTextsAndKeepsTheValues) {
  for (bool linked : {true, false}) {
    SCOPED_TRACE(linked);
    HudScene s(linked);
    EXPECT_EQ(HudReferences::Instance(s.e), s.hud);
    s.hud->ShowWeapon("Rifle", 30, 90);
    // Zero rounds are a value to show, not a reason to skip the update: the text must read "0 / 0"
    // and the Rifle's 30 and 90 must be gone.
    s.hud->ShowWeapon("Pistol", 0, 0);
    EXPECT_EQ(s.hud->WeaponName(), "Pistol");
    EXPECT_EQ(s.hud->Magazine(), 0);
    EXPECT_EQ(s.hud->Reserve(), 0);
    EXPECT_EQ(s.hud->WeaponDisplayUpdates(), 2);
    // The text pointers are null in this round.
    if (!linked) continue;
    EXPECT_EQ(s.name->text, "Pistol");
    EXPECT_EQ(s.ammo->text, "0 / 0");
    s.hud->ShowWeapon("Rifle", 27, 120);
    EXPECT_EQ(s.ammo->text, "27 / 120");
  }
}

TEST(HudReferences, LeftNotifierClearsAfterItsDurationAndANewLineRestartsIt) {
  HudScene s(true);
  s.hud->LeftNotifierDuration = 1.0f;
  s.hud->ShowLeftNotifier("Picked up Rifle");
  EXPECT_EQ(s.notifier->text, "Picked up Rifle");
  s.e.RunFrames(40, kFrame);  // 0.8 s
  EXPECT_EQ(s.hud->LeftNotifier(), "Picked up Rifle");
  // The second line comes 0.8 s into the first one's 1.0 s. If the timer were not restarted, it
  // would be wiped 0.2 s later, well before the check that follows the next 40 frames.
  s.hud->ShowLeftNotifier("Picked up Pistol");
  s.e.RunFrames(40, kFrame);  // 0.8 s after the second line
  EXPECT_EQ(s.notifier->text, "Picked up Pistol");
  // These frames bring the second line to 1.1 s, past its duration; both the stored line and the
  // linked text must then be empty.
  s.e.RunFrames(15, kFrame);
  EXPECT_EQ(s.hud->LeftNotifier(), "");
  EXPECT_EQ(s.notifier->text, "");
  // Two lines were shown; clearing adds nothing to the count.
  EXPECT_EQ(s.hud->LeftNotifierCount(), 2);
}

class ChatTest : public ::testing::Test {
 protected:
  // The body runs after all members are initialised, so e is ready here although it is declared
  // further down.
  ChatTest() { chat = &e.CreateObject("chat").AddComponent<ChatRoom>(); }
  // Press and release each get a frame of their own, so tapping the same key twice gives two
  // separate presses, not one long hold.
  void Tap(KeyCode key) {
    e.Input().PressKey(key);
    e.RunFrame(kFrame);
    e.Input().ReleaseKey(key);
    e.RunFrame(kFrame);
  }
  bool Flag() { return GameSettings::Of(e).isChatOpen; }
  engine::Engine e;
  ChatRoom* chat = nullptr;
};

TEST_F(ChatTest, KeysOpenAndCloseTheInputAndTheFlagFollows) {
  struct Step {
    KeyCode key;
    bool open;
  };
  // Each step starts from the state the one before left. The second T finds the input open and
  // must not toggle it shut; the last Escape and Return find it closed and must not open it.
  const Step steps[] = {{KeyCode::A, false},      {KeyCode::T, true},      {KeyCode::T, true},
                        {KeyCode::Return, false}, {KeyCode::Y, true},      {KeyCode::Escape, false},
                        {KeyCode::Escape, false}, {KeyCode::Return, false}};
  for (const Step& s : steps) {
    Tap(s.key);
    EXPECT_EQ(chat->IsOpen(), s.open) << static_cast<int>(s.key);
    EXPECT_EQ(Flag(), s.open) << static_cast<int>(s.key);
  }
  EXPECT_EQ(ChatRoom::Instance(e), chat);
}

// OpenWithKeys gates only the keyboard path. The direct calls still work, and the flag follows
// them without a frame.
TEST_F(ChatTest, KeysCanBeSwitchedOffAndCodeStillOpens) {
  chat->OpenWithKeys = false;
  Tap(KeyCode::T);
  EXPECT_FALSE(Flag());
  chat->OpenInput();
  EXPECT_TRUE(Flag());
  chat->CloseInput();
  EXPECT_FALSE(Flag());
}

TEST_F(ChatTest, DisablingClosesAndADisabledChatStaysClosed) {
  chat->OpenInput();
  ASSERT_TRUE(Flag());
  // Disabling closes the input right away, so the shared flag cannot stay set by a chat that no
  // longer handles keys.
  chat->SetEnabled(false);
  EXPECT_FALSE(chat->IsOpen());
  EXPECT_FALSE(Flag());
  // While disabled, neither the direct call nor the key may set the flag again.
  chat->OpenInput();
  EXPECT_FALSE(Flag());
  Tap(KeyCode::T);
  EXPECT_FALSE(Flag());
}

TEST_F(ChatTest, KeepsTheLastLines) {
  chat->MaxLines = 3;
  // Five lines go into room for three, so the oldest two, a and b, drop out and the rest keep
  // their order.
  for (const char* line : {"a", "b", "c", "d", "e"}) chat->AddLine(line);
  EXPECT_EQ(chat->Lines(), (std::vector<std::string>{"c", "d", "e"}));
}

TEST(PlayerSettings, WeaponCameraIsTheCameraOnThePlayerCamerasFirstChild) {
  engine::Engine e;
  engine::SceneObject& root = e.CreateObject("player");
  auto& settings = root.AddComponent<PlayerSettings>();
  // With no camera set at all the answer is null, so callers have to check it.
  EXPECT_EQ(settings.GetWeaponCamera(), nullptr);
  engine::SceneObject& view = root.CreateChild("camera");
  auto& playerCamera = view.AddComponent<engine::Camera>();
  settings.PlayerCamera = &playerCamera;
  EXPECT_EQ(settings.GetWeaponCamera(), nullptr);  // no child yet
  auto& weaponCamera = view.CreateChild("weapon camera").AddComponent<engine::Camera>();
  // A second child with a camera makes the choice visible: the first child's camera must be
  // returned, not the last one added.
  view.CreateChild("other").AddComponent<engine::Camera>();
  EXPECT_EQ(settings.GetPlayerCamera(), &playerCamera);
  EXPECT_EQ(settings.GetWeaponCamera(), &weaponCamera);
  // One set in the scene wins.
  auto& chosen = root.CreateChild("chosen").AddComponent<engine::Camera>();
  settings.WeaponCamera = &chosen;
  EXPECT_EQ(settings.GetWeaponCamera(), &chosen);
}

TEST(PlayerSettings, ACopyFromATemplateUsesItsOwnCameras) {
  engine::Engine e;
  engine::SceneObject& original = e.Templates().Create("Player");
  auto& settings = original.AddComponent<PlayerSettings>();
  engine::SceneObject& view = original.CreateChild("camera");
  // WeaponCamera is left unset, so the copy has to derive it from its own PlayerCamera. If that
  // pointer still led to the template, both checks at the end would fail.
  settings.PlayerCamera = &view.AddComponent<engine::Camera>();
  view.CreateChild("weapon camera").AddComponent<engine::Camera>();
  engine::SceneObject& copy = e.Instantiate(original);
  auto* copied = copy.GetComponent<PlayerSettings>();
  ASSERT_NE(copied, nullptr);
  engine::Transform* copyView = copy.GetTransform().Find("camera");
  ASSERT_NE(copyView, nullptr);
  EXPECT_EQ(copied->GetPlayerCamera(), copyView->GetObject().GetComponent<engine::Camera>());
  EXPECT_EQ(copied->GetWeaponCamera(),
            copyView->Find("weapon camera")->GetObject().GetComponent<engine::Camera>());
}

}  // namespace
}  // namespace framework
