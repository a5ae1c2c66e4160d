#include "game/presentation/decal_destroyer.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/core/object_pool.hpp"

void DecalDestroyer::Awake() { RegisterInvokable("Disable", [this] { Disable(); }); }

void DecalDestroyer::OnEnable() {
  // One lifetime at a time, also when the decal is enabled again before the last one ran out.
  CancelInvoke("Disable");
  Invoke("Disable", lifeTime);
}

void DecalDestroyer::Disable() {
  engine::SceneObject& decal = GetObject();
  framework::ObjectPool* pool = Pooled ? framework::ObjectPool::Instance(GetEngine()) : nullptr;
  if (!pool) {
    // Not pooled, or no pool in the scene to take it back: it must not stay forever.
    GetEngine().Destroy(decal);
    return;
  }
  decal.GetTransform().SetParent(&pool->GetTransform(), true);
  pool->Return(decal);
}
