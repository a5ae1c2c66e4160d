/*
 * Keeps a table of named set-up functions and swaps the active scene by running one of them. Loads
 * by index resolve to a name first, and every successful path ends in Replace, which unloads the
 * old scene, notifies the systems and runs the set-up in a batch. While the engine is busy,
 * immediate loads wait by name in pendingLoads_; background loads wait as shared operations in
 * background_. ProcessEndOfFrame drains the first queue fully, then advances each background
 * operation by one frame.
 */
#include "platform/engine/scene_manager.hpp"

#include <algorithm>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

SceneManager::SceneManager(Engine& engine, core::Log& log) : engine_(engine), log_(log) {
  // Handles come from one rising counter, so the nameless starting scene gets 0, the persistent
  // scene 1 and the first loaded scene 2.
  active_ = Scene{nextHandle_++, "", -1};
  persistent_ = Scene{nextHandle_++, "DontDestroyOnLoad", -1};
}

void SceneManager::Register(std::string name, int buildIndex, SetupFn setup) {
  // Names stay unique: a repeated name updates its entry in place. Build indices are not checked,
  // so when two names share one, FindByIndex returns the one registered first.
  for (Entry& e : registered_) {
    if (e.name == name) {
      e.buildIndex = buildIndex;
      e.setup = std::move(setup);
      return;
    }
  }
  registered_.push_back({std::move(name), buildIndex, std::move(setup)});
}

bool SceneManager::IsRegistered(std::string_view name) const { return FindByName(name) != nullptr; }

const SceneManager::Entry* SceneManager::FindByName(std::string_view name) const {
  for (const Entry& e : registered_)
    if (e.name == name) return &e;
  return nullptr;
}

const SceneManager::Entry* SceneManager::FindByIndex(int buildIndex) const {
  for (const Entry& e : registered_)
    if (e.buildIndex == buildIndex) return &e;
  return nullptr;
}

bool SceneManager::LoadScene(std::string_view name) {
  const Entry* entry = FindByName(name);
  if (!entry) {
    log_.Error(core::Format("Scene '{0}' couldn't be loaded: no scene of that name is registered",
                            name));
    return false;
  }
  // A queued load keeps the name, not the entry pointer, because a later Register can reallocate
  // the vector. True then means accepted, not yet loaded.
  if (engine_.Busy())
    pendingLoads_.push_back(entry->name);
  else
    Replace(*entry);
  return true;
}

bool SceneManager::LoadScene(int buildIndex) {
  const Entry* entry = FindByIndex(buildIndex);
  if (!entry) {
    log_.Error(core::Format(
        "Scene with build index {0} couldn't be loaded: no scene has that index", buildIndex));
    return false;
  }
  return LoadScene(entry->name);
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(std::string_view name) {
  auto op = std::make_shared<SceneLoadOperation>();
  op->sceneName_ = std::string(name);
  if (!FindByName(name)) {
    log_.Error(core::Format("Scene '{0}' couldn't be loaded: no scene of that name is registered",
                            name));
    // Done is set along with the failure, so a task awaiting a refused operation does not wait
    // forever.
    op->ok_ = false;
    op->done_ = true;
    return op;
  }
  op->framesTotal_ = backgroundFrames_;
  op->framesLeft_ = backgroundFrames_;
  background_.push_back(op);
  return op;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(int buildIndex) {
  const Entry* entry = FindByIndex(buildIndex);
  if (!entry) {
    log_.Error(core::Format(
        "Scene with build index {0} couldn't be loaded: no scene has that index", buildIndex));
    auto op = std::make_shared<SceneLoadOperation>();
    op->ok_ = false;
    op->done_ = true;
    return op;
  }
  return LoadSceneAsync(entry->name);
}

void SceneManager::Replace(const Entry& original) {
  // The copy also keeps the running set-up function alive if it registers its own name again.
  const Entry entry = original;  // the set-up may register scenes
  const Scene old = active_;
  engine_.UnloadScene(old.handle);
  engine_.ForSystems("OnSceneUnloaded", [&](EngineSystem& s) { s.OnSceneUnloaded(old); });
  // The new scene becomes active, under a fresh handle, before its set-up runs, so the set-up
  // already sees it through ActiveScene.
  active_ = Scene{nextHandle_++, entry.name, entry.buildIndex};
  ++loads_;
  engine_.BeginBatch();
  engine_.Guard(nullptr, "scene set-up", [&] { entry.setup(engine_); });
  engine_.EndBatch();
  const Scene loaded = active_;
  engine_.ForSystems("OnSceneLoaded", [&](EngineSystem& s) { s.OnSceneLoaded(loaded); });
}

void SceneManager::ProcessEndOfFrame() {
  // Loads queued while a replacement runs are picked up by this same loop, in order.
  while (!pendingLoads_.empty()) {
    const std::string name = pendingLoads_.front();
    pendingLoads_.pop_front();
    if (const Entry* e = FindByName(name)) Replace(*e);
  }
  if (background_.empty()) return;
  std::vector<std::shared_ptr<SceneLoadOperation>> ops;
  // Taking the list out first means operations started by a set-up below go into the emptied
  // background_ and first advance on the next call.
  ops.swap(background_);
  for (auto& op : ops) {
    if (--op->framesLeft_ > 0) {
      // Progress stays below 0.9 until the load happens: with 4 frames it reads 0.225, 0.45 and
      // 0.675, then 1 after the replacement.
      op->progress_ = 0.9f * static_cast<float>(op->framesTotal_ - op->framesLeft_) /
                      static_cast<float>(op->framesTotal_);
      background_.push_back(op);
      continue;
    }
    if (const Entry* e = FindByName(op->sceneName_)) {
      Replace(*e);
    } else {
      op->ok_ = false;
    }
    op->progress_ = 1.0f;
    op->done_ = true;
  }
}

}  // namespace engine
