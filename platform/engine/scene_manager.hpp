// Scenes: registered set-up functions (name + build index) that create a scene's objects, loaded
// by name or index, synchronously or in the background, each load replacing the current scene.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/task.hpp"

namespace core {
class Log;
}

namespace engine {

class Engine;

struct Scene {
  int handle = -1;
  std::string name;
  int buildIndex = -1;
  bool IsValid() const { return handle >= 0; }
};

// Progress of a background load. A task waits for it with `co_await *operation` (keep the
// shared pointer alive meanwhile).
class SceneLoadOperation {
 public:
  WaitUntil operator co_await() const {
    return WaitUntil([this] { return done_; });
  }
  bool IsDone() const { return done_; }
  // 0..1; 1 once done.
  float Progress() const { return progress_; }
  const std::string& SceneName() const { return sceneName_; }
  // False when the load was refused (unknown scene).
  bool Succeeded() const { return ok_; }

 private:
  friend class SceneManager;
  std::string sceneName_;
  int framesLeft_ = 0;
  int framesTotal_ = 1;
  float progress_ = 0.0f;
  bool done_ = false;
  bool ok_ = true;
};

class SceneManager {
 public:
  using SetupFn = std::function<void(Engine&)>;

  SceneManager(Engine& engine, core::Log& log);
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Registers (or replaces) the set-up of a scene.
  void Register(std::string name, int buildIndex, SetupFn setup);
  bool IsRegistered(std::string_view name) const;
  int SceneCountInBuild() const { return static_cast<int>(registered_.size()); }

  // Replaces the current scene. Outside a frame it happens at once; inside a frame (or from a
  // callback) at the end of that frame (or the next one), after deferred destruction. A missing
  // scene logs an error and changes nothing.
  bool LoadScene(std::string_view name);
  bool LoadScene(int buildIndex);
  // Completes over the following frames (see SetBackgroundLoadFrames); the replacement happens at
  // the end of the frame in which it completes.
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name);
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(int buildIndex);
  void SetBackgroundLoadFrames(int frames) { backgroundFrames_ = frames < 1 ? 1 : frames; }

  const Scene& ActiveScene() const { return active_; }
  // Scene that keeps objects marked to survive loads.
  const Scene& PersistentScene() const { return persistent_; }
  bool IsLoaded(int handle) const { return handle == active_.handle || handle == persistent_.handle; }
  int LoadCount() const { return loads_; }

 private:
  friend class Engine;
  struct Entry {
    std::string name;
    int buildIndex;
    SetupFn setup;
  };
  const Entry* FindByName(std::string_view name) const;
  const Entry* FindByIndex(int buildIndex) const;
  void Replace(const Entry& entry);
  // End of frame: due synchronous loads and background progress.
  void ProcessEndOfFrame();

  Engine& engine_;
  core::Log& log_;
  std::vector<Entry> registered_;
  Scene active_;
  Scene persistent_;
  int nextHandle_ = 0;
  int loads_ = 0;
  int backgroundFrames_ = 2;
  std::deque<std::string> pendingLoads_;
  std::vector<std::shared_ptr<SceneLoadOperation>> background_;
};

}  // namespace engine
