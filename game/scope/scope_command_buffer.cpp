/*
 * Draws a vignette over a camera, either through a command list attached to a camera event or, for
 * the image-effect integration, by a direct blit in PerformOnRenderImage. OnPreRender first swaps
 * the component if its kind no longer fits the integration type, then updates the material and
 * rebuilds the list when a watched setting changed or none is alive. OnPostRender rebuilds it when
 * the target texture changes size. The alive flag, the map of registered lists and the remembered
 * last values carry this state between frames.
 */
#include "game/scope/scope_command_buffer.hpp"

#include <exception>

#include "game/scope/scope_pro_effect.hpp"
#include "platform/engine/engine.hpp"

namespace {

using Self = ScopeCommandBuffer;
using Member = std::variant<float Self::*, bool Self::*, Self::VignetteModeType Self::*, core::Vector2 Self::*,
                            core::Color Self::*, Self::Integration Self::*, Self::CameraEventType Self::*,
                            std::shared_ptr<render::Shader> Self::*>;

// Every public setting, in declaration order.
const std::vector<std::pair<const char*, Member>>& PublicFields() {
  // GetParameters and SetParameters walk this table to move settings into a copy or a replacement.
  // A setting missing here would silently return to its default on both occasions.
  static const std::vector<std::pair<const char*, Member>> fields = {
      {"VignetteFalloff", &Self::VignetteFalloff},
      {"VignetteOuterValue", &Self::VignetteOuterValue},
      {"VignetteInnerValue", &Self::VignetteInnerValue},
      {"VignetteInnerValueDistance", &Self::VignetteInnerValueDistance},
      {"VignetteOuterValueDistance", &Self::VignetteOuterValueDistance},
      {"VignetteMode", &Self::VignetteMode},
      {"VignetteCenter", &Self::VignetteCenter},
      {"VignetteInnerColor", &Self::VignetteInnerColor},
      {"VignetteOuterColor", &Self::VignetteOuterColor},
      {"VignetteInnerSaturation", &Self::VignetteInnerSaturation},
      {"VignetteOuterSaturation", &Self::VignetteOuterSaturation},
      {"VignetteDebugEnabled", &Self::VignetteDebugEnabled},
      {"IsAnamorphicVignette", &Self::IsAnamorphicVignette},
      {"EnableSaturationVignette", &Self::EnableSaturationVignette},
      {"IntegrationType", &Self::IntegrationType},
      {"IntegrationStage", &Self::IntegrationStage},
      {"EdgeshadeShader", &Self::EdgeshadeShader},
      {"isHDR", &Self::isHDR},
      {"isSPSR", &Self::isSPSR},
      {"pipelineFoldout", &Self::pipelineFoldout},
      {"aboutFoldout", &Self::aboutFoldout},
  };
  return fields;
}

}  // namespace

// Only the settings are copied. The camera, material and registered lists stay with the source, so
// the two components never tear down each other's lists.
ScopeCommandBuffer::ScopeCommandBuffer(const ScopeCommandBuffer& other) : engine::Component(other) {
  SetParameters(other.GetParameters());
}

render::RenderSystem* ScopeCommandBuffer::System() const {
  return GetEngine().GetSystem<render::RenderSystem>();
}

core::Log& ScopeCommandBuffer::Log() const { return GetEngine().Log(); }

// With NDEBUG defined nothing is logged, and a failed check shows only in isSupported and the
// disabled component.
void ScopeCommandBuffer::ReportError(core::Log& log, std::string_view text) {
#ifdef NDEBUG
  (void)log;
  (void)text;
#else
  log.Error("Tarvelle Edgeshade Effect Error: " + std::string(text));
#endif
}

void ScopeCommandBuffer::ReportWarning(core::Log& log, std::string_view text) {
#ifdef NDEBUG
  (void)log;
  (void)text;
#else
  log.Warning("Tarvelle Edgeshade Effect Warning: " + std::string(text));
#endif
}

// Single-pass counts only while stereo is on; a null camera gives false.
bool ScopeCommandBuffer::isCameraSPSR(const render::Camera* camera) {
  if (!camera || !camera->stereoEnabled) return false;
  return camera->singlePassStereo;
}

bool ScopeCommandBuffer::isCameraHDR(const render::Camera* camera) { return camera && camera->allowHDR; }

