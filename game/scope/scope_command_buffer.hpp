// Scope vignette: darkens, tints or desaturates the edges of a camera's image around a movable
// centre with one full-screen pass of the shader "Hidden/Korv/ScopeDepth". This kind replays a
// command list at one of the camera's hook points; ScopeProEffect draws through the camera's
// image post-processing instead. A component of the wrong kind for `IntegrationType` replaces
// itself with the other kind before the camera renders, carrying its public settings over.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/render/camera.hpp"
#include "platform/render/command_buffer.hpp"
#include "platform/render/material.hpp"
#include "platform/render/render_system.hpp"

class ScopeCommandBuffer : public engine::Component {
 public:
  enum class VignetteModeType { Standard = 1, CustomColors = 2 };
  enum class Integration { ImageEffect = 1, CommandBuffer = 2 };
  enum class CameraEventType { BeforeImageEffects = 0, AfterImageEffects = 1, AfterEverything = 2 };
  enum class ShaderPass {
    VignetteOnlyNoSaturationStandardMode = 0,
    VignetteOnlyNoSaturationStandardModeBlend = 1,
    VignetteOnlySaturationStandardMode = 2,
    VignetteOnlySaturationStandardModeBlend = 3,
    VignetteOnlyNoSaturationCustomMode = 4,
    VignetteOnlyNoSaturationCustomModeBlend = 5,
    VignetteOnlySaturationCustomMode = 6,
    VignetteOnlySaturationCustomModeBlend = 7,
    DebugDisplayPassStandard = 8,
    DebugDisplayPassCustom = 9,
  };
  static constexpr int kShaderPassCount = 10;
  static constexpr const char* kShaderName = "Hidden/Korv/ScopeDepth";

  // A public setting's value, as read by GetParameters and written by SetParameters.
  using ParameterValue = std::variant<float, bool, VignetteModeType, core::Vector2, core::Color,
                                      Integration, CameraEventType, std::shared_ptr<render::Shader>>;
  using Parameters = std::vector<std::pair<std::string, ParameterValue>>;

  // ---- public settings ----
  float VignetteFalloff = 2.2f;
  float VignetteOuterValue = 1.0f;
  float VignetteInnerValue = 0.0f;
  float VignetteInnerValueDistance = 0.0f;
  float VignetteOuterValueDistance = 0.7f;
  VignetteModeType VignetteMode = VignetteModeType::Standard;
  // Normalised image coordinates: x from the left, y from the bottom, in both integrations.
  core::Vector2 VignetteCenter{0.5f, 0.5f};
  core::Color VignetteInnerColor{0.0f, 0.0f, 0.0f, 0.0f};
  core::Color VignetteOuterColor{0.0f, 0.0f, 0.0f, 1.0f};
  float VignetteInnerSaturation = 1.0f;
  float VignetteOuterSaturation = 0.0f;
  bool VignetteDebugEnabled = false;
  bool IsAnamorphicVignette = false;
  bool EnableSaturationVignette = false;
  Integration IntegrationType = Integration::CommandBuffer;
  CameraEventType IntegrationStage = CameraEventType::AfterImageEffects;

  // ---- internal state ----
  std::map<render::CameraEvent, std::shared_ptr<render::CommandBuffer>> cameraEventsRegistered;
  bool isCommandBufferAlive = false;
  int destinationWidth = 0;
  int destinationHeight = 0;
  bool onDestroyCalled = false;
  int lastCameraEvent = 0;
  std::shared_ptr<render::Shader> EdgeshadeShader;  // public setting
  engine::Weak<render::Camera> myCamera;
  bool isSupported = false;
  std::shared_ptr<render::Material> EdgeshadeMaterial;
  bool isHDR = false;   // public setting, refreshed from the camera every frame
  bool isSPSR = false;  // public setting
  bool lastIsHDR = false;
  bool lastVignetteDebugEnabled = false;
  bool lastEnableSaturationVignette = false;
  VignetteModeType lastVignetteMode = static_cast<VignetteModeType>(0);
  int lastDestinationWidth = 0;
  int lastDestinationHeight = 0;
  bool pipelineFoldout = false;  // public setting (tools only)
  bool aboutFoldout = false;     // public setting (tools only)

  ScopeCommandBuffer() = default;
  // Copies the settings; command lists, material and checks start fresh in the copy.
  ScopeCommandBuffer(const ScopeCommandBuffer& other);

  // ---- engine moments ----
  void Start() override;
  void OnEnable() override;
  void OnPreRender() override;
  void OnPostRender() override;
  void OnDisable() override;
  void OnDestroy() override;

  // ---- operations ----
  // Draws the effect from source into destination when the integration is the image effect;
  // true when it drew.
  bool PerformOnRenderImage(render::RenderTexture* source, render::RenderTexture* destination);
  bool ShouldUseCommandBuffer() const { return IntegrationType != Integration::ImageEffect; }
  void EnsureCommandBuffer(bool settingsDirty);
  void CreateCommandBuffer();
  void TeardownCommandBuffer();
  static render::CameraEvent GetCameraEvent(CameraEventType type);
  void TrySetUniforms();
  void EnsureMaterials();
  static std::shared_ptr<render::Material> CreateMaterial(const std::shared_ptr<render::Shader>& shader);
  static void DestroyMaterial(std::shared_ptr<render::Material>& material);
  void EnsureEffectIntegrationVersion();
  bool CheckSettingsChanges();
  // Debug builds only: "Tarvelle Edgeshade Effect Error: " / "... Warning: " + text.
  static void ReportError(core::Log& log, std::string_view text);
  static void ReportWarning(core::Log& log, std::string_view text);
  static bool isCameraSPSR(const render::Camera* camera);
  static bool isCameraHDR(const render::Camera* camera);
  Parameters GetParameters() const;
  void SetParameters(const Parameters& parameters);
  ShaderPass GetShaderPass(bool canBlend) const;
  // commandBuffer null: draws source into destination now. Otherwise records into the list:
  // from the screen copy (when screenTextureId is given) or with no source, into the camera target.
  void DoEffect(render::CommandBuffer* commandBuffer, render::RenderTexture* source,
                render::RenderTexture* destination,
                const std::optional<render::RenderTargetIdentifier>& screenTextureId = std::nullopt,
                int screenTextureWidth = 0, int screenTextureHeight = 0);

 protected:
  // Algorithm of the first frame: finds the shader and checks the device; disables on failure.
  void InitialChecks();

 private:
  render::RenderSystem* System() const;
  core::Log& Log() const;
  bool checked_ = false;
};
