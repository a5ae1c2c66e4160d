// Bot navigation: a navigation mesh built from the scene's static physics geometry (colliders
// without a rigid body, outside networked or character objects), with off-mesh links where the
// map marks them (ladders, jump pads), and path queries on it. One per Engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/engine_system.hpp"
#include "platform/engine/scene_object.hpp"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace framework {

enum class NavLinkKind : std::int32_t { Ladder = 1, Jump = 2 };

// A way across that the mesh does not walk: climbing a ladder or a jump pad's throw. Placed by
// the map; read when the mesh is built.
class NavLink : public engine::Component {
 public:
  engine::Weak<engine::Transform> Start;
  engine::Weak<engine::Transform> End;
  NavLinkKind Kind = NavLinkKind::Ladder;
  // Both ways (a ladder goes down too; a jump pad only throws one way).
  bool Bidirectional = true;
  // How near the mesh the link's ends may be.
  float Radius = 1.0f;
};

// One corner of a path; `link` is set on the corner where an off-mesh link starts, with the
// link's end as the next corner.
struct NavCorner {
  core::Vector3 position{0.0f};
  bool link = false;
  NavLinkKind kind = NavLinkKind::Ladder;
};

struct NavMeshSettings {
  float cellSize = 0.25f;
  float cellHeight = 0.1f;
  float agentHeight = 1.8f;
  float agentRadius = 0.4f;
  float agentMaxClimb = 0.45f;
  float agentMaxSlope = 45.0f;
};

class Navigation final : public engine::EngineSystem {
 public:
  Navigation();
  ~Navigation() override;

  // The Engine's navigation, added on first use.
  static Navigation& Of(engine::Engine& engine);

  NavMeshSettings settings;

  // (Re)builds from the physics geometry and links in the loaded scenes. False, with one
  // warning, when the scene has no walkable area; bots then stand where they are.
  bool Build();
  // Builds when nothing was built since the last scene load.
  bool EnsureBuilt();
  bool HasMesh() const { return mesh_ != nullptr; }
  bool Built() const { return built_; }
  int PolygonCount() const { return polygons_; }
  int LinkCount() const { return links_; }

  // Corners from `from` to `to` (both snapped to the mesh) into `out`, reusing its storage.
  // False when either end is off the mesh or no path joins them; a partial path (the nearest
  // reachable point) counts as found.
  bool FindPath(const core::Vector3& from, const core::Vector3& to, std::vector<NavCorner>& out);
  // The nearest point on the mesh within a few units, or false.
  bool NearestPoint(const core::Vector3& at, core::Vector3& out);
  // A random point on the mesh (from the Engine's random numbers), or false.
  bool RandomPoint(core::Vector3& out);

  void OnAttach(engine::Engine& engine) override { engine_ = &engine; }
  void OnSceneLoaded(const engine::Scene& scene) override;

 private:
  void Clear();

  engine::Engine* engine_ = nullptr;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  std::unique_ptr<dtQueryFilter> filter_;
  bool built_ = false;
  int polygons_ = 0;
  int links_ = 0;
  std::vector<unsigned int> polys_;  // path scratch (dtPolyRef)
  std::vector<float> straight_;
  std::vector<unsigned char> straightFlags_;
  std::vector<unsigned int> straightRefs_;
};

}  // namespace framework