render::CameraEvent ScopeCommandBuffer::GetCameraEvent(CameraEventType type) {
  switch (type) {
    case CameraEventType::BeforeImageEffects: return render::CameraEvent::BeforeImageEffects;
    case CameraEventType::AfterEverything: return render::CameraEvent::AfterEverything;
    // Any other value lands here, so the function always gives a usable event.
    default: return render::CameraEvent::AfterImageEffects;
  }
}

std::shared_ptr<render::Material> ScopeCommandBuffer::CreateMaterial(const std::shared_ptr<render::Shader>& shader) {
  if (!shader) return nullptr;
  auto material = std::make_shared<render::Material>(shader, "Edgeshade");
  material->hidden = true;
  material->dontSave = true;
  return material;
}

// Drops this reference only; the material lives on while another shared pointer holds it.
void ScopeCommandBuffer::DestroyMaterial(std::shared_ptr<render::Material>& material) { material.reset(); }

// ---- engine moments ----

void ScopeCommandBuffer::Start() {
  // An engine that renders nothing (the headless range) has no device or shaders to check; the
  // vignette stays quiet and checks once something renders it.
  if (!checked_ && System()) InitialChecks();
}

void ScopeCommandBuffer::InitialChecks() {
  // Set before the outcome is known, so a failed check is not repeated each frame. The one
  // successful path returns early; all others fall through to the end, which disables the
  // component.
  checked_ = true;
  render::RenderSystem* system = System();
  if (!EdgeshadeShader && system) EdgeshadeShader = system->FindShader(kShaderName);
  if (!EdgeshadeShader) {
    ReportError(Log(), "Could not locate Edgeshade Shader. Make sure there is 'Edgeshade.shader' file added to the project.");
  } else {
    const render::DeviceCaps& caps = system ? system->Caps() : render::DeviceCaps{};
    // All three capabilities are required; a shader level of exactly 30 passes.
    if (caps.supportsImageEffects && caps.supportsDepthTextures && caps.graphicsShaderLevel >= 30) {
      EnsureMaterials();
      // GetShaderPass picks passes by number, so a shader with a different pass count cannot be
      // used.
      if (EdgeshadeMaterial && EdgeshadeMaterial->PassCount() == kShaderPassCount) {
        isSupported = true;
        return;
      }
      ReportError(Log(), "Could not create shader.");
    } else if (!caps.supportsImageEffects) {
      ReportError(Log(), "System does not support image effects.");
    }
  }
  isSupported = false;
  SetEnabled(false);
}

void ScopeCommandBuffer::OnEnable() {
  myCamera = GetComponent<render::Camera>();
  // Does nothing unless a list is still alive from before, in which case the next OnPreRender
  // builds a new one.
  TeardownCommandBuffer();
}

void ScopeCommandBuffer::OnPreRender() {
  if (!checked_) {
    InitialChecks();
    // Failed checks have disabled the component, so nothing may be drawn.
    if (!IsActiveAndEnabled()) return;
  }
  // Runs before the material and list work because it may retire this component and hand over to
  // another.
  EnsureEffectIntegrationVersion();
  if (!IsActiveAndEnabled()) return;  // replaced by the other kind
  EnsureMaterials();
  // Uniforms are written every frame, so a new falloff or colour does not need a new list.
  TrySetUniforms();
  EnsureCommandBuffer(CheckSettingsChanges());
}

void ScopeCommandBuffer::OnPostRender() {
  render::Camera* camera = myCamera.Get();
  // Without a target texture the destination size is left alone, and the list is handled by
  // OnPreRender.
  if (!camera || !camera->targetTexture) return;
  const int w = camera->targetTexture->Width(), h = camera->targetTexture->Height();
  if (w == destinationWidth && h == destinationHeight && isCommandBufferAlive) {
    destinationWidth = w;
    destinationHeight = h;
    return;
  }
  destinationWidth = w;
  destinationHeight = h;
  // The old list has to go first: EnsureCommandBuffer(false) returns at once while one is alive.
  TeardownCommandBuffer();
  EnsureCommandBuffer(false);
}

void ScopeCommandBuffer::OnDisable() { TeardownCommandBuffer(); }

void ScopeCommandBuffer::OnDestroy() {
  TeardownCommandBuffer();
  // From here on EnsureCommandBuffer refuses to build, so no late call can attach a list for a
  // destroyed component.
  onDestroyCalled = true;
}

// ---- materials and uniforms ----

