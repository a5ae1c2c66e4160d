// The scope set-up and scope view: the vignette drifting against look movement, the scope view
// following aiming, the overlay drawn through the interface event, the set-up following the
// vignette across a switch of integration, and the drift read back from the GL image in both
// integrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/scope/scope_pro_setup.hpp"
#include "game/scope/scope_pro_weapon.hpp"
#include "game/weapons/gun.hpp"
#include "tests/scope/scope_test_support.hpp"

using Integration = ScopeCommandBuffer::Integration;
using render_test::Luma;

namespace {

// Builds a scoped rifle in code, steps the engine in frames of 0.02 s with chosen look input and
// aiming, and compares the result with values worked out by hand. The same rig template sits on a
// null renderer, where the tests read fields and draw records, or on a GL one, where they read
// pixels. The weapon wakes in the rig's constructor, so a test changes settings on a live weapon
// and then runs frames to let them take effect.
constexpr float kFrame = 0.02f;

// A sniper rifle under the player camera with a scope set-up: the scope's normal and
// render-texture meshes and a render camera with the vignette, drawing into a texture.
template <typename Base>
struct ScopeWeaponRig : Base {
  // These point at objects held by the base's engine. Without withGun `gun` stays null; without
  // withSetup the set-up, render camera, vignette and both meshes stay null.
  render::Camera* playerCamera = nullptr;
  qv_Gun* gun = nullptr;
  qv_ScopeProWeapon* weapon = nullptr;
  qv_ScopeProSetup* setup = nullptr;
  render::Camera* renderCamera = nullptr;
  // The component made by the constructor. A switch of integration replaces it, so use
  // LiveVignette() after one.
  ScopeCommandBuffer* vignette = nullptr;
  engine::SceneObject* normalMesh = nullptr;
  engine::SceneObject* rtMesh = nullptr;
  engine::SceneObject* weaponObject = nullptr;
  // Kept here so that OverlayDraws can tell the overlay from other quads by this texture's
  // address.
  std::shared_ptr<render::Texture2D> overlay = render::Texture2D::Solid(core::Color(1.0f));

  // `size` is both the width and the height of the render camera's texture.
  struct Options {
    bool withSetup = true;
    bool withGun = true;
    int size = 64;
  };

  // Arguments after the options go to the base: ({.size = 64}, 64, 64) gives a 64x64 render
  // texture and a 64x64 screen.
  template <typename... Args>
  explicit ScopeWeaponRig(Options o, Args&&... args) : Base(std::forward<Args>(args)...) {
    engine::Engine& e = this->engine;
    auto& camObj = e.CreateObject("Player Camera");
    playerCamera = &camObj.AddComponent<render::Camera>();
    playerCamera->fieldOfView = 65.0f;
    weaponObject = &e.CreateObject("Sniper Rifle");
    weaponObject->SetActive(false);  // wakes once the whole weapon is built, as from a scene
    weaponObject->GetTransform().SetParent(&camObj.GetTransform());
    if (o.withGun) {
      gun = &weaponObject->AddComponent<qv_Gun>();
      // Far from the player camera's 65, so a test can tell where the aiming field of view went.
      gun->AimFog = 20.0f;
    }
    if (o.withSetup) {
      auto& scope = e.CreateObject("Scope");
      // Parented before its component is added, so the component waits under the inactive weapon
      // instead of waking before its fields are set.
      scope.GetTransform().SetParent(&weaponObject->GetTransform());
      setup = &scope.AddComponent<qv_ScopeProSetup>();
      normalMesh = &e.CreateObject("Normal Mesh");
      normalMesh->GetTransform().SetParent(&scope.GetTransform());
      rtMesh = &e.CreateObject("RT Mesh");
      rtMesh->GetTransform().SetParent(&scope.GetTransform());
      auto& rc = e.CreateObject("Render Camera");
      rc.GetTransform().SetParent(&scope.GetTransform());
      renderCamera = &rc.AddComponent<render::Camera>();
      renderCamera->targetTexture = std::make_shared<render::RenderTexture>(o.size, o.size);
      vignette = &rc.AddComponent<ScopeCommandBuffer>();
      setup->ScopeEffect = vignette;
      setup->RenderCamera = renderCamera;
      setup->NormalScopeMesh = normalMesh;
      setup->RTScopeMesh = rtMesh;
      setup->VignetteTexture = overlay;
    }
    weapon = &weaponObject->AddComponent<qv_ScopeProWeapon>();
    // The references above must be set by now: on waking, the weapon finds its gun and set-up and
    // passes the field of view on.
    weaponObject->SetActive(true);
  }

