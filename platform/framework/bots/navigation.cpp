/*
 * Turns the physics colliders of the loaded scenes into a triangle list, runs it through Recast
 * into a single Detour tile, and answers nearest-point, random-point and path queries on it.
 * Queries go through EnsureBuilt, so the first one after a scene load pays for the build and later
 * ones reuse its result, even a failed one. Links are baked in with their kind as user id, which
 * FindPath reads back onto the corners. FindPath writes to scratch buffers kept in the object, so
 * two calls on one instance must not overlap.
 */
#include "platform/framework/bots/navigation.hpp"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

namespace {

// Caps both the polygons of a path and its corners; Build sizes the scratch buffers from it, so
// the limits passed in FindPath must not exceed it.
constexpr int kMaxPathPolys = 512;
// Detour accepts at most six vertices per polygon, so a larger value would make
// dtCreateNavMeshData fail.
constexpr int kMaxVertsPerPoly = 6;
constexpr unsigned short kWalkFlag = 1;
// Half extents of the search box: a point snaps to the mesh from up to 2 units sideways and 4
// units up or down.
constexpr float kSnapExtents[3] = {2.0f, 4.0f, 2.0f};
constexpr const char* kNoAreaWarning =
    "Navigation: the scene has no walkable area; bots will stand and fight where they are";

// Recast's normal convention (cross of the two edges from the first vertex); the winding is
// flipped to agree with the face's outward normal.
void AddTriangle(std::vector<float>& verts, std::vector<int>& tris, core::Vector3 a,
                 core::Vector3 b, core::Vector3 c, const core::Vector3& outward) {
  const core::Vector3 e0 = b - a, e1 = c - a;
  const core::Vector3 n(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z,
                        e0.x * e1.y - e0.y * e1.x);
  // Swapping two vertices reverses the normal. With a=(0,0,0), b=(1,0,0), c=(0,0,1) the normal is
  // (0,-1,0); for an outward of (0,1,0) the dot product is -1, so b and c change places and the
  // face points up.
  if (core::math::Dot(n, outward) < 0.0f) std::swap(b, c);
  // Vertices are not shared between triangles: each call appends nine floats and three new
  // indices, starting at the vertex count so far.
  const int base = static_cast<int>(verts.size() / 3);
  for (const core::Vector3& v : {a, b, c}) {
    verts.push_back(v.x);
    verts.push_back(v.y);
    verts.push_back(v.z);
  }
  tris.push_back(base);
  tris.push_back(base + 1);
  tris.push_back(base + 2);
}

void AddBox(std::vector<float>& verts, std::vector<int>& tris, const physics::sim::Pose& pose,
            const core::Vector3& center, const core::Vector3& size) {
  const core::Vector3 h = size * 0.5f;
  auto corner = [&](float x, float y, float z) {
    return pose.position + core::math::Rotate(pose.rotation, center + core::Vector3(x, y, z));
  };
  // Six faces, each by its outward axis.
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      core::Vector3 local(0.0f);
      local[axis] = sign;
      const core::Vector3 outward = core::math::Rotate(pose.rotation, local);
      // The other two axes span the face. The four corners run around its edge, so the triangles
      // 0-1-2 and 0-2-3 split it along one diagonal; a box gives 12 triangles in all.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      core::Vector3 p[4];
      const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
      for (int i = 0; i < 4; ++i) {
        core::Vector3 q(0.0f);
        q[axis] = sign * h[axis];
        q[u] = us[i] * h[u];
        q[v] = vs[i] * h[v];
        p[i] = corner(q.x, q.y, q.z);
      }
      AddTriangle(verts, tris, p[0], p[1], p[2], outward);
      AddTriangle(verts, tris, p[0], p[2], p[3], outward);
    }
}

// Static level geometry: no trigger, no body, not part of a networked or moving actor.
bool IsStaticGeometry(physics::Collider& collider) {
  if (collider.IsTrigger() || !collider.IsActiveAndEnabled() || !collider.Handle()) return false;
  // A character controller is a collider too, but it moves, so its shape must not be baked into
  // the level.
  if (dynamic_cast<physics::CharacterController*>(&collider)) return false;
  if (collider.AttachedRigidbody() || collider.GetComponentInParent<physics::Rigidbody>()) return false;
  // The root is checked as well, so a plain collider deep inside a networked object or a character
  // is left out with the rest of it.
  engine::SceneObject& root = collider.GetTransform().Root().GetObject();
  if (root.GetComponent<net::NetworkView>() || root.GetComponent<physics::CharacterController>())
    return false;
  return true;
}

