/*
 * Hands out template copies and takes them back for reuse, with one bucket per template name.
 * Instantiate pops a free object or has Create make one, and Return finds the right bucket through
 * the PooledObject marker. Buckets hold weak references, so objects destroyed elsewhere read as
 * null.
 */
#include "platform/framework/core/object_pool.hpp"

#include <algorithm>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace framework {

namespace {
struct PoolCache {
  engine::Weak<ObjectPool> instance;
};
}  // namespace

ObjectPool* ObjectPool::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<PoolCache>();
  // The weak reference reads null once the pool is destroyed, which leads to a new search. A
  // failed search is repeated on the next call.
  if (ObjectPool* pool = cache.instance.Get()) return pool;
  ObjectPool* found = engine.FindObjectOfType<ObjectPool>();
  cache.instance = found;
  return found;
}

void ObjectPool::Start() {
  for (const PoolPrewarm& p : prewarm) {
    Bucket* bucket = BucketFor(p.templateName);
    if (!bucket) continue;
    // Prewarmed objects go straight to the free list and do not count as active.
    for (int i = 0; i < p.count; ++i) {
      engine::SceneObject* o = Create(p.templateName, *bucket);
      if (!o) break;
      o->SetActive(false);
      bucket->free.push_back(o);
    }
  }
}

// The returned pointer stays valid while other buckets are added, because std::map does not move
// its elements. Unknown names get no bucket.
ObjectPool::Bucket* ObjectPool::BucketFor(std::string_view templateName) {
  auto it = buckets_.find(templateName);
  if (it != buckets_.end()) return &it->second;
  if (!GetEngine().Templates().Find(templateName)) {
    if (std::find(reported_.begin(), reported_.end(), templateName) == reported_.end()) {
      reported_.emplace_back(templateName);
      GetEngine().Log().Error(
          core::Format("Object pool: no object template named '{0}'", std::string(templateName)));
    }
    return nullptr;
  }
  return &buckets_.emplace(std::string(templateName), Bucket{}).first->second;
}

engine::SceneObject* ObjectPool::Create(std::string_view templateName, Bucket& bucket) {
  engine::SceneObject* original = GetEngine().Templates().Find(templateName);
  if (!original) return nullptr;
  engine::SceneObject& copy = GetEngine().Instantiate(*original);
  auto& marker = copy.AddComponent<PooledObject>();
  marker.templateName = std::string(templateName);
  marker.pool = this;
  bucket.all.push_back(&copy);
  return &copy;
}

engine::SceneObject* ObjectPool::Instantiate(std::string_view templateName,
                                             const core::Vector3& position,
                                             const core::Quaternion& rotation) {
  Bucket* bucket = BucketFor(templateName);
  if (!bucket) return nullptr;
  engine::SceneObject* object = nullptr;
  // Entries whose objects were destroyed are discarded on the way: with a live A below two dead
  // entries, three pops hand out A.
  while (!bucket->free.empty() && !object) {
    object = bucket->free.back().Get();
    bucket->free.pop_back();
  }
  if (object) {
    // The pose is set before activation, so code that runs on activation does not see the old
    // position.
    object->GetTransform().SetPositionAndRotation(position, rotation);
    object->SetActive(true);
  } else {
    object = Create(templateName, *bucket);
    if (!object) return nullptr;
    object->GetTransform().SetPositionAndRotation(position, rotation);
  }
  ++bucket->active;
  return object;
}

// Callers must pass the object still active. An inactive one counts as already returned, so it
// neither joins the free list nor lowers the active count.
void ObjectPool::Return(engine::SceneObject& object) {
  auto* marker = object.GetComponent<PooledObject>();
  if (!marker || marker->pool.Get() != this) {
    GetEngine().Destroy(object);
    return;
  }
  auto it = buckets_.find(marker->templateName);
  if (it == buckets_.end() || !object.ActiveSelf()) return;  // returned twice: already free
  object.SetActive(false);
  it->second.free.push_back(&object);
  --it->second.active;
}

int ObjectPool::ActiveCount(std::string_view templateName) const {
  auto it = buckets_.find(templateName);
  return it == buckets_.end() ? 0 : it->second.active;
}

int ObjectPool::FreeCount(std::string_view templateName) const {
  auto it = buckets_.find(templateName);
  if (it == buckets_.end()) return 0;
  return static_cast<int>(std::count_if(it->second.free.begin(), it->second.free.end(),
                                        [](const auto& w) { return static_cast<bool>(w); }));
}

// Counts objects ever made, including those destroyed since, unlike FreeCount.
int ObjectPool::CreatedCount(std::string_view templateName) const {
  auto it = buckets_.find(templateName);
  return it == buckets_.end() ? 0 : static_cast<int>(it->second.all.size());
}

}  // namespace framework