  // The look is per frame: the same mouse delta is fed in before each of the n frames, and a call
  // without it means the look has stopped.
  void Frames(int n, float lookX = 0.0f, float lookY = 0.0f) {
    for (int i = 0; i < n; ++i) {
      this->engine.Input().AddMouseDelta(lookX, lookY);
      this->engine.RunFrame(kFrame);
    }
  }
  // The live vignette on the render camera (after a switch of integration, the new one).
  ScopeCommandBuffer* LiveVignette() const {
    // Just after a switch the object can still list the old component, so those marked for destroy
    // are skipped.
    for (ScopeCommandBuffer* v : renderCamera->GetObject().template GetComponents<ScopeCommandBuffer>())
      if (!v->IsMarkedForDestroy()) return v;
    return nullptr;
  }
};

using NullScopeRig = ScopeWeaponRig<render_test::NullRig>;
using GlScopeWeaponRig = ScopeWeaponRig<render_test::GlRig>;

// The overlay's draws this frame: quads into the screen with the set-up's texture.
std::vector<const render::DrawRecord*> OverlayDraws(const NullScopeRig& rig) {
  // The pointers reach into the backend's own records, so use them before running another frame.
  std::vector<const render::DrawRecord*> out;
  for (const auto& r : rig.backend->Records())
    if (r.kind == render::DrawRecord::Kind::Quad && r.target == &rig.system->Screen() &&
        r.source == rig.overlay.get())
      out.push_back(&r);
  return out;
}

}  // namespace