void ScopeCommandBuffer::EnsureMaterials() {
  if (!EdgeshadeShader)
    if (render::RenderSystem* system = System()) EdgeshadeShader = system->FindShader(kShaderName);
  if (!EdgeshadeShader) return;
  if (!EdgeshadeShader->IsSupported()) {
    ReportError(Log(), "Could not create shader (Shader not supported).");
    return;
  }
  // An existing material is kept, which makes repeated calls cheap; a rebuild has to destroy it
  // first.
  if (!EdgeshadeMaterial) EdgeshadeMaterial = CreateMaterial(EdgeshadeShader);
}

void ScopeCommandBuffer::TrySetUniforms() {
  render::Material* m = EdgeshadeMaterial.get();
  if (!m) return;
  const render::Camera* camera = myCamera.Get();
  const bool commandBuffer = IntegrationType == Integration::CommandBuffer;
  const bool stereo = camera && camera->stereoEnabled;
  m->SetInt("isSaturationMode", EnableSaturationVignette ? 1 : 0);
  // The flip is for lists that run after the BeforeImageEffects stage on a camera without stereo.
  // AfterEverything on a plain camera gives 1; BeforeImageEffects or a direct blit gives 0.
  m->SetInt("needsYFlip",
            commandBuffer && IntegrationStage != CameraEventType::BeforeImageEffects && !stereo ? 1 : 0);
  m->SetInt("needsStereoAdjust",
            commandBuffer && IntegrationStage == CameraEventType::AfterEverything && isSPSR ? 1 : 0);
  // The ratio below is height over width: 1920 by 1080 gives 0.5625.
  const int width = camera ? camera->PixelWidth() : 0;
  const int height = camera ? camera->PixelHeight() : 0;
  // A camera without pixels has no shape yet; keep a square one rather than divide by zero.
  m->SetFloat("aspectRatio", width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f);
  m->SetFloat("vignetteFalloff", VignetteFalloff);
  // Outer settings feed the max uniforms and inner ones the min uniforms, for value, distance and
  // saturation alike.
  m->SetFloat("vignetteMax", VignetteOuterValue);
  m->SetFloat("vignetteMin", VignetteInnerValue);
  m->SetFloat("vignetteMaxDistance", VignetteOuterValueDistance);
  m->SetFloat("vignetteMinDistance", VignetteInnerValueDistance);
  m->SetVector("vignetteCenter", core::Vector4(VignetteCenter.x, VignetteCenter.y, 0.0f, 0.0f));
  m->SetVector("vignetteInnerColor", VignetteInnerColor);
  m->SetVector("vignetteOuterColor", VignetteOuterColor);
  m->SetFloat("vignetteSaturationMin", VignetteInnerSaturation);
  m->SetFloat("vignetteSaturationMax", VignetteOuterSaturation);
  m->SetInt("isAnamorphicVignette", IsAnamorphicVignette ? 1 : 0);
  // The shader receives the enumerator's number, so renumbering VignetteModeType changes what it
  // draws.
  m->SetInt("vignetteMode", static_cast<int>(VignetteMode));
}

// ---- command list ----

bool ScopeCommandBuffer::CheckSettingsChanges() {
  // A list belongs to the event it was registered for. After a stage change it is dropped here,
  // and EnsureCommandBuffer then builds another even if nothing below is dirty.
  if (lastCameraEvent != static_cast<int>(GetCameraEvent(IntegrationStage))) TeardownCommandBuffer();
  // Taken from the camera each time, so a value set from outside does not last.
  isHDR = isCameraHDR(myCamera.Get());
  bool dirty = false;
  // Each remembered value is updated without an early exit, so several changes in one frame cost a
  // single rebuild.
  auto check = [&dirty](auto value, auto& last) {
    if (value != last) {
      last = value;
      dirty = true;
    }
  };
  check(isHDR, lastIsHDR);
  check(VignetteDebugEnabled, lastVignetteDebugEnabled);
  check(EnableSaturationVignette, lastEnableSaturationVignette);
  check(VignetteMode, lastVignetteMode);
  check(destinationWidth, lastDestinationWidth);
  check(destinationHeight, lastDestinationHeight);
  return dirty;
}