// Owns the intermediate Recast data, so each return out of Build frees whatever was allocated by
// then; the free functions accept null.
struct RecastParts {
  rcHeightfield* solid = nullptr;
  rcCompactHeightfield* chf = nullptr;
  rcContourSet* cset = nullptr;
  rcPolyMesh* pmesh = nullptr;
  rcPolyMeshDetail* dmesh = nullptr;
  ~RecastParts() {
    rcFreeHeightField(solid);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    rcFreePolyMeshDetail(dmesh);
  }
};

}  // namespace

Navigation::Navigation() : filter_(std::make_unique<dtQueryFilter>()) {
  // Detour passes a polygon only if it shares a bit with the include flags, so polygons whose
  // flags stay 0 are never used, while kWalkFlag passes.
  filter_->setIncludeFlags(0xffff);
  filter_->setExcludeFlags(0);
}

Navigation::~Navigation() { Clear(); }

Navigation& Navigation::Of(engine::Engine& engine) {
  if (auto* existing = engine.GetSystem<Navigation>()) return *existing;
  return static_cast<Navigation&>(engine.AddSystem(std::make_unique<Navigation>()));
}

// The query object points into the mesh and is freed first. built_ is left alone: the caller
// decides whether an empty state means "not tried yet" or "tried and failed".
void Navigation::Clear() {
  dtFreeNavMeshQuery(query_);
  dtFreeNavMesh(mesh_);
  query_ = nullptr;
  mesh_ = nullptr;
  polygons_ = 0;
  links_ = 0;
}

void Navigation::OnSceneLoaded(const engine::Scene&) {
  // The next query (or EnsureBuilt) builds for the scenes now loaded.
  Clear();
  built_ = false;
}

// After a failed build built_ is true and the mesh null, so this returns false without building
// again; otherwise each query would repeat the work and the warning.
bool Navigation::EnsureBuilt() { return built_ ? HasMesh() : Build(); }