TEST(ScopeSetup, VignetteDriftFollowsLookMovement) {
  // One frame's step is (frame time x smoothing) = 0.14 of the way to -(look x amount).
  struct Case {
    const char* what;
    float lookX, lookY;
    int frames;
    bool depthMovement;
    float amount;
    core::Vector2 expected;
  };
  // The expected centre is 0.5 - look x amount. For the small look, x is 0.5 + 0.2 x 0.9 = 0.68
  // and y is 0.5 + 0.1 x 0.9 = 0.59. After 200 frames the part still missing, 0.86^200, is far
  // below the tolerance.
  const Case cases[] = {
      {"no look input settles in the middle", 0.0f, 0.0f, 200, true, 0.9f, {0.5f, 0.5f}},
      {"steady look right", 1.0f, 0.0f, 200, true, 0.9f, {-0.4f, 0.5f}},
      {"steady look up", 0.0f, 1.0f, 200, true, 0.9f, {0.5f, -0.4f}},
      {"small look left and down", -0.2f, -0.1f, 200, true, 0.9f, {0.68f, 0.59f}},
      {"one frame of look right", 1.0f, 0.0f, 1, true, 0.9f, {0.5f - 0.9f * 0.14f, 0.5f}},
      {"amount scales the drift", 1.0f, 0.0f, 200, true, 0.5f, {0.0f, 0.5f}},
      {"drift off leaves the centre", 1.0f, 1.0f, 50, false, 0.9f, {0.3f, 0.7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, since drift builds up from frame to frame.
    NullScopeRig rig({});
    rig.setup->useDepthMovement = c.depthMovement;
    rig.setup->ScopeDepthMovementAmount = c.amount;
    // Starts off the middle, so that drift has to overwrite the centre and switched-off drift has
    // to leave it alone.
    rig.vignette->VignetteCenter = {0.3f, 0.7f};
    // The gun is not aimed: the drift runs even while the scope view is off.
    rig.Frames(c.frames, c.lookX, c.lookY);
    EXPECT_NEAR(rig.vignette->VignetteCenter.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(rig.vignette->VignetteCenter.y, c.expected.y, 1e-4f);
  }
}

TEST(ScopeSetup, DriftReturnsToTheMiddleWhenTheLookStops) {
  NullScopeRig rig({});
  rig.Frames(100, 1.0f, -1.0f);
  ASSERT_NEAR(rig.setup->horizontal, -0.9f, 1e-3f);
  ASSERT_NEAR(rig.setup->vertical, 0.9f, 1e-3f);
  // One still frame takes away 0.14 of the drift: 0.9 x 0.86 = 0.774 is left, which puts x at
  // -0.274.
  rig.Frames(1);
  // Part of the way back, not all of it.
  EXPECT_NEAR(rig.vignette->VignetteCenter.x, 0.5f - 0.9f * 0.86f, 1e-3f);
  rig.Frames(200);
  EXPECT_NEAR(rig.vignette->VignetteCenter.x, 0.5f, 1e-4f);
  EXPECT_NEAR(rig.vignette->VignetteCenter.y, 0.5f, 1e-4f);
}

TEST(ScopeSetup, CreationZoomsThroughTheScopeNotThePlayerCamera) {
  // No frame is run in this test, so what it checks comes from the weapon's waking alone.
  NullScopeRig rig({});
  EXPECT_FLOAT_EQ(rig.renderCamera->fieldOfView, 20.0f);
  EXPECT_TRUE(rig.gun->BlockAimFoV());
  EXPECT_EQ(rig.weapon->m_Gun.Get(), rig.gun);
  EXPECT_EQ(rig.weapon->ScopeSetup.Get(), rig.setup);
  EXPECT_FALSE(rig.engine.Log().Contains(core::LogLevel::Error, "Scope set up not found on this weapon."));
}

TEST(ScopeSetup, ScopeViewFollowsAiming) {
  NullScopeRig rig({});
  rig.Frames(1);
  // Off after the first frame, whatever the scene had active.
  EXPECT_TRUE(rig.normalMesh->ActiveSelf());
  EXPECT_FALSE(rig.rtMesh->ActiveSelf());
  EXPECT_FALSE(rig.renderCamera->GetObject().ActiveSelf());

  struct Step {
    bool aimed;
    bool viewOn;
  };
  // Aiming twice in a row shows that holding the aim does not toggle the view; the later steps
  // show that it can be entered and left again.
  for (const Step s : {Step{true, true}, Step{true, true}, Step{false, false}, Step{true, true}, Step{false, false}}) {
    SCOPED_TRACE(s.aimed);
    rig.gun->SetIsAimed(s.aimed);
    rig.Frames(1);
    EXPECT_EQ(rig.weapon->isAiming, s.viewOn);
    EXPECT_EQ(rig.renderCamera->GetObject().ActiveSelf(), s.viewOn);
    EXPECT_EQ(rig.rtMesh->ActiveSelf(), s.viewOn);
    EXPECT_EQ(rig.normalMesh->ActiveSelf(), !s.viewOn);
  }
  // The render camera renders only while the scope view is on.
  rig.gun->SetIsAimed(true);
  rig.Frames(1);
  EXPECT_TRUE(rig.vignette->isCommandBufferAlive);
  // The camera has been switched on and off several times by now; one buffer means none was left
  // behind or added twice.
  EXPECT_EQ(rig.renderCamera->CommandBufferCount(), 1);
}

TEST(ScopeSetup, PuttingTheWeaponAwayWhileAimingEndsTheScopeView) {
  NullScopeRig rig({});
  rig.gun->SetIsAimed(true);
  rig.Frames(3);
  ASSERT_TRUE(rig.renderCamera->GetObject().ActiveSelf());
  ASSERT_GT(rig.weapon->Alpha, 0.0f);
  // The aim is not released first, so going inactive must itself undo the scope view and clear the
  // alpha.
  rig.weaponObject->SetActive(false);
  rig.Frames(1);
  // ActiveSelf is the object's own flag and ignores inactive parents, so this shows the camera was
  // switched off itself.
  EXPECT_FALSE(rig.renderCamera->GetObject().ActiveSelf());
  EXPECT_TRUE(rig.normalMesh->ActiveSelf());
  EXPECT_FALSE(rig.weapon->isAiming);
  EXPECT_FLOAT_EQ(rig.weapon->Alpha, 0.0f);
  EXPECT_TRUE(OverlayDraws(rig).empty());
}

TEST(ScopeSetup, WeaponWithoutItsPartsLogsOnceAndDoesNothing) {
  struct Case {
    const char* what;
    bool withSetup, withGun;
  };
  for (const Case c : {Case{"no set-up", false, true}, Case{"no weapon", true, false}}) {
    SCOPED_TRACE(c.what);
    NullScopeRig rig({.withSetup = c.withSetup, .withGun = c.withGun});
    if (rig.gun) rig.gun->SetIsAimed(true);
    // Several frames, so that a message repeated per frame would be counted more than once.
    rig.Frames(5);
    std::size_t lines = 0;
    for (const auto& entry : rig.engine.Log().Entries())
      lines += entry.level == core::LogLevel::Error && entry.message == "Scope set up not found on this weapon.";
    EXPECT_EQ(lines, 1u);
    EXPECT_FALSE(rig.weapon->isAiming);
    EXPECT_FLOAT_EQ(rig.weapon->Alpha, 0.0f);
    if (rig.gun) {
      EXPECT_FALSE(rig.gun->BlockAimFoV());
    }
    if (rig.setup) {
      // Even without a gun to follow, the weapon switches the render camera off.
      EXPECT_FALSE(rig.renderCamera->GetObject().ActiveSelf());
    }
  }
}

TEST(ScopeOverlay, DrawnThreeTimesWithTheTextureAndTheAimingAlpha) {
  struct Case {
    core::Color uiColor;
    int aimedFrames;
    float alpha;
  };
  // Alpha after n frames of aiming: 1 - (1 - 0.16)^n.
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f, 0.0f}, 1, 0.16f},
      {{0.0f, 0.0f, 0.0f, 0.0f}, 2, 1.0f - 0.84f * 0.84f},
      {{0.2f, 0.1f, 0.05f, 0.9f}, 3, 1.0f - 0.84f * 0.84f * 0.84f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aimedFrames);
    NullScopeRig rig({});
    rig.weapon->UIColor = c.uiColor;
    // An unaimed frame first: Alpha is still 0 afterwards, so the counts below start from zero.
    rig.Frames(1);
    EXPECT_TRUE(OverlayDraws(rig).empty());  // not aiming: nothing over the screen
    // Whoever draws after the overlay draws in white again.
    core::Color after(0.0f);
    // `after` starts as zero, so finding white below also proves that this handler ran.
    core::Subscription later = rig.system->OnGui().Subscribe([&] { after = rig.system->guiColor; });
    rig.gun->SetIsAimed(true);
    rig.Frames(c.aimedFrames);
    // Each frame closes 0.16 of the gap to 1, giving 0.16, then 0.2944, then about 0.4073.
    EXPECT_NEAR(rig.weapon->Alpha, c.alpha, 1e-4f);
    const auto draws = OverlayDraws(rig);
    ASSERT_EQ(draws.size(), 3u);
    // The three draws share one material, so the colour read from the first stands for them all.
    for (const render::DrawRecord* d : draws) EXPECT_EQ(d->material, draws.front()->material);
    const core::Color drawn = draws.front()->material->GetColor("_Color");
    EXPECT_NEAR(drawn.r, c.uiColor.r, 1e-5f);
    EXPECT_NEAR(drawn.g, c.uiColor.g, 1e-5f);
    EXPECT_NEAR(drawn.b, c.uiColor.b, 1e-5f);
    // UIColor gives only red, green and blue. In the last case its alpha of 0.9 is replaced by the
    // weapon's 0.4073.
    EXPECT_NEAR(drawn.a, c.alpha, 1e-4f);
    EXPECT_EQ(after, core::Color(1.0f));
    // The handler holds references to locals of this loop, so it is let go before they end.
    later.Release();
  }
}