void ScopeCommandBuffer::EnsureCommandBuffer(bool settingsDirty) {
  // A dirty setting forces a rebuild over a live list; the image-effect integration never gets a
  // list.
  if ((!settingsDirty && isCommandBufferAlive) || IntegrationType == Integration::ImageEffect || onDestroyCalled)
    return;
  try {
    CreateCommandBuffer();
    // Recorded only after a successful build. If it throws while no list is alive, the next
    // OnPreRender tries again.
    lastCameraEvent = static_cast<int>(GetCameraEvent(IntegrationStage));
    isCommandBufferAlive = true;
  } catch (const std::exception& e) {
    ReportError(Log(), std::string("There was an error while trying to create command buffer. ") + e.what());
  }
}

void ScopeCommandBuffer::CreateCommandBuffer() {
  // Each build starts with a new material, which knows none of the settings, so the uniforms are
  // written again before the list refers to it.
  DestroyMaterial(EdgeshadeMaterial);
  EnsureMaterials();
  TrySetUniforms();

  render::Camera* camera = myCamera.Get();
  const render::CameraEvent event = GetCameraEvent(IntegrationStage);
  std::shared_ptr<render::CommandBuffer> list;
  // A list already attached to this event is cleared and refilled. Adding a second one would draw
  // the effect twice.
  if (auto it = cameraEventsRegistered.find(event); it != cameraEventsRegistered.end()) {
    list = it->second;
    list->Clear();
  } else {
    list = std::make_shared<render::CommandBuffer>("Edgeshade");
    if (camera) camera->AddCommandBuffer(event, list);
    cameraEventsRegistered[event] = list;
  }

  int width = destinationWidth, height = destinationHeight;
  // A side that is not above zero falls back to the camera's pixels: 0 by 0 on a 1280 by 720
  // camera gives a 1280 by 720 copy.
  if (width <= 0) width = camera ? camera->PixelWidth() : 0;
  if (height <= 0) height = camera ? camera->PixelHeight() : 0;

  // These modes need the picture as input, and a pass cannot reliably read the target it is
  // writing to, so the picture is copied first.
  const bool needsScreenCopy = EnableSaturationVignette || VignetteMode == VignetteModeType::CustomColors;
  std::optional<render::RenderTargetIdentifier> screen;
  if (needsScreenCopy) {
    screen = render::RenderTargetIdentifier::Temporary("screenTextureRT");
    list->GetTemporaryRT("screenTextureRT", width, height, 0, render::FilterMode::Bilinear,
                         isHDR ? render::RenderTextureFormat::DefaultHDR : render::RenderTextureFormat::Default,
                         render::ColorSpace::Linear);
    list->Blit(render::RenderTargetIdentifier::CameraTarget(), *screen);
  }
  DoEffect(list.get(), nullptr, nullptr, screen, width, height);
  // Commands run in recorded order, so the release has to follow the blit that DoEffect records.
  if (needsScreenCopy) list->ReleaseTemporaryRT("screenTextureRT");
}

void ScopeCommandBuffer::TeardownCommandBuffer() {
  if (!isCommandBufferAlive) return;
  try {
    // Cleared first, so that an exception below still leaves the list marked dead and a later call
    // can build again.
    isCommandBufferAlive = false;
    if (render::Camera* camera = myCamera.Get())
      for (auto& [event, list] : cameraEventsRegistered) camera->RemoveCommandBuffer(event, list);
    cameraEventsRegistered.clear();
    // EnsureMaterials makes a blank replacement, which stays without settings until the next
    // TrySetUniforms.
    DestroyMaterial(EdgeshadeMaterial);
    EnsureMaterials();
  } catch (const std::exception& e) {
    ReportError(Log(), std::string("There was an error while trying to destroy command buffer. ") + e.what());
  }
}

// ---- drawing ----

ScopeCommandBuffer::ShaderPass ScopeCommandBuffer::GetShaderPass(bool canBlend) const {
  if (VignetteDebugEnabled)
    return VignetteMode == VignetteModeType::Standard ? ShaderPass::DebugDisplayPassStandard
                                                      : ShaderPass::DebugDisplayPassCustom;
  // The pass number is a sum of flags: 4 for a non-standard mode, 2 for saturation, 1 for
  // blending. Custom colours with saturation give 6, and a plain standard vignette in a list gives
  // 1. The order of the shader's passes has to match.
  int pass = 0;
  if (VignetteMode != VignetteModeType::Standard) pass += 4;
  if (EnableSaturationVignette) pass += 2;
  if (canBlend) pass += 1;
  return static_cast<ShaderPass>(pass);
}

