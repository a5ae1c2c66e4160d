// A rendered camera: the gameplay camera (field of view, clip planes, depth) plus where and how
// it draws: target texture or the screen, HDR and stereo flags, clear settings, and command
// lists replayed at its hook points. Rendered in depth order by the RenderSystem; components on
// its object get OnPreRender, OnRenderImage (image post-processing) and OnPostRender.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/engine/camera.hpp"
#include "platform/render/command_buffer.hpp"
#include "platform/render/texture.hpp"
#include "platform/render/types.hpp"

namespace render {

class Camera : public engine::Camera {
 public:
  Camera() = default;
  // A copy keeps the settings and target, not the registered command lists.
  Camera(const Camera& other);

  // Null: the camera draws to the screen.
  std::shared_ptr<RenderTexture> targetTexture;
  bool allowHDR = false;
  bool stereoEnabled = false;
  // With stereo: both eyes side by side in one texture.
  bool singlePassStereo = false;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  core::Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
  // Objects whose layer bit is clear here are not drawn.
  std::uint32_t cullingMask = 0xFFFFFFFFu;

  // The target's size (the screen's without a target texture).
  int PixelWidth() const;
  int PixelHeight() const;
  float Aspect() const;
  Matrix4 WorldToCameraMatrix() const;
  Matrix4 ProjectionMatrix() const;

  void AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer);
  void RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer);
  void RemoveCommandBuffers(CameraEvent event);
  void RemoveAllCommandBuffers();
  const std::vector<std::shared_ptr<CommandBuffer>>& GetCommandBuffers(CameraEvent event) const;
  int CommandBufferCount() const;

  // Renders this camera now (outside the frame's own rendering, e.g. for a screenshot); false
  // without a RenderSystem.
  bool Render();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;
  std::array<std::vector<std::shared_ptr<CommandBuffer>>, kCameraEventCount> buffers_;
  int sceneIndex_ = -1;
};

}  // namespace render