bool Navigation::Build() {
  Clear();
  built_ = true;
  if (!engine_) return false;
  engine::Engine& e = *engine_;
  // The shapes' poses are read from the physics side below, so pending transform changes have to
  // reach it first.
  physics::Physics(e).SyncTransforms();

  std::vector<float> verts;
  std::vector<int> tris;
  for (physics::Collider* collider : e.FindObjectsOfType<physics::Collider>()) {
    if (!IsStaticGeometry(*collider)) continue;
    const physics::sim::Collider& handle = *collider->Handle();
    const physics::sim::Shape& shape = handle.GetShape();
    const physics::sim::Pose pose = handle.GetPose();
    switch (shape.type) {
      case physics::sim::ShapeType::Box:
        AddBox(verts, tris, pose, shape.center, shape.size);
        break;
      case physics::sim::ShapeType::Mesh:
        // The bound drops an incomplete last triple: with 7 indices, triangles start at 0 and 3,
        // and 6 is skipped.
        for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3) {
          core::Vector3 p[3];
          for (int k = 0; k < 3; ++k)
            p[k] = pose.position +
                   core::math::Rotate(pose.rotation, shape.vertices[static_cast<std::size_t>(shape.indices[i + k])]);
          // Mesh faces keep their winding; walkable ones face up.
          const core::Vector3 n = core::math::Cross(p[1] - p[0], p[2] - p[0]);
          // Passing the negated normal for a face with n.y below 0 makes AddTriangle swap it, so
          // the slope test sees each mesh triangle facing up, whichever way it was wound.
          AddTriangle(verts, tris, p[0], p[1], p[2], n.y >= 0.0f ? n : -n);
        }
        break;
      default: {
        // Spheres and capsules count by their bounds.
        core::Vector3 min, max;
        // The bounds already include the collider's place in the world, hence the default pose. A
        // sphere of radius 1 at (5,1,0) becomes a box with that centre and size (2,2,2).
        handle.GetBounds(min, max);
        physics::sim::Pose flat;
        AddBox(verts, tris, flat, (min + max) * 0.5f, max - min);
        break;
      }
    }
  }
  if (tris.empty()) {
    e.Log().Warning(kNoAreaWarning);
    return false;
  }

  float bmin[3], bmax[3];
  const int nverts = static_cast<int>(verts.size() / 3);
  const int ntris = static_cast<int>(tris.size() / 3);
  rcCalcBounds(verts.data(), nverts, bmin, bmax);

  rcConfig cfg{};
  cfg.cs = settings.cellSize;
  cfg.ch = settings.cellHeight;
  cfg.walkableSlopeAngle = settings.agentMaxSlope;
  // Recast counts in cells, and the rounding is on the cautious side: height and radius go up,
  // climb goes down. With the default settings, 1.8 / 0.1 gives 18 cells of height, 0.45 / 0.1
  // gives 4 of climb, and 0.4 / 0.25 gives 2 of radius.
  cfg.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(settings.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // Region areas are in cells: at a cell size of 0.25, 9 cells are about 0.56 square units and the
  // 400 below are 25.
  cfg.minRegionArea = 3 * 3;  // small roofs and ledges keep their polygons
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = kMaxVertsPerPoly;
  cfg.detailSampleDist = cfg.cs * 6.0f;
  cfg.detailSampleMaxError = cfg.ch;
  rcVcopy(cfg.bmin, bmin);
  rcVcopy(cfg.bmax, bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

  rcContext ctx(false);
  RecastParts parts;
  // Zero is Recast's null area. The marking step only writes triangles within the slope limit, so
  // steeper ones stay unwalkable but are still rasterized as obstacles.
  std::vector<unsigned char> areas(static_cast<std::size_t>(ntris), 0);
  parts.solid = rcAllocHeightfield();
  // From here on ok carries the result: a failed stage skips the later ones, which need its
  // output, and ends at the one check after the detail mesh.
  bool ok = parts.solid &&
            rcCreateHeightfield(&ctx, *parts.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
  if (ok) {
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris,
                            areas.data());
    ok = rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris,
                              *parts.solid, cfg.walkableClimb);
  }
  if (ok) {
    // These filters change the spans' areas, so they must run before the compact heightfield
    // copies them. They let the agent step onto low obstacles, then drop spans beside a fall
    // higher than the climb, then those without headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *parts.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *parts.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *parts.solid);
    // Erosion pulls the walkable area back from walls by the agent's radius, so a path can treat
    // the agent as a point. The region step reads the distance field and must follow it.
    parts.chf = rcAllocCompactHeightfield();
    ok = parts.chf && rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb,
                                                *parts.solid, *parts.chf) &&
         rcErodeWalkableArea(&ctx, cfg.walkableRadius, *parts.chf) &&
         rcBuildDistanceField(&ctx, *parts.chf) &&
         rcBuildRegions(&ctx, *parts.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
  }
  if (ok) {
    parts.cset = rcAllocContourSet();
    ok = parts.cset && rcBuildContours(&ctx, *parts.chf, cfg.maxSimplificationError, cfg.maxEdgeLen,
                                       *parts.cset);
  }
  if (ok) {
    parts.pmesh = rcAllocPolyMesh();
    ok = parts.pmesh && rcBuildPolyMesh(&ctx, *parts.cset, cfg.maxVertsPerPoly, *parts.pmesh);
  }
  if (ok) {
    parts.dmesh = rcAllocPolyMeshDetail();
    ok = parts.dmesh && rcBuildPolyMeshDetail(&ctx, *parts.pmesh, *parts.chf, cfg.detailSampleDist,
                                              cfg.detailSampleMaxError, *parts.dmesh);
  }
  if (!ok || parts.pmesh->npolys == 0) {
    e.Log().Warning(kNoAreaWarning);
    return false;
  }
  // Recast leaves the polygon flags at 0, which the query filter rejects; without this loop no
  // search would find a polygon.
  for (int i = 0; i < parts.pmesh->npolys; ++i)
    if (parts.pmesh->areas[i] == RC_WALKABLE_AREA) parts.pmesh->flags[i] = kWalkFlag;

  // Off-mesh links of the map.
  std::vector<float> linkVerts;
  std::vector<float> linkRadii;
  std::vector<unsigned char> linkDirs, linkAreas;
  std::vector<unsigned short> linkFlags;
  std::vector<unsigned int> linkIds;
  // The arrays run in parallel, six floats in linkVerts and one entry in each other array per
  // link, so a link lacking an end is skipped before anything is pushed. Start goes first, because
  // a one-way link is crossed from the first point to the second.
  for (NavLink* link : e.FindObjectsOfType<NavLink>()) {
    engine::Transform* from = link->Start.Get();
    engine::Transform* to = link->End.Get();
    if (!from || !to) continue;
    for (const core::Vector3& p : {from->Position(), to->Position()}) {
      linkVerts.push_back(p.x);
      linkVerts.push_back(p.y);
      linkVerts.push_back(p.z);
    }
    linkRadii.push_back(link->Radius);
    linkDirs.push_back(link->Bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
    linkAreas.push_back(RC_WALKABLE_AREA);
    linkFlags.push_back(kWalkFlag);
    linkIds.push_back(static_cast<unsigned int>(link->Kind));
  }

  dtNavMeshCreateParams params{};
  params.verts = parts.pmesh->verts;
  params.vertCount = parts.pmesh->nverts;
  params.polys = parts.pmesh->polys;
  params.polyAreas = parts.pmesh->areas;
  params.polyFlags = parts.pmesh->flags;
  params.polyCount = parts.pmesh->npolys;
  params.nvp = parts.pmesh->nvp;
  params.detailMeshes = parts.dmesh->meshes;
  params.detailVerts = parts.dmesh->verts;
  params.detailVertsCount = parts.dmesh->nverts;
  params.detailTris = parts.dmesh->tris;
  params.detailTriCount = parts.dmesh->ntris;
  params.offMeshConCount = static_cast<int>(linkRadii.size());
  if (!linkRadii.empty()) {
    params.offMeshConVerts = linkVerts.data();
    params.offMeshConRad = linkRadii.data();
    params.offMeshConDir = linkDirs.data();
    params.offMeshConAreas = linkAreas.data();
    params.offMeshConFlags = linkFlags.data();
    params.offMeshConUserID = linkIds.data();
  }
  // Detour takes these in world units, so they come from the settings and not from the cell counts
  // in cfg.
  params.walkableHeight = settings.agentHeight;
  params.walkableRadius = settings.agentRadius;
  params.walkableClimb = settings.agentMaxClimb;
  rcVcopy(params.bmin, parts.pmesh->bmin);
  rcVcopy(params.bmax, parts.pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;

  unsigned char* data = nullptr;
  int dataSize = 0;
  // The data is a copy in a buffer of its own, so the Recast parts can be freed when Build
  // returns.
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) {
    e.Log().Error("Navigation: the navigation mesh could not be made from the level geometry");
    return false;
  }
  mesh_ = dtAllocNavMesh();
  // With DT_TILE_FREE_DATA the mesh owns the buffer once init succeeds; until then it has to be
  // freed here.
  if (!mesh_ || dtStatusFailed(mesh_->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    e.Log().Error("Navigation: the navigation mesh could not be made from the level geometry");
    Clear();
    return false;
  }
  query_ = dtAllocNavMeshQuery();
  // 2048 is the size of the search node pool; a search that runs out of nodes yields a partial
  // path.
  if (!query_ || dtStatusFailed(query_->init(mesh_, 2048))) {
    e.Log().Error("Navigation: the navigation mesh could not be made from the level geometry");
    Clear();
    return false;
  }
  polygons_ = parts.pmesh->npolys;
  // Counts the links handed to Detour, whether or not their ends found a polygon to join.
  links_ = static_cast<int>(linkRadii.size());
  polys_.resize(kMaxPathPolys);
  straight_.resize(kMaxPathPolys * 3);
  straightFlags_.resize(kMaxPathPolys);
  straightRefs_.resize(kMaxPathPolys);
  return true;
}

bool Navigation::NearestPoint(const core::Vector3& at, core::Vector3& out) {
  if (!EnsureBuilt()) return false;
  dtPolyRef ref = 0;
  float nearest[3];
  const float p[3] = {at.x, at.y, at.z};
  // The call also succeeds when no polygon lies in the search box and then leaves ref at 0, so
  // both are tested. `out` is written only on success.
  if (dtStatusFailed(query_->findNearestPoly(p, kSnapExtents, filter_.get(), &ref, nearest)) || !ref)
    return false;
  out = {nearest[0], nearest[1], nearest[2]};
  return true;
}

bool Navigation::RandomPoint(core::Vector3& out) {
  if (!EnsureBuilt() || !engine_) return false;
  Random& random = Random::Of(*engine_);
  // The whole level is one tile, so tile 0 holds the bounds of the mesh.
  const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh_)->getTile(0);
  if (!tile || !tile->header) return false;
  const float* bmin = tile->header->bmin;
  const float* bmax = tile->header->bmax;
  // A point of the bounds snapped to the mesh; a few tries find one on nearly any level.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const core::Vector3 at(random.Range(bmin[0], bmax[0]), random.Range(bmin[1], bmax[1]),
                           random.Range(bmin[2], bmax[2]));
    dtPolyRef ref = 0;
    float nearest[3];
    const float p[3] = {at.x, at.y, at.z};
    // The vertical extent covers the full height plus 1, so the drawn height never rules out a
    // floor: with bounds from 0 to 10 it is 11. Sideways, the mesh must be within 4 units.
    const float extents[3] = {4.0f, bmax[1] - bmin[1] + 1.0f, 4.0f};
    if (dtStatusSucceed(query_->findNearestPoly(p, extents, filter_.get(), &ref, nearest)) && ref) {
      out = {nearest[0], nearest[1], nearest[2]};
      return true;
    }
  }
  return false;
}