TEST(ScopeOverlay, FadesOutAfterAimingAndStopsDrawing) {
  NullScopeRig rig({});
  rig.gun->SetIsAimed(true);
  rig.Frames(60);
  ASSERT_GT(rig.weapon->Alpha, 0.99f);
  // Read back instead of assuming 1: 60 frames leave a gap of up to 0.84^60, about 0.00003.
  const float full = rig.weapon->Alpha;
  rig.gun->SetIsAimed(false);
  rig.Frames(1);
  EXPECT_NEAR(rig.weapon->Alpha, full * 0.84f, 1e-4f);
  EXPECT_EQ(OverlayDraws(rig).size(), 3u);  // still fading
  int frames = 1;
  // The limit of 1000 keeps a fade that never reaches zero from hanging the test.
  while (rig.weapon->Alpha > 0.0f && frames < 1000) {
    rig.Frames(1);
    ++frames;
  }
  EXPECT_FLOAT_EQ(rig.weapon->Alpha, 0.0f);
  // Multiplying by 0.84 alone would take a float hundreds of frames to reach zero, so this shows
  // that a small alpha is cut to zero.
  EXPECT_LT(frames, 100);
  rig.Frames(1);
  EXPECT_TRUE(OverlayDraws(rig).empty());
}

TEST(ScopeOverlay, WithoutATextureNothingCoversTheScreen) {
  NullScopeRig rig({});
  rig.setup->VignetteTexture = nullptr;
  rig.gun->SetIsAimed(true);
  rig.Frames(10);
  EXPECT_GT(rig.weapon->Alpha, 0.5f);
  // OverlayDraws looks for the rig's texture and would miss a quad drawn without it, so this looks
  // for the GUI material instead.
  for (const auto& r : rig.backend->Records())
    EXPECT_FALSE(r.kind == render::DrawRecord::Kind::Quad && r.target == &rig.system->Screen() &&
                 r.material && r.material->name == "GUI");
}