void ScopeCommandBuffer::DoEffect(render::CommandBuffer* commandBuffer, render::RenderTexture* source,
                                  render::RenderTexture* destination,
                                  const std::optional<render::RenderTargetIdentifier>& screenTextureId,
                                  int screenTextureWidth, int screenTextureHeight) {
  (void)screenTextureWidth;
  (void)screenTextureHeight;
  // Blending needs a command list and a mode that does not read the picture. Direct blits and the
  // debug display use the non-blending passes.
  const bool canBlend = commandBuffer && !EnableSaturationVignette && !VignetteDebugEnabled &&
                        VignetteMode != VignetteModeType::CustomColors;
  const int pass = static_cast<int>(GetShaderPass(canBlend));
  // Without a list the blit happens at once, and a null destination draws nothing.
  if (!commandBuffer) {
    render::RenderSystem* system = System();
    if (system && destination) system->Blit(source, *destination, EdgeshadeMaterial.get(), pass);
    return;
  }
  // The screen copy, when there is one, is the source; otherwise the pass draws straight onto the
  // camera target with no source texture.
  if (screenTextureId)
    commandBuffer->Blit(*screenTextureId, render::RenderTargetIdentifier::CameraTarget(), EdgeshadeMaterial, pass);
  else
    commandBuffer->Blit(render::RenderTargetIdentifier::None(), render::RenderTargetIdentifier::CameraTarget(),
                        EdgeshadeMaterial, pass);
}

bool ScopeCommandBuffer::PerformOnRenderImage(render::RenderTexture* source, render::RenderTexture* destination) {
  if (!isSupported || !EdgeshadeShader || !EdgeshadeShader->IsSupported()) {
    SetEnabled(false);
    return false;
  }
  EnsureMaterials();
  if (IntegrationType != Integration::ImageEffect) return false;
  // A list that is still attached would draw the vignette a second time.
  TeardownCommandBuffer();
  DoEffect(nullptr, source, destination);
  return destination != nullptr;
}

// ---- switching integration ----

ScopeCommandBuffer::Parameters ScopeCommandBuffer::GetParameters() const {
  Parameters out;
  // The name is captured as n because lambdas in older standards cannot capture a structured
  // binding.
  for (const auto& [name, member] : PublicFields())
    std::visit([&, n = name](auto m) { out.emplace_back(n, ParameterValue(this->*m)); }, member);
  return out;
}

// Names that are not in the table are ignored, and settings absent from the list keep their
// present values.
void ScopeCommandBuffer::SetParameters(const Parameters& parameters) {
  for (const auto& [name, value] : parameters)
    for (const auto& [fieldName, member] : PublicFields()) {
      if (name != fieldName) continue;
      std::visit(
          [&](auto m) {
            using V = std::remove_reference_t<decltype(this->*m)>;
            // The type has to match exactly: a bool offered for a float member is skipped, not
            // converted.
            if (const V* v = std::get_if<V>(&value)) this->*m = *v;
          },
          member);
    }
}

void ScopeCommandBuffer::EnsureEffectIntegrationVersion() {
  // The kind is told by the object's real class, so at most one of the two mismatches below can
  // hold; a matching component returns at once.
  const bool isImageEffectKind = dynamic_cast<ScopeProEffect*>(this) != nullptr;
  const bool toCommandBuffer = IntegrationType == Integration::CommandBuffer && isImageEffectKind;
  const bool toImageEffect = IntegrationType == Integration::ImageEffect && !isImageEffectKind;
  if (!toCommandBuffer && !toImageEffect) return;

  // Taken while this component is still intact, before it is disabled and marked for destruction.
  const Parameters parameters = GetParameters();
  engine::SceneObject& object = GetObject();
  if (toImageEffect) TeardownCommandBuffer();
  // Out of every callback at once; the engine frees it at the end of the frame.
  SetEnabled(false);
  GetEngine().Destroy(*this);
  ScopeCommandBuffer& replacement = toImageEffect ? static_cast<ScopeCommandBuffer&>(object.AddComponent<ScopeProEffect>())
                                                  : object.AddComponent<ScopeCommandBuffer>();
  // Has to come before the checks, which look up a shader only if none was carried over. The
  // integration type is carried too, so the replacement finds that its kind fits and does not swap
  // again.
  replacement.SetParameters(parameters);
  // The replacement draws in this very frame, so it checks the device now instead of waiting
  // for its first frame.
  if (replacement.IsActiveAndEnabled()) replacement.InitialChecks();
}
