// Reuses objects made from templates (bullets, impacts, shells): a returned object is kept
// inactive and handed out again, so steady firing creates nothing new once warmed up.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

struct PoolPrewarm {
  std::string templateName;
  int count = 0;
};

class ObjectPool : public engine::Component {
 public:
  // Made at Start so the first shots do not create anything.
  std::vector<PoolPrewarm> prewarm;

  // The pool in the loaded scenes (found on first use, cached per Engine); null when the scene
  // has none.
  static ObjectPool* Instance(engine::Engine& engine);

  // An object of the named template, active, at that pose. Null (one error line per name) when
  // no template has that name.
  engine::SceneObject* Instantiate(std::string_view templateName, const core::Vector3& position,
                                   const core::Quaternion& rotation);
  // Deactivates the object and keeps it for the next Instantiate of its template. Objects the
  // pool did not make are destroyed instead.
  void Return(engine::SceneObject& object);

  int ActiveCount(std::string_view templateName) const;
  int FreeCount(std::string_view templateName) const;
  int CreatedCount(std::string_view templateName) const;

  void Start() override;

 private:
  struct Bucket {
    std::vector<engine::Weak<engine::SceneObject>> free;
    std::vector<engine::Weak<engine::SceneObject>> all;
    int active = 0;
  };
  Bucket* BucketFor(std::string_view templateName);
  engine::SceneObject* Create(std::string_view templateName, Bucket& bucket);

  std::map<std::string, Bucket, std::less<>> buckets_;
  std::vector<std::string> reported_;
};

// Marks an object as made by a pool, with its template name.
class PooledObject : public engine::Component {
 public:
  std::string templateName;
  engine::Weak<ObjectPool> pool;
};

}  // namespace framework