TEST(ScopeSetup, CopiesOfAScopedWeaponEachShowTheirOwnCamera) {
  NullScopeRig rig({});
  // The set-up and the lens hold the same material, and the copy starts with it too. Each set-up
  // must end up with its own, or the two cameras would overwrite each other's _MainTex.
  auto shared = std::make_shared<render::Material>(nullptr, "ScopeView");
  rig.setup->ScopeRTMaterial = shared;
  auto& lens = rig.rtMesh->AddComponent<render::MeshRenderer>();
  lens.mesh = render::Mesh::Plane();
  lens.materials = {shared};
  engine::SceneObject& copy = rig.engine.Instantiate(*rig.weaponObject);
  rig.Frames(1);
  auto* copySetup = copy.GetComponentInChildren<qv_ScopeProSetup>(true);
  auto* copyWeapon = copy.GetComponent<qv_ScopeProWeapon>();
  ASSERT_NE(copySetup, nullptr);
  ASSERT_NE(copyWeapon, nullptr);
  ASSERT_NE(copySetup, rig.setup);
  EXPECT_EQ(copyWeapon->ScopeSetup.Get(), copySetup);
  auto* copyCamera = dynamic_cast<render::Camera*>(copySetup->RenderCamera.Get());
  ASSERT_NE(copyCamera, nullptr);
  ASSERT_NE(copyCamera, rig.renderCamera);
  ASSERT_NE(copySetup->ScopeRTMaterial, rig.setup->ScopeRTMaterial);
  // With one shared texture both cameras would draw into the same picture.
  ASSERT_NE(copyCamera->targetTexture, rig.renderCamera->targetTexture);
  EXPECT_EQ(rig.setup->ScopeRTMaterial->GetTexture("_MainTex"), rig.renderCamera->targetTexture);
  EXPECT_EQ(copySetup->ScopeRTMaterial->GetTexture("_MainTex"), copyCamera->targetTexture);
  EXPECT_EQ(lens.materials.front(), rig.setup->ScopeRTMaterial);
  auto* copyLens = copySetup->RTScopeMesh->GetComponent<render::MeshRenderer>();
  ASSERT_NE(copyLens, nullptr);
  EXPECT_EQ(copyLens->materials.front(), copySetup->ScopeRTMaterial);
  // Aiming one copy switches its own scope view only and draws one overlay.
  auto* copyGun = copy.GetComponent<qv_Gun>();
  copyGun->SetIsAimed(true);
  rig.Frames(2);
  EXPECT_TRUE(copyCamera->GetObject().ActiveSelf());
  EXPECT_FALSE(rig.renderCamera->GetObject().ActiveSelf());
  // Both weapons use the same overlay texture, so this count covers the two together: three from
  // the aimed copy, none from the idle one.
  EXPECT_EQ(OverlayDraws(rig).size(), 3u);
}

