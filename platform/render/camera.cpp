/*
 * Keeps a camera's settings and turns them into view and projection matrices, and registers the
 * camera with the engine's RenderScene while it is enabled. The scene list and sceneIndex_ must
 * agree: enabling appends and stores the slot, disabling erases it and renumbers the cameras
 * behind. Command lists are stored per event here, while drawing itself is handed to the
 * RenderSystem.
 */
#include "platform/render/camera.hpp"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/engine/engine.hpp"
#include "platform/render/render_system.hpp"

namespace render {

namespace {
template <typename T>
void AddTo(std::vector<T*>& list, T* item, int& index) {
  // A non-negative index means the item is already listed, so enabling twice adds no duplicate.
  if (index >= 0) return;
  index = static_cast<int>(list.size());
  list.push_back(item);
}
}  // namespace

// buffers_ and sceneIndex_ are left at their defaults, so the copy starts unlisted at -1 and gets
// its own slot when enabled.
Camera::Camera(const Camera& other)
    : engine::Camera(other),
      targetTexture(other.targetTexture),
      allowHDR(other.allowHDR),
      stereoEnabled(other.stereoEnabled),
      singlePassStereo(other.singlePassStereo),
      clearFlags(other.clearFlags),
      backgroundColor(other.backgroundColor),
      cullingMask(other.cullingMask) {}

int Camera::PixelWidth() const {
  if (targetTexture) return targetTexture->Width();
  return GetEngine().Context<RenderScene>().screenWidth;
}

int Camera::PixelHeight() const {
  if (targetTexture) return targetTexture->Height();
  return GetEngine().Context<RenderScene>().screenHeight;
}

float Camera::Aspect() const {
  const int h = PixelHeight();
  // A zero height, as with an unsized screen, gives 1 instead of a division by zero.
  return h > 0 ? static_cast<float>(PixelWidth()) / static_cast<float>(h) : 1.0f;
}

Matrix4 Camera::WorldToCameraMatrix() const {
  const engine::Transform& t = GetTransform();
  // Built from position and rotation alone, so the object's scale never distorts the view.
  const Matrix4 cameraToWorld = glm::translate(Matrix4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation());
  return glm::inverse(cameraToWorld);
}

Matrix4 Camera::ProjectionMatrix() const {
  // Left-handed, with clip depth from -1 to 1 as OpenGL expects; fieldOfView is vertical and in
  // degrees.
  return glm::perspectiveLH_NO(glm::radians(fieldOfView), Aspect(), nearClipPlane, farClipPlane);
}

void Camera::AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer) {
  if (!buffer) return;
  buffers_[static_cast<std::size_t>(event)].push_back(std::move(buffer));
}

void Camera::RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer) {
  auto& list = buffers_[static_cast<std::size_t>(event)];
  // Drops every occurrence, so a buffer added twice to this event goes completely.
  list.erase(std::remove(list.begin(), list.end(), buffer), list.end());
}

void Camera::RemoveCommandBuffers(CameraEvent event) { buffers_[static_cast<std::size_t>(event)].clear(); }

void Camera::RemoveAllCommandBuffers() {
  for (auto& list : buffers_) list.clear();
}

const std::vector<std::shared_ptr<CommandBuffer>>& Camera::GetCommandBuffers(CameraEvent event) const {
  return buffers_[static_cast<std::size_t>(event)];
}

int Camera::CommandBufferCount() const {
  std::size_t n = 0;
  for (const auto& list : buffers_) n += list.size();
  return static_cast<int>(n);
}

bool Camera::Render() {
  RenderSystem* system = GetEngine().GetSystem<RenderSystem>();
  if (!system) return false;
  system->RenderCamera(*this);
  return true;
}

void Camera::OnEnable() { AddTo(GetEngine().Context<RenderScene>().cameras, this, sceneIndex_); }

void Camera::OnDisable() {
  auto& list = GetEngine().Context<RenderScene>().cameras;
  if (sceneIndex_ < 0) return;
  // Keep the order (cameras of equal depth render in the order they were enabled).
  list.erase(list.begin() + sceneIndex_);
  // With cameras A, B, C, disabling B moves C from slot 2 to 1, and its stored index must follow.
  for (std::size_t i = static_cast<std::size_t>(sceneIndex_); i < list.size(); ++i)
    list[i]->sceneIndex_ = static_cast<int>(i);
  sceneIndex_ = -1;
}

}  // namespace render