bool Navigation::FindPath(const core::Vector3& from, const core::Vector3& to,
                          std::vector<NavCorner>& out) {
  // Cleared before the first return and filled only at the end, so `out` is empty whenever the
  // result is false.
  out.clear();
  if (!EnsureBuilt()) return false;
  const float start[3] = {from.x, from.y, from.z};
  const float end[3] = {to.x, to.y, to.z};
  dtPolyRef startRef = 0, endRef = 0;
  float startPt[3], endPt[3];
  query_->findNearestPoly(start, kSnapExtents, filter_.get(), &startRef, startPt);
  query_->findNearestPoly(end, kSnapExtents, filter_.get(), &endRef, endPt);
  // The statuses of both searches are not read: a reference still at 0 covers a failed call as
  // well as an end off the mesh.
  if (!startRef || !endRef) return false;
  int count = 0;
  if (dtStatusFailed(query_->findPath(startRef, endRef, startPt, endPt, filter_.get(), polys_.data(),
                                      &count, kMaxPathPolys)) ||
      count == 0)
    return false;
  // A partial path ends at the polygon nearest the goal: aim at the nearest point on it.
  float goal[3];
  rcVcopy(goal, endPt);
  if (polys_[static_cast<std::size_t>(count - 1)] != endRef)
    query_->closestPointOnPoly(polys_[static_cast<std::size_t>(count - 1)], endPt, goal, nullptr);
  int corners = 0;
  // Pulls the polygon corridor tight into corner points, three floats each in straight_, with
  // flags and a polygon reference per corner.
  if (dtStatusFailed(query_->findStraightPath(startPt, goal, polys_.data(), count, straight_.data(),
                                              straightFlags_.data(), straightRefs_.data(), &corners,
                                              kMaxPathPolys)))
    return false;
  out.reserve(static_cast<std::size_t>(corners));
  for (int i = 0; i < corners; ++i) {
    const auto k = static_cast<std::size_t>(i);
    NavCorner corner;
    corner.position = {straight_[k * 3], straight_[k * 3 + 1], straight_[k * 3 + 2]};
    // At the corner where a link starts, the reference names the link's own connection, whose user
    // id is the NavLinkKind stored by Build.
    if (straightFlags_[k] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) {
      if (const dtOffMeshConnection* con = mesh_->getOffMeshConnectionByRef(straightRefs_[k])) {
        corner.link = true;
        corner.kind = static_cast<NavLinkKind>(con->userId);
      }
    }
    out.push_back(corner);
  }
  return !out.empty();
}

}  // namespace framework