TEST(ScopeSetup, ApplyPropsPutsTheValuesIntoTheParts) {
  NullScopeRig rig({});
  auto& quad = rig.engine.CreateObject("Quad");
  quad.GetTransform().SetLocalPosition({0.1f, 0.2f, 0.3f});
  rig.setup->ScopeQuad = &quad.GetTransform();
  rig.setup->ScopeScale = -0.05f;
  rig.setup->ScopeAperture = 0.45f;
  rig.playerCamera->GetTransform().SetPosition({1.0f, 2.0f, 3.0f});
  rig.playerCamera->GetTransform().SetLocalEulerAngles({10.0f, 30.0f, 0.0f});
  rig.setup->PlayerCamera = rig.playerCamera;
  rig.setup->ApplyProps();
  // Only z takes ScopeScale; x and y keep their values.
  EXPECT_EQ(quad.GetTransform().LocalPosition(), core::Vector3(0.1f, 0.2f, -0.05f));
  EXPECT_FLOAT_EQ(rig.vignette->VignetteOuterValueDistance, 0.45f);
  const core::Vector3 at = rig.renderCamera->GetTransform().Position();
  EXPECT_NEAR(core::math::Distance(at, core::Vector3(1.0f, 2.0f, 3.0f)), 0.0f, 1e-4f);
  const core::Quaternion a = rig.renderCamera->GetTransform().Rotation();
  const core::Quaternion b = rig.playerCamera->GetTransform().Rotation();
  // q and -q are the same rotation, so the sign of the dot product does not matter.
  EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-4f);
}

TEST(ScopeSetup, IntegrationSwitchCarriesTheDriftedSettingsAndTheSetUpFollows) {
  NullScopeRig rig({});
  rig.gun->SetIsAimed(true);  // the render camera renders, so the vignette checks its kind
  rig.setup->ScopeAperture = 0.55f;
  rig.Frames(5, 1.0f, 0.5f);
  // After five frames 0.86^5 = 0.47 of the way is left, so x is about 0.5 - 0.9 x 0.53 = 0.023.
  const core::Vector2 drifted = rig.vignette->VignetteCenter;
  ASSERT_LT(drifted.x, 0.3f);
  // Set on the old component alone, so finding it on the new one shows that settings are carried
  // over.
  rig.vignette->VignetteFalloff = 3.5f;
  rig.vignette->IntegrationType = Integration::ImageEffect;
  // A sixth frame takes x to about -0.036. A drift begun anew from the middle would give 0.374 and
  // fail the comparison with `drifted`.
  rig.Frames(1, 1.0f, 0.5f);
  ScopeCommandBuffer* now = rig.LiveVignette();
  ASSERT_NE(now, nullptr);
  ASSERT_NE(dynamic_cast<ScopeProEffect*>(now), nullptr);
  // The set-up must follow to the new component, or it would go on moving the centre of the old
  // one.
  EXPECT_EQ(rig.setup->Effect(), now);
  EXPECT_FLOAT_EQ(now->VignetteFalloff, 3.5f);
  EXPECT_EQ(now->IntegrationType, Integration::ImageEffect);
  // The drift goes on in the new component from where it was.
  EXPECT_LT(now->VignetteCenter.x, drifted.x);
  rig.Frames(200, 1.0f, 0.5f);
  EXPECT_NEAR(now->VignetteCenter.x, -0.4f, 1e-4f);
  EXPECT_NEAR(now->VignetteCenter.y, 0.05f, 1e-4f);
  rig.setup->ApplyProps();
  EXPECT_FLOAT_EQ(now->VignetteOuterValueDistance, 0.55f);
  // And back again.
  now->IntegrationType = Integration::CommandBuffer;
  rig.Frames(2);
  ScopeCommandBuffer* back = rig.LiveVignette();
  ASSERT_NE(back, nullptr);
  // ScopeProEffect is itself a ScopeCommandBuffer, so the failed cast is what shows that the plain
  // kind is back.
  EXPECT_EQ(dynamic_cast<ScopeProEffect*>(back), nullptr);
  EXPECT_EQ(rig.setup->Effect(), back);
  EXPECT_TRUE(back->isCommandBufferAlive);
}

// The drift read back from the image: looking right and up moves the clear middle of the scope
// left and down, the same way in both integrations.
TEST(ScopeSetupImage, DriftMovesTheVignetteTheSameWayInBothIntegrations) {
  // Middle of the clear part: the centroid of the pixels brighter than half the brightest.
  auto clearMiddle = [](const render::Image& image) {
    // The threshold is relative to the brightest pixel, so the measure does not depend on the
    // background's exact brightness.
    float most = 0.0f;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) most = std::max(most, Luma(image.Pixel(x, y)));
    core::Vector2 sum(0.0f);
    int n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (Luma(image.Pixel(x, y)) > most * 0.5f) {
          // Half a pixel is added to measure from pixel centres: a clear part centred in a
          // 64-pixel image gives 32, the same as 0.5 x 64.
          sum += core::Vector2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          ++n;
        }
    // In a black image no pixel passes the strict comparison; the zero sum is returned instead of
    // dividing by zero.
    return n ? sum / static_cast<float>(n) : sum;
  };
  struct Look {
    const char* what;
    float x, y;
  };
  // Small looks keep the clear part inside the image. Right puts the centre at x = 0.5 - 0.18 =
  // 0.32, pixel 20.5; up puts y at 0.32, which is row 43.5 from the top.
  for (const Look look : {Look{"right", 0.2f, 0.0f}, Look{"up", 0.0f, 0.2f}, Look{"left and down", -0.15f, -0.2f}}) {
    SCOPED_TRACE(look.what);
    core::Vector2 seen[2];
    for (int i = 0; i < 2; ++i) {
      GlScopeWeaponRig rig({.size = 64}, 64, 64);
      // The rig builds its weapon even without a context, so the skip must come before `system` is
      // used.
      REQUIRE_GL(rig);
      // Nothing else is in view, so this colour is what shows through the clear part and must be
      // brighter than the vignette.
      rig.renderCamera->backgroundColor = {0.2f, 0.8f, 0.3f, 1.0f};
      rig.vignette->IntegrationType = i == 0 ? Integration::CommandBuffer : Integration::ImageEffect;
      rig.setup->ScopeAperture = 0.25f;  // the vignette's outer distance from the first frame
      rig.gun->SetIsAimed(true);
      rig.Frames(100, look.x, look.y);
      render::Image image;
      ASSERT_TRUE(rig.system->ReadPixels(*rig.renderCamera->targetTexture, image));
      seen[i] = clearMiddle(image);
      // The clear middle is where the centre says, x from the left and y from the bottom
      // (image rows count from the top).
      const core::Vector2 centre = rig.LiveVignette()->VignetteCenter;
      EXPECT_NEAR(seen[i].x, centre.x * 64.0f, 1.5f) << i;
      EXPECT_NEAR(seen[i].y, (1.0f - centre.y) * 64.0f, 1.5f) << i;
      // Guards against a drift that did nothing, which a centred image would otherwise pass.
      EXPECT_NE(centre, core::Vector2(0.5f, 0.5f));
    }
    // Each image may be 1.5 pixels off its centre, so two could differ by 3; comparing them
    // directly holds the integrations closer together.
    EXPECT_NEAR(seen[0].x, seen[1].x, 1.0f);
    EXPECT_NEAR(seen[0].y, seen[1].y, 1.0f);
  }
}
